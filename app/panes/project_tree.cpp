/*
 * Shows the project document's tree of groups and parsers in a QTreeWidget and edits that document
 * through it. Every change goes through an undo list from the document and then posts a
 * notification. OnNotify answers each notification by rebuilding the widget from the document, so
 * the document is the only source of what is shown. Each entry keeps its item's Identity in the
 * UserRole data, and expanded states live on the items. Dragging is handled by hand in the mouse
 * handlers, with PlanDrop deciding both the cursor and the drop. ProjectTreePane adds a toolbar
 * whose buttons follow CanExecute.
 */
#include "app/panes/project_tree.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/clipboard.h"
#include "app/prompt.h"
#include "app/strings.h"
#include "app/widgets/drawn_cursor.h"
#include "app/widgets/keep_keys.h"
#include "base/mem_stream.h"

namespace gorva {

using document::FolderItemRef;
using document::ItemId;
using document::ItemRef;
using document::ParserDocRef;
using treedata::TreeNodeRef;

// ---- the drop rule

DropPlan PlanDrop(const TreeNodeRef& root, const TreeNodeRef& target, const TreeNodeRef& dragged,
                  DropPosition position) {
    // Every refusal below returns this plan as it was default-constructed; callers act only on its
    // accepted flag.
    DropPlan plan;
    if (!root || !target || !dragged || position == DropPosition::kNone) return plan;
    TreeNodeRef t = target;
    // Refuses moving the root, dropping an item on itself, and any target that dragged->Contains
    // reports, so an item never lands inside what it contains.
    if (dragged.same(root) || dragged.same(target) || dragged->Contains(t)) return plan;
    // The root entry takes drops only into itself, appended after its last child.
    if (target.same(root)) {
        if (position != DropPosition::kInto) return plan;
        plan = {true, root, root->GetChildCount()};
        return plan;
    }
    // Only a group can take a drop into it; a parser target allows only before or after.
    const bool group = bool(FolderItemRef(target));
    if (position == DropPosition::kInto) {
        if (!group) return plan;  // nothing goes into a parser
        plan = {true, target, target->GetChildCount()};
        return plan;
    }
    // Before and after place the item beside the target in the target's parent: a target at index
    // 2 gives index 2 for before and 3 for after.
    TreeNodeRef parent = target->GetParent();
    if (!parent) return plan;
    const int index = parent->IndexOfChild(t);
    plan = {true, parent, position == DropPosition::kBefore ? index : index + 1};
    return plan;
}

// ---- pictures

namespace {

// A transparent 16 x 16 base for every drawn icon, so only the painted shapes show.
QPixmap Canvas16() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Three filled nodes joined by two grey lines, each outlined in a darker shade of the fill colour.
void DrawGraph(QPainter& p, QColor nodes) {
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.drawLine(QPointF(4, 4.5), QPointF(11, 4.5));
    p.drawLine(QPointF(11, 4.5), QPointF(7.5, 11.5));
    p.setPen(QPen(nodes.darker(160), 1));
    p.setBrush(nodes);
    p.drawEllipse(QRectF(1, 2, 6, 5));
    p.drawEllipse(QRectF(9, 2, 6, 5));
    p.drawEllipse(QRectF(4.5, 9, 6, 5));
}

// The closed folder is a tab above a body; when open, a lighter flap is drawn over the lower part
// of the body.
void DrawFolder(QPainter& p, bool open) {
    p.setPen(QPen(QColor(150, 110, 20), 1));
    p.setBrush(QColor(240, 200, 90));
    p.drawRect(QRectF(1.5, 3.5, 5, 2));
    p.drawRect(QRectF(1.5, 4.5, 13, 9));
    if (open) {
        p.setBrush(QColor(252, 225, 130));
        p.drawPolygon(QPolygonF({{3.5, 7.5}, {15.5, 7.5}, {13.5, 13.5}, {1.5, 13.5}}));
    }
}

// Ten points alternate between radius 4.5 and 2, starting straight up (-π/2) and stepping π/5,
// which gives a five-pointed star centred at (11, 4.5) in the upper right corner.
void DrawStar(QPainter& p) {
    p.setPen(QPen(QColor(200, 120, 0), 1));
    p.setBrush(QColor(255, 210, 0));
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? 4.5 : 2, a = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(11 + r * std::cos(a), 4.5 + r * std::sin(a));
    }
    p.drawPolygon(star);
}

// A right-pointing arrow in the lower right corner, over the graph of the start parser icon.
void DrawBlueArrow(QPainter& p) {
    p.setPen(QPen(QColor(0, 40, 150), 1));
    p.setBrush(QColor(40, 110, 230));
    p.drawPolygon(QPolygonF({{8.5, 9.5},
                             {12.5, 9.5},
                             {12.5, 7.5},
                             {15.5, 11.5},
                             {12.5, 15.5},
                             {12.5, 13.5},
                             {8.5, 13.5}}));
}

// The painter is ended before the pixmap becomes an icon, so all drawing is finished first.
QIcon Draw(const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap = Canvas16();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    p.end();
    return QIcon(pixmap);
}

const QColor kGreen(90, 200, 90);

// Any id not named here gets the red cross. The pane asks for ID_TREE_DELETE there.
QIcon ToolIcon(int id) {
    switch (id) {
        case ID_NEW_GROUP:
            return Draw([](QPainter& p) {
                DrawFolder(p, false);
                DrawStar(p);
            });
        case ID_NEW_PARSER:
            return Draw([](QPainter& p) {
                DrawGraph(p, kGreen);
                DrawStar(p);
            });
        case ID_SET_START_PARSER:
            // The start parser button reuses the tree's start parser picture.
            return TreeIcon(kImageStartParser);
        default:  // delete: a red cross
            return Draw([](QPainter& p) {
                p.setPen(QPen(QColor(200, 20, 20), 3, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
                p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
            });
    }
}

}  // namespace

// The drag cursors: an arrow with a mark for no target, before, after or into, and a red
// no-entry sign over it when the drop would be refused.
QCursor DragCursor(DropPosition position, bool allowed) {
    // Each pair of position and allowed is drawn once and then reused for the life of the program.
    // The key steps by 2 per position and adds 1 when allowed, so different pairs never share a
    // key.
    static QHash<int, QCursor> made;
    const int key = int(position) * 2 + (allowed ? 1 : 0) + 2;
    if (auto it = made.find(key); it != made.end()) return *it;
    // The arrow polygon is drawn with whatever pen and brush the painter has on entry; its tip is
    // at (1, 1).
    const QCursor cursor = DrawnCursor(QPoint(1, 1), [position, allowed](QPainter& p) {
        p.drawPolygon(
            QPolygonF({{1, 1}, {1, 17}, {5, 13}, {8, 20}, {10.5, 19}, {7.5, 12}, {13, 12}}));
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        switch (position) {
            case DropPosition::kBefore:
            case DropPosition::kAfter: {
                // The line sits just above the box top (19.5) for before and just below its bottom
                // (25.5) for after.
                const double y = position == DropPosition::kBefore ? 18.5 : 26.5;
                p.drawRect(QRectF(14.5, 19.5, 14, 6));
                p.setPen(QPen(QColor(0, 60, 200), 2));
                p.drawLine(QPointF(12, y), QPointF(31, y));
                break;
            }
            case DropPosition::kInto:
                p.drawRect(QRectF(14.5, 17.5, 14, 10));
                p.setBrush(QColor(0, 60, 200));
                p.drawRect(QRectF(18.5, 20.5, 6, 4));
                break;
            case DropPosition::kNone:
                break;
        }
        // A refused drop gets a red circle of radius 7 with a slash across it.
        if (!allowed) {
            p.setPen(QPen(QColor(210, 0, 0), 2.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(22, 22), 7, 7);
            p.drawLine(QPointF(17, 27), QPointF(27, 17));
        }
    });
    return *made.insert(key, cursor);
}

namespace {

// Id 0 stands for no item everywhere in this file: a null entry gives 0, and ItemOf turns 0 into
// an empty reference.
ItemId IdOf(const QTreeWidgetItem* entry) {
    return entry ? ItemId(entry->data(0, Qt::UserRole).toULongLong()) : 0;
}

// Refills an entry and its subtree in place. Existing children are reused in order, missing ones
// are created and surplus ones are deleted. For example, with five child entries and three child
// nodes, the first three are refilled and the entry at index 3 is deleted twice.
void Fill(QTreeWidgetItem* entry, const TreeNodeRef& node) {
    ItemRef info = node;
    entry->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(info->Identity()));
    entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    if (ParserDocRef parser = node) {
        entry->setText(0, QString::fromStdU16String(parser->GetName()));
        entry->setIcon(0, TreeIcon(parser->IsStart() ? kImageStartParser : kImageParser));
    } else if (FolderItemRef group = node) {
        entry->setText(0, QString::fromStdU16String(group->GetName()));
        // A group's icon follows the item's own expanded flag, not the widget's state.
        entry->setIcon(0, TreeIcon(info->expanded ? kImageOpenFolder : kImageClosedFolder));
    }
    const int count = node->GetChildCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* child =
            i < entry->childCount() ? entry->child(i) : new QTreeWidgetItem(entry);
        Fill(child, node->GetChild(i));
    }
    while (entry->childCount() > count) delete entry->takeChild(count);
    // Expansion is set after the children exist. The expand and collapse handlers ignore it while
    // rebuilding_ is set, so it is not written back to the item.
    entry->setExpanded(info->expanded != 0);
}

// Depth-first search; the first entry carrying the id wins, and a null entry gives null.
QTreeWidgetItem* Find(QTreeWidgetItem* entry, ItemId id) {
    if (!entry) return nullptr;
    if (IdOf(entry) == id) return entry;
    for (int i = 0; i < entry->childCount(); ++i)
        if (QTreeWidgetItem* found = Find(entry->child(i), id)) return found;
    return nullptr;
}

}  // namespace

QIcon TreeIcon(TreeImage image) {
    // Each image is drawn once and kept in this static cache.
    static QHash<int, QIcon> made;
    if (auto it = made.find(image); it != made.end()) return *it;
    QIcon icon;
    switch (image) {
        case kImageProject:
            icon = Draw([](QPainter& p) {
                p.setPen(QPen(QColor(80, 80, 80), 1));
                p.setBrush(Qt::white);
                p.drawPolygon(
                    QPolygonF({{2.5, 1.5}, {10.5, 1.5}, {13.5, 4.5}, {13.5, 14.5}, {2.5, 14.5}}));
                p.setPen(QPen(QColor(60, 100, 200), 1));
                for (double y : {6.5, 9.5, 12.5}) p.drawLine(QPointF(4.5, y), QPointF(11.5, y));
            });
            break;
        case kImageParser:
            icon = Draw([](QPainter& p) { DrawGraph(p, kGreen); });
            break;
        case kImageOpenFolder:
        case kImageClosedFolder:
            // The lambda captures whether this is the open picture, so one case serves both folder
            // images.
            icon = Draw([open = image == kImageOpenFolder](QPainter& p) { DrawFolder(p, open); });
            break;
        case kImageStartParser:
            icon = Draw([](QPainter& p) {
                DrawGraph(p, kGreen);
                DrawBlueArrow(p);
            });
            break;
    }
    made.insert(image, icon);
    return icon;
}

// Keeps exactly one top-level entry, which stands for the document root; extra top-level entries
// are deleted and a missing one is created.
void RebuildTree(QTreeWidget& tree, document::IDocument& doc) {
    TreeNodeRef root = doc.GetRoot();
    if (tree.topLevelItemCount() == 0) tree.addTopLevelItem(new QTreeWidgetItem);
    while (tree.topLevelItemCount() > 1) delete tree.takeTopLevelItem(1);
    QTreeWidgetItem* top = tree.topLevelItem(0);
    Fill(top, root);
    // The root entry's name and icon are set after Fill, replacing what Fill put there.
    top->setText(0, Str(kStrProjectRoot));
    top->setIcon(0, TreeIcon(kImageProject));
    top->setFlags(top->flags() & ~Qt::ItemIsEditable);  // the root keeps its name
}

// Searches from the single top-level entry; an empty widget gives null.
QTreeWidgetItem* FindEntry(QTreeWidget& tree, ItemId id) {
    return tree.topLevelItemCount() ? Find(tree.topLevelItem(0), id) : nullptr;
}

// The label editor: commits through the tree, which refuses empty names and otherwise renames
// the item in the document (the rebuild then shows it).
class NameDelegate : public QStyledItemDelegate {
public:
    explicit NameDelegate(ProjectTree* tree) : QStyledItemDelegate(tree), tree_(tree) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        editor->installEventFilter(new KeepKeys(editor));
        return editor;
    }
    void setModelData(QWidget* editor, QAbstractItemModel*,
                      const QModelIndex& index) const override {
        // The model is not written here. Only a QLineEdit's text is passed on to Rename, and the
        // new name appears through the rebuild that the rename notification causes.
        if (auto* line = qobject_cast<QLineEdit*>(editor)) tree_->Rename(index, line->text());
    }

private:
    ProjectTree* tree_;
};

// ---- the tree

ProjectTree::ProjectTree(IPrompt* prompt, QWidget* parent) : QTreeWidget(parent), prompt_(prompt) {
    setObjectName(QStringLiteral("projectTree"));
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Only the edit key opens the label editor; ID_TREE_RENAME opens it through editItem.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setItemDelegate(new NameDelegate(this));
    setDragEnabled(false);  // dragging is ours: it follows the project's drop rule
    setIconSize(QSize(16, 16));
    // A user expanding an entry records it on the item and switches a group to the open folder
    // icon. Rebuild-driven changes are skipped so Fill does not feed its own state back.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* entry) {
        if (rebuilding_) return;
        if (ItemRef info = ItemOf(entry)) info->expanded = 1;
        if (FolderItemRef(ItemOf(entry))) entry->setIcon(0, TreeIcon(kImageOpenFolder));
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* entry) {
        if (rebuilding_) return;
        if (ItemRef info = ItemOf(entry)) info->expanded = 0;
        if (FolderItemRef(ItemOf(entry))) entry->setIcon(0, TreeIcon(kImageClosedFolder));
    });
    // The root is expanded before the first rebuild, so its first level shows at once.
    if (ItemRef root = Doc().GetRoot()) root->expanded = 1;
    // Listening starts before the first rebuild, so no notification after it is missed.
    listener_ = document::ScopedListener(this);
    Rebuild();
    setCurrentItem(topLevelItem(0));
}

// Every call goes back to the global document, and the pointer is dereferenced without a check.
document::IDocument& ProjectTree::Doc() const { return *document::GetDocument(); }

// Entries are resolved by id on every use, so an entry never holds an item reference of its own.
TreeNodeRef ProjectTree::ItemOf(const QTreeWidgetItem* entry) const {
    const ItemId id = IdOf(entry);
    return id ? Doc().FindItem(id) : TreeNodeRef();
}

TreeNodeRef ProjectTree::SelectedItem() const { return ItemOf(currentItem()); }

bool ProjectTree::EditingLabel() const { return state() == QAbstractItemView::EditingState; }

// Counts focus on any child of the tree as well, such as the label editor, so edit commands still
// belong to the tree while a name is typed.
bool ProjectTree::Focused() const {
    if (hasFocus() || EditingLabel()) return true;
    const QWidget* f = window()->focusWidget();
    return f && (f == this || isAncestorOf(f));
}

// The selection is kept by id across the rebuild. If its item is gone, the root entry is selected
// instead.
void ProjectTree::Rebuild() {
    rebuilding_ = true;
    const ItemId selected = IdOf(currentItem());
    RebuildTree(*this, Doc());
    if (QTreeWidgetItem* again = FindEntry(*this, selected))
        setCurrentItem(again);
    else
        setCurrentItem(topLevelItem(0));
    rebuilding_ = false;
    // Emitted after the flag is cleared, so the pane's buttons are rechecked against the new tree.
    emit Rebuilt();
}

void ProjectTree::SelectAndEdit(ItemId id, bool edit) {
    QTreeWidgetItem* entry = FindEntry(*this, id);
    if (!entry) return;
    setCurrentItem(entry);
    scrollToItem(entry);
    // Opens the label editor on the entry that was just selected and scrolled into view.
    if (edit) editItem(entry);
}

void ProjectTree::OnNotify(const document::Notification& n) {
    switch (n.Kind()) {
        case document::NotifyKind::kItemAdded:
        case document::NotifyKind::kItemMoved: {
            Rebuild();
            // After an add or move the subject is selected; an added item also gets its label
            // editor so it can be named at once.
            if (ItemRef item = n.Subject())
                SelectAndEdit(item->Identity(), n.Is(document::NotifyKind::kItemAdded));
            break;
        }
        case document::NotifyKind::kLoaded:
        case document::NotifyKind::kNew:
            // Expanded states are not stored in files: a project opens showing its first level.
            if (ItemRef root = Doc().GetRoot()) root->expanded = 1;
            Rebuild();
            break;
        case document::NotifyKind::kItemRemoved:
        case document::NotifyKind::kItemRenamed:
        case document::NotifyKind::kStartChanged:
        case document::NotifyKind::kUndo:
        case document::NotifyKind::kRedo:
            Rebuild();
            break;
        default:
            break;
    }
}

void ProjectTree::Message(int stringId) {
    // Every message is shown as an error with an OK button, under the product name.
    prompt_->Message(this, Str(stringId), Str(kStrProductName), IPrompt::kOk, IPrompt::kError);
}

// ---- commands

bool ProjectTree::CanExecute(int id) const {
    // Whether a command applies to the current selection; the toolbar, the context menu and
    // Execute all use this rule.
    const TreeNodeRef item = SelectedItem();
    const bool root = item && item.same(Doc().GetRoot());
    const bool group = bool(FolderItemRef(item));
    switch (id) {
        case ID_NEW_GROUP:
        case ID_NEW_PARSER:
            // New items need a selected group, root included, or a parser to stand beside.
            return group || bool(ParserDocRef(item));
        case ID_SET_START_PARSER: {
            ParserDocRef parser = item;
            return parser && !parser->IsStart();
        }
        case ID_EDIT_CUT:
        case ID_EDIT_COPY:
        case ID_EDIT_DELETE:
        case ID_TREE_DELETE:
        case ID_TREE_RENAME:
            // The root can be neither removed nor renamed.
            return item && !root;
        case ID_EDIT_PASTE:
            // Paste needs a selected group and a clipboard holding either item format.
            return group && (ClipboardHolds(document::kFolderClipboardFormat) ||
                             ClipboardHolds(document::kParserClipboardFormat));
        default:
            return false;
    }
}

bool ProjectTree::Execute(int id) {
    // Every command checks CanExecute first, whichever way it was started.
    if (!CanExecute(id)) return false;
    switch (id) {
        case ID_NEW_GROUP:
        case ID_NEW_PARSER:
            NewItem(id == ID_NEW_GROUP);
            return true;
        case ID_SET_START_PARSER:
            SetStart();
            return true;
        case ID_EDIT_CUT:
            // Cut deletes only when the copy succeeded, so a failed copy loses nothing.
            if (Copy()) DeleteSelected();
            return true;
        case ID_EDIT_COPY:
            Copy();
            return true;
        case ID_EDIT_PASTE:
            Paste();
            return true;
        case ID_EDIT_DELETE:
        case ID_TREE_DELETE:
            DeleteSelected();
            return true;
        case ID_TREE_RENAME:
            editItem(currentItem());
            return true;
        default:
            return false;
    }
}

bool ProjectTree::OnCommand(int id) {
    switch (id) {
        case ID_EDIT_CUT:
        case ID_EDIT_COPY:
        case ID_EDIT_PASTE:
        case ID_EDIT_DELETE:
            // Shared edit commands belong to the tree only while it has focus. Otherwise false
            // lets another handler take them.
            if (!Focused()) return false;  // the active parser editor's, then
            Execute(id);
            return true;
        case ID_NEW_GROUP:
        case ID_NEW_PARSER:
        case ID_SET_START_PARSER:
        case ID_TREE_DELETE:
        case ID_TREE_RENAME:
            // Tree-only commands are reported as handled even when CanExecute refuses them.
            Execute(id);
            return true;
        default:
            return false;
    }
}

bool ProjectTree::OnUpdateCommand(int id, bool* enabled) {
    switch (id) {
        case ID_EDIT_CUT:
        case ID_EDIT_COPY:
        case ID_EDIT_PASTE:
        case ID_EDIT_DELETE:
            // The same focus rule as OnCommand, so the enabled state matches who will handle the
            // command.
            if (!Focused()) return false;
            [[fallthrough]];
        case ID_NEW_GROUP:
        case ID_NEW_PARSER:
        case ID_SET_START_PARSER:
        case ID_TREE_DELETE:
        case ID_TREE_RENAME:
            *enabled = CanExecute(id);
            return true;
        default:
            return false;
    }
}

// ---- the actions

void ProjectTree::NewItem(bool group) {
    // Into a selected group, at its end; beside a selected parser, just after it.
    TreeNodeRef selected = SelectedItem();
    // A selected group holds the new item at its end. A selected parser must have a parent, which
    // holds the new item right after it. Any other selection adds nothing.
    TreeNodeRef container = selected;
    int at = 0;
    if (FolderItemRef(selected)) {
        at = selected->GetChildCount();
    } else if (ParserDocRef(selected) && selected->GetParent()) {
        container = selected->GetParent();
        at = container->IndexOfChild(selected) + 1;
    } else {
        return;
    }
    // The undo list is taken before any change, and the insertion below is recorded in it.
    korvel::IUndoList* undo = Doc().BeginUndo();
    TreeNodeRef item;
    if (group) {
        FolderItemRef folder = FolderItemRef::create<document::FolderItem>();
        folder->SetName(document::kNewGroupName, nullptr);
        item = folder;
    } else {
        // Parsers call each other by name, so a new one gets a name no parser has.
        ParserDocRef parser = ParserDocRef::create<document::ParserItem>();
        document::string name = document::kNewParserName;
        // Suffixes start at 2: if the base name and the base name with 2 are both taken, the new
        // parser gets the base name with 3.
        for (int n = 2; ParserNamed(name); ++n)
            name = document::kNewParserName + korvel::FromUtf8(std::to_string(n));
        parser->SetName(name, nullptr);
        item = parser;
    }
    // The container is expanded so the new item is visible after the rebuild.
    ItemRef(container)->expanded = 1;
    container->InsertChild(item, at, undo);
    // The kItemAdded notification leads OnNotify to rebuild, select the new item and open its
    // label editor.
    document::Post(Doc(), document::NotifyKind::kItemAdded, item);
}

void ProjectTree::DeleteSelected() {
    TreeNodeRef item = SelectedItem();
    // The root is never detached; the detachment is recorded in a new undo list.
    if (!item || item.same(Doc().GetRoot())) return;
    item->Detach(Doc().BeginUndo());
    document::Post(Doc(), document::NotifyKind::kItemRemoved, item);
}

void ProjectTree::SetStart() {
    ParserDocRef parser = SelectedItem();
    if (!parser) return;
    Doc().SetStartParser(parser, Doc().BeginUndo());
    // Posting kStartChanged makes the rebuild redraw the start marks.
    document::Post(Doc(), document::NotifyKind::kStartChanged, parser);
}

bool ProjectTree::Copy() {
    TreeNodeRef item = SelectedItem();
    // Copies the selected item into a memory record under its own clipboard format. The root is
    // never copied.
    if (!item || item.same(Doc().GetRoot())) return false;
    korvel::MemStreamWrite record;
    const char* format = document::kFolderClipboardFormat;
    bool done = false;
    if (ParserDocRef parser = item) {
        format = document::kParserClipboardFormat;
        done = parser->Save(&record, 0, nullptr);
    } else if (FolderItemRef group = item) {
        done = group->Save(&record);
    }
    // An empty record counts as a failure, like a failed save or a failed clipboard write, and the
    // user is told.
    if (done && record.size() > 0) done = PutOnClipboard(format, record.data(), record.size());
    if (!done) Message(kStrClipboardSaveFailed);
    return done;
}

void ProjectTree::Paste() {
    TreeNodeRef target = SelectedItem();
    // Pasting needs a selected group.
    if (!FolderItemRef(target)) return;
    TreeNodeRef item;
    // If both formats are present, the group format is tried first.
    if (ClipboardHolds(document::kFolderClipboardFormat)) {
        const QByteArray bytes = ClipboardRecord(document::kFolderClipboardFormat);
        korvel::MemStreamRead stream(bytes.constData(), bytes.size());
        FolderItemRef group = FolderItemRef::create<document::FolderItem>();
        if (group->Load(&stream)) item = group;
    } else if (ClipboardHolds(document::kParserClipboardFormat)) {
        const QByteArray bytes = ClipboardRecord(document::kParserClipboardFormat);
        korvel::MemStreamRead stream(bytes.constData(), bytes.size());
        ParserDocRef parser = ParserDocRef::create<document::ParserItem>();
        if (parser->Load(&stream)) {
            parser->SetStart(false, nullptr);  // the project keeps its one start parser
            item = parser;
        }
    }
    // A record that fails to load adds nothing and shows a message.
    if (!item) {
        Message(kStrClipboardLoadFailed);
        return;
    }
    // Pasted items go at the end of the selected group.
    target->InsertChild(item, target->GetChildCount(), Doc().BeginUndo());
    document::Post(Doc(), document::NotifyKind::kItemAdded, item);
}

void ProjectTree::Rename(const QModelIndex& index, const QString& text) {
    QTreeWidgetItem* entry = itemFromIndex(index);
    TreeNodeRef item = ItemOf(entry);
    // Entries without an item and the root entry ignore renames.
    if (!item || item.same(Doc().GetRoot())) return;
    if (text.isEmpty()) {
        // The old name stays; the user is asked again once this editor has closed.
        const ItemId id = IdOf(entry);
        // The message and the reopened editor wait for the event loop, because this runs while the
        // editor is still committing.
        QTimer::singleShot(0, this, [this, id] {
            Message(kStrEnterName);
            SelectAndEdit(id, true);
        });
        return;
    }
    const document::string name = text.toStdU16String();
    // Parsers call each other by name: a second parser of the same name would make every
    // call of it fail the check. Refused as an empty name is, keeping the old name.
    if (ParserDocRef parser = item; parser && parser->GetName() != name) {
        if (ParserNamed(name)) {
            const ItemId id = IdOf(entry);
            QTimer::singleShot(0, this, [this, id] {
                Message(kStrParserNameTaken);
                SelectAndEdit(id, true);
            });
            return;
        }
    }
    if (ParserDocRef parser = item)
        parser->SetName(name, Doc().BeginUndo());
    else if (FolderItemRef group = item)
        group->SetName(name, Doc().BeginUndo());
    document::Post(Doc(), document::NotifyKind::kItemRenamed, item);
}

bool ProjectTree::ParserNamed(const document::string& name) const {
    // Searches the whole document tree, so the name must be unique across all groups.
    return bool(document::FindInTree(Doc().GetRoot(), [&](TreeNodeRef& n) {
        const ParserDocRef parser = n;
        return parser && parser->GetName() == name;
    }));
}

void ProjectTree::OpenSelected() {
    TreeNodeRef item = SelectedItem();
    // Only parsers open, and only when an openParser callback has been set.
    if (ParserDocRef(item) && openParser) openParser(ItemRef(item)->Identity());
}

// ---- mouse and keys

void ProjectTree::mousePressEvent(QMouseEvent* e) {
    // The base handler runs first so the clicked entry becomes current. Only a left press arms a
    // drag.
    QTreeWidget::mousePressEvent(e);
    pressed_ = e->button() == Qt::LeftButton ? itemAt(e->position().toPoint()) : nullptr;
    pressAt_ = e->position().toPoint();
}

void ProjectTree::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    // Once a drag runs, moves go only to DragTo; the base never sees them.
    if (dragged_) return DragTo(at);
    // A drag starts only while the left button is held and the mouse has moved at least the
    // platform's drag distance, measured as a Manhattan length.
    if (pressed_ && (e->buttons() & Qt::LeftButton) &&
        (at - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
        BeginDrag(pressed_, at);
        return;
    }
    QTreeWidget::mouseMoveEvent(e);
}

void ProjectTree::mouseReleaseEvent(QMouseEvent* e) {
    pressed_ = nullptr;
    if (dragged_ && e->button() == Qt::LeftButton) {
        // The id is kept before EndDrag clears it, then used for the drop.
        const ItemId dragged = dragged_;
        EndDrag();
        DropAt(dragged, e->position().toPoint());
        return;
    }
    QTreeWidget::mouseReleaseEvent(e);
}

void ProjectTree::mouseDoubleClickEvent(QMouseEvent* e) {
    QTreeWidget::mouseDoubleClickEvent(e);
    // Only a left double click on an entry opens it.
    if (e->button() == Qt::LeftButton && itemAt(e->position().toPoint())) OpenSelected();
}

void ProjectTree::keyPressEvent(QKeyEvent* e) {
    // While a label is edited, every key goes to the base handler, so Return and Delete reach the
    // editor.
    if (!EditingLabel()) {
        switch (e->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                OpenSelected();
                return;
            case Qt::Key_Delete:
                Execute(ID_TREE_DELETE);
                return;
            default:
                break;
        }
    }
    QTreeWidget::keyPressEvent(e);
}

void ProjectTree::focusOutEvent(QFocusEvent* e) {
    QTreeWidget::focusOutEvent(e);
    // Losing focus ends a drag, except when a popup took the focus.
    if (dragged_ && e->reason() != Qt::PopupFocusReason) EndDrag();  // the mouse went elsewhere
}

void ProjectTree::contextMenuEvent(QContextMenuEvent* e) {
    // No menu is shown during a drag.
    if (dragged_) return;
    // A right click first selects the entry under the mouse so the actions apply to it. The
    // keyboard menu uses the current entry.
    if (e->reason() == QContextMenuEvent::Mouse)
        if (QTreeWidgetItem* entry = itemAt(e->pos())) setCurrentItem(entry);
    QMenu menu(this);
    auto add = [&](int id, const QString& text) {
        QAction* a = menu.addAction(text);
        // Each action is enabled from CanExecute when the menu opens, and Execute checks again
        // when it is chosen.
        a->setEnabled(CanExecute(id));
        connect(a, &QAction::triggered, this, [this, id] { Execute(id); });
    };
    add(ID_NEW_GROUP, QStringLiteral("グループの新規作成"));
    add(ID_NEW_PARSER, QStringLiteral("パーサーの新規作成"));
    menu.addSeparator();
    add(ID_SET_START_PARSER, QStringLiteral("開始パーサーに設定"));
    menu.addSeparator();
    add(ID_EDIT_CUT, QStringLiteral("切り取り"));
    add(ID_EDIT_COPY, QStringLiteral("コピー"));
    add(ID_EDIT_PASTE, QStringLiteral("貼り付け"));
    menu.addSeparator();
    add(ID_TREE_DELETE, QStringLiteral("削除"));
    menu.addSeparator();
    add(ID_TREE_RENAME, QStringLiteral("名前の変更"));
    // The keyboard-opened menu appears at the centre of the current entry.
    menu.exec(e->reason() == QContextMenuEvent::Mouse
                  ? e->globalPos()
                  : viewport()->mapToGlobal(visualItemRect(currentItem()).center()));
}

// ---- dragging

DropPosition ProjectTree::PositionAt(QPoint at, QTreeWidgetItem** entry) const {
    // Rows are split into bands: the top 5 pixels mean before, the bottom 5 after, the rest into.
    // For a row at y 100 of height 20, 100 to 104 is before, 115 to 119 after, and 105 to 114
    // into.
    QTreeWidgetItem* under = itemAt(at);
    if (entry) *entry = under;
    if (!under) return DropPosition::kNone;
    const QRect r = visualItemRect(under);
    if (at.y() < r.top() + 5) return DropPosition::kBefore;
    if (at.y() >= r.top() + r.height() - 5) return DropPosition::kAfter;
    return DropPosition::kInto;
}

// The drop is planned again from the release point, with the same rule that chose the cursor.
bool ProjectTree::DropAt(ItemId dragged, QPoint at) {
    QTreeWidgetItem* entry = nullptr;
    const DropPosition position = PositionAt(at, &entry);
    TreeNodeRef item = Doc().FindItem(dragged);
    const DropPlan plan = PlanDrop(Doc().GetRoot(), ItemOf(entry), item, position);
    if (!plan.accepted) return false;
    TreeNodeRef parent = plan.parent;
    // The dragged item is inserted at the planned parent and index in a new undo list, and the
    // move notification rebuilds the tree.
    parent->InsertChild(item, plan.index, Doc().BeginUndo());
    document::Post(Doc(), document::NotifyKind::kItemMoved, item);
    return true;
}

// Only the dragged item's id is kept, so the drag never holds an item reference.
void ProjectTree::BeginDrag(QTreeWidgetItem* entry, QPoint at) {
    dragged_ = IdOf(entry);
    dropPosition_ = DropPosition::kNone;
    // The drag image: the entry's picture and name, half transparent, beside the mouse.
    dragImage_ = new QLabel(viewport());
    dragImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The image is the text width plus 24: 16 for the icon and room around it, with the text
    // starting at x 20.
    QPixmap image(fontMetrics().horizontalAdvance(entry->text(0)) + 24, 18);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setOpacity(0.6);
    entry->icon(0).paint(&p, QRect(1, 1, 16, 16));
    p.setPen(palette().color(QPalette::Text));
    p.drawText(QRect(20, 0, image.width() - 20, 18), Qt::AlignVCenter, entry->text(0));
    p.end();
    dragImage_->setPixmap(image);
    dragImage_->resize(image.size());
    dragImage_->show();
    // Places the image and chooses the first cursor right away.
    DragTo(at);
}

void ProjectTree::DragTo(QPoint at) {
    QTreeWidgetItem* entry = nullptr;
    dropPosition_ = PositionAt(at, &entry);
    // The cursor shows whether PlanDrop would accept a drop here, checked on every move.
    const bool allowed =
        PlanDrop(Doc().GetRoot(), ItemOf(entry), Doc().FindItem(dragged_), dropPosition_).accepted;
    viewport()->setCursor(DragCursor(dropPosition_, allowed));
    // The hovered row's rectangle is kept for paintEvent's drop mark; with no row under the mouse
    // there is none.
    dropRect_ = entry ? visualItemRect(entry) : QRect();
    // The image follows the mouse 14 pixels right and 10 down.
    if (dragImage_) dragImage_->move(at + QPoint(14, 10));
    viewport()->update();
}

// Clears every piece of drag state and removes the image and cursor. A release and a focus loss
// both end here.
void ProjectTree::EndDrag() {
    dragged_ = 0;
    dropPosition_ = DropPosition::kNone;
    dropRect_ = QRect();
    pressed_ = nullptr;
    delete dragImage_;
    dragImage_ = nullptr;
    viewport()->unsetCursor();
    viewport()->update();
}

void ProjectTree::paintEvent(QPaintEvent* e) {
    QTreeWidget::paintEvent(e);
    // The drop mark is drawn over the rows only while dragging over a row.
    if (!dragged_ || dropRect_.isNull()) return;
    QPainter p(viewport());
    const QColor mark = palette().color(QPalette::Highlight);
    switch (dropPosition_) {
        // Into draws an outline around the row; before and after draw a 2-pixel bar at its top or
        // bottom edge.
        case DropPosition::kInto:
            p.setPen(QPen(mark, 1));
            p.drawRect(dropRect_.adjusted(0, 0, -1, -1));
            break;
        case DropPosition::kBefore:
            p.fillRect(QRect(dropRect_.left(), dropRect_.top(), dropRect_.width(), 2), mark);
            break;
        case DropPosition::kAfter:
            p.fillRect(QRect(dropRect_.left(), dropRect_.bottom() - 1, dropRect_.width(), 2), mark);
            break;
        case DropPosition::kNone:
            break;
    }
}

// ---- the pane

ProjectTreePane::ProjectTreePane(IPrompt* prompt, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("projectView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("projectToolBar"));
    toolbar_->setIconSize(QSize(16, 16));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setStyleSheet(QStringLiteral("QToolBar { border: 0px; }"));
    tree_ = new ProjectTree(prompt, this);
    tree_->setFrameShape(QFrame::Box);
    tree_->setFrameShadow(QFrame::Plain);
    QPalette pal = tree_->palette();
    // With a plain box frame, WindowText gives the frame's colour, which is taken from the pane's
    // Dark colour.
    pal.setColor(QPalette::WindowText, palette().color(QPalette::Dark));  // the frame's colour
    tree_->setPalette(pal);
    const struct {
        int id;
        const char16_t* tip;
    } buttons[] = {{ID_NEW_GROUP, u"新規グループ"},
                   {ID_NEW_PARSER, u"新規パーサー"},
                   {0, nullptr},
                   {ID_SET_START_PARSER, u"開始パーサーに設定"},
                   {0, nullptr},
                   {ID_TREE_DELETE, u"削除"}};
    // An entry with id 0 becomes a separator.
    for (const auto& b : buttons) {
        if (!b.id) {
            toolbar_->addSeparator();
            continue;
        }
        QAction* a = toolbar_->addAction(ToolIcon(b.id), QString::fromUtf16(b.tip));
        // The id kept in the action's data is how UpdateButtons finds the command; separators
        // carry none.
        a->setData(b.id);
        connect(a, &QAction::triggered, tree_, [this, id = b.id] { tree_->Execute(id); });
    }
    layout->addWidget(toolbar_);
    layout->addWidget(tree_);
    setFocusProxy(tree_);
    // Buttons are rechecked whenever the selection changes and after every rebuild.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
    connect(tree_, &ProjectTree::Rebuilt, this, [this] { UpdateButtons(); });
    UpdateButtons();
}

void ProjectTreePane::UpdateButtons() {
    // Only actions whose data holds a non-zero id are updated, so separators are skipped.
    for (QAction* a : toolbar_->actions())
        if (const int id = a->data().toInt()) a->setEnabled(tree_->CanExecute(id));
}

}  // namespace gorva

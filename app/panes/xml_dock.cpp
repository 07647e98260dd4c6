/*
 * Shows the converter's XML result as a tree and gives it a pane with a toolbar to expand,
 * collapse, copy and save it. XmlTree keeps the DOM document and an optional stop from the
 * document notifications, and each rebuild captures the user's view first, fills the upper levels
 * breadth first, then lays the captured view back on. Items hold DOM node addresses in item data
 * and create their children only when opened, a batch at a time, ending a batch with a "more" item
 * that records where to go on. ItemOf and SetExpandedAll reuse that same lazy path, creating items
 * on the way. XmlDock's copy and save go through callbacks its owner sets (xmlBytes, xmlText,
 * askSavePath, reportError); when one is unset, the action returns false and does nothing.
 */
#include "app/panes/xml_dock.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>
#include <xercesc/dom/DOM.hpp>

#include "app/commands.h"
#include "app/panes/output_dock.h"
#include "app/strings.h"
#include "app/text_decode.h"
#include "base/file_stream.h"

namespace gorva {

using namespace xercesc_3_2;

namespace {

// XMLCh is UTF-16, so the bytes are taken as they are; a null string becomes an empty QString,
// which is how an absent public or system id ends up skipped below.
QString Str(const XMLCh* s) {
    return s ? QString::fromUtf16(reinterpret_cast<const char16_t*>(s)) : QString();
}

}  // namespace

QIcon XmlTreeIcon(int image) {
    // Small, distinct glyphs: a page for the document, a tag for elements, "a=" and "v" for
    // attributes, "T" for text, "!" for the document type, "P" and "S" for its identifiers.
    static const struct {
        QColor fill;
        const char* label;
    } kLook[] = {
        {QColor(90, 120, 200), "D"}, {QColor(60, 150, 80), "<>"},  {QColor(200, 120, 40), "a"},
        {QColor(230, 170, 60), "v"}, {QColor(120, 120, 120), "T"}, {QColor(150, 80, 160), "!"},
        {QColor(110, 90, 180), "P"}, {QColor(110, 90, 180), "S"},
    };
    QPixmap pm(16, 15);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Any image outside 0..7, such as the negative "more" and stop values, falls back to the
    // document's look rather than reading past the table.
    const auto& look = kLook[image < 0 || image > 7 ? 0 : image];
    p.setBrush(look.fill);
    p.setPen(look.fill.darker(140));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 14), 3, 3);
    QFont f = p.font();
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 16, 15), Qt::AlignCenter, QString::fromLatin1(look.label));
    return QIcon(pm);
}

// ---- tree

namespace {

// Item data: the image (Qt::UserRole, read by tests and views), the DOM node an item shows,
// whether its children were created, and for a "more" item where its parent's children go on.
constexpr int kNodeRole = Qt::UserRole + 1;
constexpr int kPopulatedRole = Qt::UserRole + 2;
constexpr int kNextAttrRole = Qt::UserRole + 3;
constexpr int kNextChildRole = Qt::UserRole + 4;
constexpr int kStopRole = Qt::UserRole + 5;
// Negative, so they can never be confused with an Image value stored under Qt::UserRole; they mark
// the "more" and stop items.
constexpr int kMoreImage = -1;
constexpr int kStopImage = -2;

// An item that never got the role reads as an invalid QVariant, whose quintptr is 0, so attribute
// values, document type ids and the stop item give nullptr.
DOMNode* NodeOf(const QTreeWidgetItem* item, int role = kNodeRole) {
    return reinterpret_cast<DOMNode*>(item->data(0, role).value<quintptr>());
}

// Only the address is kept; the node stays owned by the DOM document, and the tree is cleared
// whenever that document is replaced.
QVariant Ptr(DOMNode* node) { return QVariant::fromValue(reinterpret_cast<quintptr>(node)); }

// Whether a node's item has children to create: the document's and an element's (attributes,
// then child nodes).
bool HasLazyChildren(DOMNode* node) {
    // Used to show an expand arrow before any child item exists, so that opening the item is what
    // creates its children.
    const auto type = node->getNodeType();
    if (type != DOMNode::DOCUMENT_NODE && type != DOMNode::ELEMENT_NODE) return false;
    DOMNamedNodeMap* attrs = node->getAttributes();
    return node->getFirstChild() || (attrs && attrs->getLength() > 0);
}

}  // namespace

XmlTree::XmlTree(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("xmlTree"));
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    connect(this, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { Populate(item); });
    // Activation (double-click or Enter) either loads the next batch of a "more" item or, for the
    // stop item, asks the owner to open the test text at the stop.
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        if (IsMoreItem(item)) ShowMore(item);
        if (item->data(0, Qt::UserRole).toInt() == kStopImage && openStop) {
            const QPoint at = item->data(0, kStopRole).toPoint();
            // The stop is stored as QPoint(column, row), so y is the row and x the column.
            openStop(at.y(), at.x());
        }
    });
    listener_ = document::ScopedListener(this);
}

void XmlTree::OnNotify(const document::Notification& n) {
    // A new or loaded document empties the tree and drops the filter; the stop item goes with the
    // cleared items.
    if (n.Is(document::NotifyKind::kNew) || n.Is(document::NotifyKind::kLoaded)) {
        document_ = nullptr;
        shown_ = nullptr;
        clear();
        return;
    }
    if (!n.Is(document::NotifyKind::kXml)) return;
    // A new result of the same converter usually has the same shape: the user's view of the
    // last one (what is open, what is closed, how far it is scrolled) carries over.
    const Shape kept = n.Xml() ? KeepShape() : Shape();
    document_ = n.Xml();
    const document::XmlStop* stop = n.Stop();
    stop_ = stop ? std::optional<document::XmlStop>(*stop) : std::nullopt;
    // A new result always arrives unfiltered, so any earlier Restrict no longer applies.
    shown_ = nullptr;
    Rebuild(kept);
}

// The filter decides which nodes get items; the view is kept across the rebuild as for a new
// result.
void XmlTree::Restrict(std::function<bool(const DOMNode*)> shown) {
    const Shape kept = KeepShape();
    shown_ = std::move(shown);
    Rebuild(kept);
}

void XmlTree::Rebuild(const Shape& kept) {
    clear();
    // Set before Fill, because AddItem reads it to grey each item of a result that stopped in
    // failure.
    greyed_ = stop_ && stop_->failed;
    // The filter is asked about the document itself too; rejecting it leaves the tree without the
    // document.
    if (document_ && (!shown_ || shown_(document_))) {
        Fill(document_);
        RestoreShape(kept);
    }
    // The stop item is added only to the unfiltered tree, as a top-level item after the
    // document's.
    if (stop_ && !shown_) {
        const document::XmlStop& stop = *stop_;
        QTreeWidgetItem* item = AddItem(nullptr,
                                        QString::fromStdU16String(WithRowColumn(
                                            LoadString(kStrStoppedHere), stop.row, stop.column)),
                                        kText);
        item->setData(0, Qt::UserRole, kStopImage);
        item->setData(0, kStopRole, QPoint(stop.column, stop.row));
        item->setIcon(0, style()->standardIcon(stop.failed ? QStyle::SP_MessageBoxCritical
                                                           : QStyle::SP_MessageBoxWarning));
        item->setForeground(0, QColor(200, 30, 30));
        item->setToolTip(0, QStringLiteral("ダブルクリックでテストテキストのこの位置を開きます"));
    }
}

bool XmlTree::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip && describeOrigin) {
        auto* help = static_cast<QHelpEvent*>(e);
        // An item with a tooltip of its own ("more", the stop) keeps it, and the origin text is
        // shown only when the callback gives one.
        const QTreeWidgetItem* item = itemAt(help->pos());
        // An item with a tooltip of its own ("more", the stop) keeps it.
        if (item && item->toolTip(0).isEmpty())
            if (const QString origin = describeOrigin(NodeOfItem(item)); !origin.isEmpty()) {
                QToolTip::showText(help->globalPos(), origin, viewport());
                return true;
            }
    }
    return QTreeWidget::viewportEvent(e);
}

DOMNode* XmlTree::NodeOfItem(const QTreeWidgetItem* item) {
    if (!item || IsMoreItem(item)) return nullptr;
    // An attribute's value is shown under its name, which carries the node.
    if (item->data(0, Qt::UserRole).toInt() == kAttrValue) return NodeOfItem(item->parent());
    return NodeOf(item);
}

QTreeWidgetItem* XmlTree::ItemOf(const DOMNode* node) {
    if (!node || !document_) return nullptr;
    // The way down from the document, then item by item, creating children (and following
    // "more" items) where they were not created yet.
    std::vector<const DOMNode*> way;
    // An attribute's DOM parent is null, so the walk climbs through its owner element; the path
    // ends at the document or at a detached root.
    for (const DOMNode* at = node; at;) {
        way.push_back(at);
        at = at->getNodeType() == DOMNode::ATTRIBUTE_NODE
                 ? static_cast<const DOMAttr*>(at)->getOwnerElement()
                 : at->getParentNode();
    }
    if (way.back() != document_ || topLevelItemCount() == 0) return nullptr;
    QTreeWidgetItem* item = topLevelItem(0);
    if (NodeOf(item) != document_) return nullptr;
    setUpdatesEnabled(false);
    // Walks back down the path, skipping its last entry (the document, already the top item). For
    // element E under root R, way is [E, R, document]: i is 1 (find R under the document item),
    // then 0 (find E under R). A node without an item (filtered out, or a comment) ends the walk
    // with nullptr.
    for (size_t i = way.size() - 1; i-- > 0 && item;) {
        Populate(item);
        QTreeWidgetItem* found = nullptr;
        for (int c = 0; !found && c < item->childCount(); ++c) {
            QTreeWidgetItem* child = item->child(c);
            if (NodeOf(child) == way[i] && !IsMoreItem(child)) {
                found = child;
            } else if (IsMoreItem(child)) {
                // A "more" item is always its parent's last child, so deleting it and appending
                // the next batch puts that batch at index c; --c makes the loop look there again.
                ShowMore(child);  // the next batch takes its place, at the same index
                --c;
            }
        }
        item = found;
    }
    setUpdatesEnabled(true);
    return item;
}

XmlTree::Shape XmlTree::KeepShape() const {
    Shape shape;
    // Items are visited depth first with an explicit stack, and only items with children are
    // recorded, since only they can be opened.
    shape.scroll = verticalScrollBar()->value();
    // Every created item with children: its path (child indices from the top), its text (to
    // tell whether the new tree still has the same item there) and whether it is open.
    std::vector<std::pair<QTreeWidgetItem*, std::vector<int>>> next;
    for (int i = 0; i < topLevelItemCount(); ++i) next.push_back({topLevelItem(i), {i}});
    while (!next.empty()) {
        auto [item, path] = std::move(next.back());
        next.pop_back();
        if (item->childCount() == 0) continue;
        shape.items.push_back({path, item->text(0), item->isExpanded()});
        for (int i = 0; i < item->childCount(); ++i) {
            std::vector<int> child = path;
            child.push_back(i);
            next.push_back({item->child(i), std::move(child)});
        }
    }
    // Parents before children, so a restore opens (and so creates) a parent first.
    std::sort(shape.items.begin(), shape.items.end(),
              [](const auto& a, const auto& b) { return a.path.size() < b.path.size(); });
    return shape;
}

// Each kept item is found again by path and trusted only when its text matches. A path that went
// past an earlier "more" meets the new tree's "more" item or no item, so it is skipped.
void XmlTree::RestoreShape(const Shape& shape) {
    if (shape.items.empty()) return;
    setUpdatesEnabled(false);
    for (const Shape::Item& kept : shape.items) {
        QTreeWidgetItem* item = nullptr;
        for (int index : kept.path) {
            item = item ? item->child(index) : topLevelItem(index);
            if (!item) break;
        }
        if (!item || item->text(0) != kept.text || IsMoreItem(item)) continue;
        // Populating before setExpanded creates the children that deeper kept paths walk into.
        if (kept.expanded) Populate(item);
        item->setExpanded(kept.expanded);
    }
    setUpdatesEnabled(true);
    // The scroll value is set after the items are laid out again, so the old position is
    // reachable.
    verticalScrollBar()->setValue(shape.scroll);
}

QTreeWidgetItem* XmlTree::AddItem(QTreeWidgetItem* parent, const QString& text, Image image) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    // Drawn once: a large document creates thousands of items.
    static const std::vector<QIcon> icons = [] {
        std::vector<QIcon> all;
        for (int i = kDocument; i <= kSystemId; ++i) all.push_back(XmlTreeIcon(i));
        return all;
    }();
    item->setText(0, text);
    item->setIcon(0, icons[image]);
    item->setData(0, Qt::UserRole, static_cast<int>(image));
    if (greyed_) item->setForeground(0, palette().color(QPalette::Disabled, QPalette::Text));
    return item;
}

void XmlTree::Fill(DOMNode* document) {
    setUpdatesEnabled(false);
    QTreeWidgetItem* top = AddNodeItem(document, nullptr);
    // Breadth first, so that a large document shows its upper levels.
    std::deque<QTreeWidgetItem*> next{top};
    // The budget drops by each populated item's child count, so the last level can go past it:
    // with 100, a root with 60 children leaves 40, and a next item with 50 leaves -10 and ends the
    // fill. Queued items stay closed, arrow shown.
    int budget = kExpandedItems;
    while (!next.empty() && budget > 0) {
        QTreeWidgetItem* item = next.front();
        next.pop_front();
        Populate(item);
        budget -= item->childCount();
        // An attribute item already holds its value, so it counts 1 against the budget and is
        // opened.
        if (item->childCount() > 0) item->setExpanded(true);
        for (int i = 0; i < item->childCount(); ++i) next.push_back(item->child(i));
    }
    setUpdatesEnabled(true);
}

QTreeWidgetItem* XmlTree::AddNodeItem(DOMNode* node, QTreeWidgetItem* parent) {
    QTreeWidgetItem* item = nullptr;
    switch (node->getNodeType()) {
        case DOMNode::DOCUMENT_NODE:
            item = AddItem(parent, Str(node->getNodeName()), kDocument);
            break;
        case DOMNode::ELEMENT_NODE:
            item = AddItem(parent, Str(node->getNodeName()), kElement);
            break;
        // Attribute and text items return early with their node set; they never go through
        // Populate.
        case DOMNode::ATTRIBUTE_NODE:  // small: the value comes at once
            item = AddItem(parent, Str(node->getNodeName()), kAttrName);
            AddItem(item, Str(node->getNodeValue()), kAttrValue);
            item->setData(0, kNodeRole, Ptr(node));
            return item;
        case DOMNode::TEXT_NODE:
            item = AddItem(parent, Str(node->getNodeValue()), kText);
            item->setData(0, kNodeRole, Ptr(node));
            return item;
        // The document type gets no node role, so it is never populated; its ids are created at
        // once, and an empty id gets no item.
        case DOMNode::DOCUMENT_TYPE_NODE: {
            auto* type = static_cast<DOMDocumentType*>(node);
            item = AddItem(parent, Str(type->getName()), kDocType);
            const QString pub = Str(type->getPublicId()), sys = Str(type->getSystemId());
            if (!pub.isEmpty()) AddItem(item, pub, kPublicId);
            if (!sys.isEmpty()) AddItem(item, sys, kSystemId);
            return item;
        }
        default:
            // The caller counts only items made, so skipped node types do not use up a batch.
            return nullptr;  // comments, CDATA, processing instructions and entities are not shown
    }
    item->setData(0, kNodeRole, Ptr(node));
    if (HasLazyChildren(node)) item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

void XmlTree::Populate(QTreeWidgetItem* item) {
    DOMNode* node = NodeOf(item);
    // The populated flag keeps a second expansion from adding the children again.
    if (!node || IsMoreItem(item) || item->data(0, kPopulatedRole).toBool()) return;
    // Only the document and elements create children (an attribute shows its value itself).
    if (node->getNodeType() != DOMNode::DOCUMENT_NODE &&
        node->getNodeType() != DOMNode::ELEMENT_NODE)
        return;
    item->setData(0, kPopulatedRole, true);
    // After population the arrow follows the real children, so an element whose children were all
    // filtered out loses it.
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    AddChildren(item, node, 0, node->getFirstChild());
}

// Attributes come first, then child nodes, with at most kBatch items made per call; nodes the
// filter rejects and node types without items are passed over without counting. Both loops advance
// past the last item made before they stop, so attribute and child already name where the next
// batch begins.
void XmlTree::AddChildren(QTreeWidgetItem* parent, DOMNode* node, int attribute, DOMNode* child) {
    DOMNamedNodeMap* attrs = node->getAttributes();
    const int attrCount = attrs ? static_cast<int>(attrs->getLength()) : 0;
    int made = 0;
    for (; attribute < attrCount && made < kBatch; ++attribute) {
        DOMNode* attr = attrs->item(static_cast<XMLSize_t>(attribute));
        if (shown_ && !shown_(attr)) continue;
        AddNodeItem(attr, parent);
        ++made;
    }
    for (; child && made < kBatch; child = child->getNextSibling())
        if ((!shown_ || shown_(child)) && AddNodeItem(child, parent)) ++made;
    // The nodes left over are not checked, so a "more" item may turn out to add nothing when
    // shown.
    if (attribute < attrCount || child) {
        QTreeWidgetItem* more = AddItem(parent, QStringLiteral("さらに表示..."), kText);
        more->setIcon(0, QIcon());
        more->setData(0, Qt::UserRole, kMoreImage);
        // The "more" item carries its parent's node plus the next attribute index and next child,
        // everything AddChildren needs to go on; NodeOfItem still gives nullptr for it.
        more->setData(0, kNodeRole, Ptr(node));
        more->setData(0, kNextAttrRole, attribute);
        more->setData(0, kNextChildRole, Ptr(child));
        more->setToolTip(0, QStringLiteral("ダブルクリックで次の %1 個を表示します").arg(kBatch));
    }
}

bool XmlTree::IsMoreItem(const QTreeWidgetItem* item) {
    return item && item->data(0, Qt::UserRole).toInt() == kMoreImage;
}

void XmlTree::ShowMore(QTreeWidgetItem* more) {
    QTreeWidgetItem* parent = more->parent();
    if (!IsMoreItem(more) || !parent) return;
    // The resume point is read before the item is deleted; the next batch is then appended where
    // the item was, as the parent's last children.
    DOMNode* node = NodeOf(more);
    const int attribute = more->data(0, kNextAttrRole).toInt();
    DOMNode* child = NodeOf(more, kNextChildRole);
    delete more;
    setUpdatesEnabled(false);
    AddChildren(parent, node, attribute, child);
    setUpdatesEnabled(true);
}

// Collapsing needs no items; expanding first populates every created item down to the leaves,
// first batches only, since "more" items are not followed, then opens them all.
void XmlTree::SetExpandedAll(bool expanded) {
    if (!expanded) {
        collapseAll();
        return;
    }
    setUpdatesEnabled(false);
    std::vector<QTreeWidgetItem*> next;
    for (int i = 0; i < topLevelItemCount(); ++i) next.push_back(topLevelItem(i));
    while (!next.empty()) {
        QTreeWidgetItem* item = next.back();
        next.pop_back();
        Populate(item);
        for (int i = 0; i < item->childCount(); ++i) next.push_back(item->child(i));
    }
    expandAll();
    setUpdatesEnabled(true);
}

// ---- pane

XmlDock::XmlDock(QWidget* parent) : QDockWidget(Str(kStrXmlOutputCaption), parent) {
    setObjectName(QStringLiteral("xmlPane"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    toolbar_ = new QToolBar(body);
    toolbar_->setIconSize(QSize(16, 16));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    tree_ = new XmlTree(body);
    // The command id is stored in the action's data, and each action's slot is one of the lambdas
    // below.
    auto add = [this](int id, const QString& tip, QStyle::StandardPixmap icon, auto fn) {
        QAction* a = toolbar_->addAction(style()->standardIcon(icon), tip);
        a->setData(id);
        a->setToolTip(tip);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    add(ID_XML_EXPAND_ALL, QStringLiteral("すべて展開"), QStyle::SP_ArrowDown,
        [this] { tree_->SetExpandedAll(true); });
    add(ID_XML_COLLAPSE_ALL, QStringLiteral("すべて折りたたむ"), QStyle::SP_ArrowUp,
        [this] { tree_->SetExpandedAll(false); });
    toolbar_->addSeparator();
    copy_ = add(ID_XML_COPY, QStringLiteral("XMLをコピー"), QStyle::SP_FileDialogContentsView,
                [this] { CopyXml(); });
    save_ = add(ID_XML_SAVE, QStringLiteral("XMLを保存..."), QStyle::SP_DialogSaveButton,
                [this] { SaveXml(); });
    // Called after copy_ and save_ exist, since it enables or disables them.
    SetShowsXml(false);
    layout->addWidget(toolbar_);
    layout->addWidget(tree_);
    setWidget(body);
    setFocusProxy(tree_);
    listener_ = document::ScopedListener(this);
}

void XmlDock::OnNotify(const document::Notification& n) {
    // A new or loaded document disables copying and saving but leaves the pane where it is.
    if (n.Is(document::NotifyKind::kNew) || n.Is(document::NotifyKind::kLoaded)) SetShowsXml(false);
    if (!n.Is(document::NotifyKind::kXml)) return;
    // The records before a failure are no converter output: nothing to copy or save.
    SetShowsXml(n.Xml() != nullptr && !(n.Stop() && n.Stop()->failed));
    // A result comes to the front; a pane the user closed stays closed while live results
    // come (showResult says whether this one is a full run's).
    if (!closedByUser_ || !showResult || showResult()) {
        closedByUser_ = false;
        show();
        raise();
    }
}

void XmlDock::SetShowsXml(bool shows) {
    shows_ = shows;
    copy_->setEnabled(shows);
    save_->setEnabled(shows);
}

void XmlDock::focusInEvent(QFocusEvent*) { tree_->setFocus(); }

void XmlDock::closeEvent(QCloseEvent* e) {
    // Only a close the user makes passes through here, which is how OnNotify tells it apart from a
    // hidden pane.
    closedByUser_ = true;
    QDockWidget::closeEvent(e);
}

bool XmlDock::Serialised() {
    if (!shows_ || !xmlBytes) return false;
    // Empty bytes mean the document could not be serialised; the failure is reported with the
    // refusal text when one is available.
    if (!xmlBytes().empty()) return true;
    if (reportError) reportError(kStrXmlFailed, refusal ? refusal() : QString());
    return false;
}

bool XmlDock::CopyXml() {
    if (!Serialised() || !xmlText) return false;
    QApplication::clipboard()->setText(xmlText());
    return true;
}

bool XmlDock::SaveXml() {
    if (!Serialised() || !askSavePath) return false;
    const QString path = askSavePath();
    // An empty path means the user cancelled: nothing is written and nothing is reported.
    if (path.isEmpty()) return false;
    // A non-zero result is an errno value, turned into the system's message by strerror.
    if (const int error = korvel::WriteFileAtomically(path.toStdU16String().c_str(), xmlBytes())) {
        // The reason as the system gives it: a read-only file, a directory, a full disk.
        if (reportError)
            reportError(kStrSaveFailed,
                        path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    return true;
}

}  // namespace gorva

/*
 * Fills the properties pane: one grid for a node's record, one for a link's, and the pane that
 * shows one of them under a toolbar. Each grid builds its rows once in its constructor, with the
 * initial values taken from a default record, and hides them until a selection resolves. A
 * selection notice makes a grid remember a (parser, item) pair and call Refresh, which resolves
 * the pair again and writes the record into the rows. A committed row reaches the derived Commit,
 * which goes through CommitRow (or CommitPriority for a link's priority) to write one undo entry
 * and announce it. The pane only decides which grid is visible and passes the toolbar's actions to
 * both.
 */
#include "app/panes/properties_pane.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/strings.h"
#include "model/graph.h"
#include "project/link_place.h"

namespace gorva {

namespace {

using document::LinkProperty;
using document::NodeProperty;

// The ranges of the integer rows. Y takes a tenth of the X range; both lie well inside int32,
// so no typed or stepped value can overflow a field.
constexpr int kXLimit = 10000000;
constexpr int kYLimit = 1000000;
// Line widths are offered from 0 to this limit; the width row clamps typed and stepped values to
// that range.
constexpr int kWidthLimit = 1000;

// The grids' texts, from the string table.
const QString kNodeGroup = Str(kStrPropNodeGroup);
const QString kNodeX = Str(kStrPropNodeX);
const QString kNodeXDesc = Str(kStrPropNodeXDesc);
const QString kNodeY = Str(kStrPropNodeY);
const QString kNodeYDesc = Str(kStrPropNodeYDesc);
const QString kCommandGroup = Str(kStrPropCommandGroup);
const QString kCommand = Str(kStrPropCommand);
const QString kCommandDesc = Str(kStrPropCommandDesc);
const QString kTagName = Str(kStrPropTagName);
const QString kTagNameDesc = Str(kStrPropTagNameDesc);
const QString kAttrName = Str(kStrPropAttrName);
const QString kAttrNameDesc = Str(kStrPropAttrNameDesc);
const QString kAttrValue = Str(kStrPropAttrValue);
const QString kAttrValueDesc = Str(kStrPropAttrValueDesc);
const QString kTextAttrName = Str(kStrPropTextAttrName);
const QString kTextAttrNameDesc = Str(kStrPropTextAttrNameDesc);
const QString kLinkGroup = Str(kStrPropLinkGroup);
const QString kLinkX = Str(kStrPropLinkX);
const QString kLinkXDesc = Str(kStrPropLinkXDesc);
const QString kLinkY = Str(kStrPropLinkY);
const QString kLinkYDesc = Str(kStrPropLinkYDesc);
const QString kPriority = Str(kStrPropPriority);
const QString kPriorityDesc = Str(kStrPropPriorityDesc);
const QString kStyle = Str(kStrPropStyle);
const QString kStyleDesc = Str(kStrPropStyleDesc);
const QString kWidth = Str(kStrPropWidth);
const QString kWidthDesc = Str(kStrPropWidthDesc);
const QString kAlign = Str(kStrPropAlign);
const QString kAlignDesc = Str(kStrPropAlignDesc);
const QString kConditionGroup = Str(kStrPropConditionGroup);
const QString kCondition = Str(kStrPropCondition);
const QString kConditionDesc = Str(kStrPropConditionDesc);
const QString kRegex = Str(kStrPropRegex);
const QString kRegexDesc = Str(kStrPropRegexDesc);
const QString kParserName = Str(kStrPropParserName);
const QString kParserNameDesc = Str(kStrPropParserNameDesc);
const QString kTextAction = Str(kStrPropTextAction);
const QString kTextActionDesc = Str(kStrPropTextActionDesc);

// Option lists; a list value is the option at the field's value.
const QStringList kStyles = {Str(kStrPropStyles0), Str(kStrPropStyles1)};
const QStringList kAligns = {Str(kStrPropAligns0), Str(kStrPropAligns1), Str(kStrPropAligns2)};
// The first condition text comes from the document's own table, so the grid and the document name
// the empty condition alike.
const QStringList kConditions = {Str(document::kStrConditionNone), Str(kStrPropConditions1),
                                 Str(kStrPropConditions2)};
const QStringList kTextActions = {Str(kStrPropTextActions0), Str(kStrPropTextActions1),
                                  Str(kStrPropTextActions2)};

// The text of option `value`, or the number itself for a value no option names (a damaged
// record): shown, never offered.
QString OptionText(const QStringList& options, int32_t value) {
    // For example, an align of 1 shows the second align text, while an align of 7 or -1 shows "7"
    // or "-1".
    return value >= 0 && value < options.size() ? options[value] : QString::number(value);
}

// The field takes the index of the chosen text; a text outside the list keeps the field.
void TakeOption(const QStringList& options, const QString& text, int32_t& field) {
    // The match must be exact. A damaged value shown as "7" and committed unchanged is not found,
    // so the field keeps 7 and CommitRow sees no change and records no step.
    const qsizetype i = options.indexOf(text);
    if (i >= 0) field = int32_t(i);
}

// The toolbar's pictures, drawn here so they follow no theme: a group opened over its rows,
// and "A" over "Z" beside a downward arrow.
QIcon ExpandAllIcon() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const QColor ink(0x30, 0x30, 0x30);
    p.setPen(ink);
    p.setBrush(Qt::white);
    p.drawRect(1, 1, 6, 6);
    p.drawLine(2, 4, 6, 4);  // "−": the group is open
    p.drawLine(4, 8, 4, 13);
    p.drawLine(4, 10, 8, 10);
    p.drawLine(4, 13, 8, 13);
    p.fillRect(9, 9, 6, 3, QColor(0x3a, 0x6e, 0xc8));
    p.fillRect(9, 12, 6, 3, QColor(0x3a, 0x6e, 0xc8));
    return QIcon(pm);
}

QIcon OrderIcon() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // Antialiasing stays off so that the one-pixel strokes land on whole pixels of the 16×16
    // picture.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor ink(0x30, 0x30, 0x30);
    p.setPen(ink);
    // "A": two legs and a bar; "Z": top, diagonal, bottom.
    p.drawLine(1, 7, 3, 1);
    p.drawLine(3, 1, 5, 7);
    p.drawLine(2, 5, 4, 5);
    p.drawLine(1, 9, 5, 9);
    p.drawLine(5, 9, 1, 15);
    p.drawLine(1, 15, 5, 15);
    // The arrow: a shaft and a head.
    p.drawLine(11, 1, 11, 13);
    QPainterPath head;
    head.moveTo(8, 11);
    head.lineTo(14, 11);
    head.lineTo(11, 15);
    head.closeSubpath();
    p.fillPath(head, ink);
    return QIcon(pm);
}

}  // namespace

// --- shared grid --------------------------------------------------------------------------

ItemPropertyGrid::ItemPropertyGrid(QWidget* parent) : PropertyGrid(parent) {
    // The lambda calls the virtual Commit only when a row is committed, long after construction,
    // so the derived grid's override is the one that runs.
    connect(this, &PropertyGrid::rowCommitted, this, [this](int row) { Commit(row); });
    listener_ = document::ScopedListener(this);
}

void ItemPropertyGrid::OnNotify(const document::Notification& n) {
    // Both grids take every selection pair, node or link. Which grid is visible is up to the pane,
    // and a grid whose record type does not match resolves nothing.
    if (const document::SelectionChange* sel = n.Selection()) {
        parser_ = sel->parser;
        item_ = sel->item;
        Refresh();
        return;
    }
    switch (n.Kind()) {
        // Undo and redo may have rewritten any record, whichever parser they touched, so the grid
        // always reloads.
        case document::NotifyKind::kUndo:
        case document::NotifyKind::kRedo:
        // The shown item may have left the project (deleted or cut on a canvas, its parser or
        // group deleted in the tree): then the grid shows no rows and takes no edits.
        case document::NotifyKind::kItemsDeleted:
        case document::NotifyKind::kItemRemoved:
            Refresh();
            return;
        case document::NotifyKind::kNew:
        case document::NotifyKind::kLoaded:
            // Identities are addresses: once the project is replaced, a remembered one could
            // name an unrelated new item, so it is forgotten.
            parser_ = item_ = 0;
            Refresh();
            return;
        default:
            break;
    }
    // Any other kind reloads the grid only when it is one this grid follows and its subject is the
    // shown parser. Its own kProperty announcement is not followed, since the rows already hold
    // what was just committed.
    if (!Follows(n.Kind())) return;
    const document::ItemRef parser = n.Subject();
    if (parser && parser->Identity() == parser_) Refresh();
}

document::ParserItemRef ItemPropertyGrid::Resolve() const {
    // A zero in either id means nothing is shown, and the document is not asked.
    if (!parser_ || !item_) return {};
    return document::GetDocument()->FindParserItem(parser_, item_);
}

korvel::IUndoList* ItemPropertyGrid::BeginEdit() const {
    // Each call opens a new undo entry, so callers call it only once they know they will change
    // something.
    return document::GetDocument()->BeginUndo();
}

void ItemPropertyGrid::Announce(document::NotifyKind kind) const {
    document::DocumentRef doc = document::GetDocument();
    document::Post(*doc, kind, doc->FindItem(parser_));
}

void ItemPropertyGrid::ShowGroups(bool shown) {
    // Hiding every group is how an unresolved item shows no rows; showing them is the last step of
    // ShowRows.
    for (int g = 0; g < GroupCount(); ++g) SetGroupVisible(g, shown);
}

// --- node grid ----------------------------------------------------------------------------

const QStringList& NodePropertyGrid::CommandNames() {
    // Built on first use. A name's index in kNodeCommands is the command value that OptionText and
    // TakeOption read and store, so that table's order is the value mapping.
    static const QStringList names = [] {
        QStringList out;
        for (const document::NodeCommandInfo& c : document::kNodeCommands)
            out << QString::fromStdU16String(c.name);
        return out;
    }();
    return names;
}

namespace {

// What the command row offers: the commands a node can become, in menu order (Start and End
// are never offered: no node can become one).
QStringList OfferedCommands() {
    // Only a subset is offered, but a chosen text is mapped back through the full CommandNames
    // list, so its value still matches kNodeCommands.
    QStringList out;
    for (const document::NodeCommandInfo* c : document::MenuCommands())
        out << QString::fromStdU16String(c->name);
    return out;
}

// Each argument row, the argument it edits and its field.
struct ArgumentRow {
    // The grid row, the argument bit tested against a command's argument mask, and the record
    // field the row edits, as a member pointer so that Refresh and Commit share one loop.
    int row;
    document::NodeArgument argument;
    korvel::string NodeProperty::*field;
};
constexpr ArgumentRow kArgumentRows[] = {
    {NodePropertyGrid::kRowTagName, document::kArgTagName, &NodeProperty::tagName},
    {NodePropertyGrid::kRowAttrName, document::kArgAttrName, &NodeProperty::attrName},
    {NodePropertyGrid::kRowAttrValue, document::kArgAttrValue, &NodeProperty::attrValue},
    {NodePropertyGrid::kRowTextAttrName, document::kArgTextAttrName, &NodeProperty::textAttrName},
};

const ArgumentRow* FindArgumentRow(int row) {
    // Null for the position and command rows, which Commit handles on its own.
    for (const ArgumentRow& a : kArgumentRows)
        if (a.row == row) return &a;
    return nullptr;
}

}  // namespace

NodePropertyGrid::NodePropertyGrid(QWidget* parent) : ItemPropertyGrid(parent) {
    setObjectName(QStringLiteral("nodePropertyGrid"));
    // The default record supplies the rows' first values, so the rows hold sensible values before
    // any selection.
    const NodeProperty d;
    const int node = AddGroup(kNodeGroup);
    const int command = AddGroup(kCommandGroup);
    AddIntegerRow(node, kNodeX, kNodeXDesc, -kXLimit, kXLimit, d.x);
    AddIntegerRow(node, kNodeY, kNodeYDesc, -kYLimit, kYLimit, d.y);
    // The default command must be a valid index of CommandNames, or this lookup reads past the
    // list.
    AddListRow(command, kCommand, kCommandDesc, OfferedCommands(), CommandNames()[d.command]);
    AddTextRow(command, kTagName, kTagNameDesc);
    AddTextRow(command, kAttrName, kAttrNameDesc);
    AddTextRow(command, kAttrValue, kAttrValueDesc);
    AddTextRow(command, kTextAttrName, kTextAttrNameDesc);
    ShowGroups(false);
}

void NodePropertyGrid::Refresh() {
    // Resolved again on every refresh, so a node deleted since its selection leaves the rows
    // hidden.
    const document::ParserNodeRef node = Resolve();
    if (!node) {
        ShowGroups(false);
        return;
    }
    const NodeProperty p = node->GetProperty();
    SetInteger(kRowX, p.x);
    SetInteger(kRowY, p.y);
    // A command value outside the table shows as its number.
    SetText(kRowCommand, OptionText(CommandNames(), p.command));
    for (const ArgumentRow& a : kArgumentRows)
        SetText(a.row, QString::fromStdU16String(p.*a.field));
    // Start and End are shown but locked, because they are not among the offered commands and no
    // other command may replace them.
    SetRowEnabled(kRowCommand, p.command != document::kCmdStart && p.command != document::kCmdEnd);
    ShowRows(p);
}

void NodePropertyGrid::ShowRows(const NodeProperty& p) {
    // An unknown command gives an empty mask, so every argument row hides and only position and
    // command remain.
    const document::NodeCommandInfo* c = document::FindNodeCommand(p.command);
    const uint32_t shown = c ? c->arguments : 0;
    for (const ArgumentRow& a : kArgumentRows) SetRowVisible(a.row, (shown & a.argument) != 0);
    ShowGroups(true);
}

void NodePropertyGrid::Commit(int row) {
    // The assert keeps CommitRow's handling of position rows on this grid's X and Y; reordering
    // the enum stops the build instead of writing the wrong field.
    static_assert(kRowX == kPositionRowX && kRowY == kPositionRowY);
    const auto committed = CommitRow<document::ParserNodeRef>(row, [&](NodeProperty& p) {
        // Argument text is taken as typed, including empty; text equal to the stored value
        // produces no undo step.
        if (const ArgumentRow* a = FindArgumentRow(row)) {
            p.*a->field = Text(row).toStdU16String();
            return true;
        }
        switch (row) {
            case kRowCommand:
                TakeOption(CommandNames(), Text(row), p.command);
                return true;
            default:
                return false;
        }
    });
    // A new command changes which argument rows apply, and kProperty does not reload this grid, so
    // the rows are shown again from the committed record.
    if (committed) ShowRows(*committed);
}

// --- link grid ----------------------------------------------------------------------------

LinkPropertyGrid::LinkPropertyGrid(QWidget* parent) : ItemPropertyGrid(parent) {
    setObjectName(QStringLiteral("linkPropertyGrid"));
    const LinkProperty d;
    const int link = AddGroup(kLinkGroup);
    const int condition = AddGroup(kConditionGroup);
    AddIntegerRow(link, kLinkX, kLinkXDesc, -kXLimit, kXLimit, d.x);
    AddIntegerRow(link, kLinkY, kLinkYDesc, -kYLimit, kYLimit, d.y);
    // Priority options start empty; Refresh fills them from the link's place among its source's
    // outputs.
    AddListRow(link, kPriority, kPriorityDesc, {}, QStringLiteral("1"));
    AddListRow(link, kStyle, kStyleDesc, kStyles, kStyles[d.style]);
    AddIntegerRow(link, kWidth, kWidthDesc, 0, kWidthLimit, d.width);
    AddListRow(link, kAlign, kAlignDesc, kAligns, kAligns[d.align]);
    AddListRow(condition, kCondition, kConditionDesc, kConditions, kConditions[d.condition]);
    AddTextRow(condition, kRegex, kRegexDesc);
    AddListRow(condition, kTextAction, kTextActionDesc, kTextActions, kTextActions[d.textAction]);
    // The parser name can be typed or chosen from the project's parsers, which Refresh supplies.
    AddTextOrListRow(condition, kParserName, kParserNameDesc);
    ShowGroups(false);
}

namespace {}  // namespace

void LinkPropertyGrid::Refresh() {
    const document::ParserLinkRef link = Resolve();
    if (!link) {
        ShowGroups(false);
        return;
    }
    const LinkProperty p = link->GetProperty();
    SetInteger(kRowX, p.x);
    SetInteger(kRowY, p.y);
    // For example, the second of three outputs gives the options "1", "2" and "3" and shows "2".
    const document::LinkPlace place = document::PlaceOfLink(korvel::GraphLinkRef(link));
    QStringList priorities;
    for (int i = 1; i <= place.count; ++i) priorities << QString::number(i);
    SetOptions(kRowPriority, priorities);
    SetText(kRowPriority, QString::number(place.index + 1));
    SetText(kRowStyle, OptionText(kStyles, p.style));
    SetInteger(kRowWidth, p.width);
    SetText(kRowAlign, OptionText(kAligns, p.align));
    SetText(kRowCondition, OptionText(kConditions, p.condition));
    SetText(kRowRegex, QString::fromStdU16String(p.regex));
    SetText(kRowTextAction, OptionText(kTextActions, p.textAction));
    SetText(kRowParserName, QString::fromStdU16String(p.parserName));
    // The names a call can take: every parser of the project, in tree order.
    QStringList names;
    // Groups convert to an empty parser reference and are skipped. The contains check keeps one
    // entry when two parsers share a name, at the first one's place.
    document::FindInTree(document::GetDocument()->GetRoot(), [&](treedata::TreeNodeRef& n) {
        if (const document::ParserDocRef parser = n)
            if (!names.contains(QString::fromStdU16String(parser->GetName())))
                names << QString::fromStdU16String(parser->GetName());
        return false;
    });
    // Rebuilt on every refresh, so parsers added or renamed since then are offered.
    SetOptions(kRowParserName, names);
    ShowRows(p);
}

void LinkPropertyGrid::ShowRows(const LinkProperty& p) {
    // The regex and text action rows apply only to a regex condition, and the parser name only to
    // a parser condition; the other conditions hide all three.
    SetRowVisible(kRowRegex, p.condition == document::kCondRegex);
    SetRowVisible(kRowTextAction, p.condition == document::kCondRegex);
    SetRowVisible(kRowParserName, p.condition == document::kCondParser);
    ShowGroups(true);
}

void LinkPropertyGrid::Commit(int row) {
    if (row == kRowPriority) {
        // Priority is the link's place among its siblings, not a field of its record, so it
        // bypasses CommitRow. toInt gives 0 for text that is not a number, which CommitPriority
        // refuses.
        CommitPriority(Text(row).toInt());
        return;
    }
    static_assert(kRowX == kPositionRowX && kRowY == kPositionRowY);
    const auto committed = CommitRow<document::ParserLinkRef>(row, [&](LinkProperty& p) {
        switch (row) {
            case kRowStyle:
                TakeOption(kStyles, Text(row), p.style);
                return true;
            case kRowWidth:
                // Integer returns the row's value, already held between 0 and kWidthLimit by the
                // row.
                p.width = Integer(row);
                return true;
            case kRowAlign:
                TakeOption(kAligns, Text(row), p.align);
                return true;
            case kRowCondition:
                TakeOption(kConditions, Text(row), p.condition);
                return true;
            case kRowRegex:
                p.regex = Text(row).toStdU16String();
                return true;
            case kRowTextAction:
                TakeOption(kTextActions, Text(row), p.textAction);
                return true;
            case kRowParserName:
                p.parserName = Text(row).toStdU16String();
                return true;
            default:
                return false;
        }
    });
    // Changing the condition changes which condition rows show.
    if (committed) ShowRows(*committed);
}

bool LinkPropertyGrid::CommitPriority(int n) {
    const document::ParserLinkRef link = Resolve();
    if (!link) return false;
    const korvel::GraphLinkRef asLink = link;
    const document::LinkPlace place = document::PlaceOfLink(asLink);
    // Checked before the edit begins: a refused move must not leave an empty undo step.
    if (place.index < 0 || n < 1 || n > place.count || n - 1 == place.index) return false;
    document::MoveLinkTo(asLink, n - 1, BeginEdit());
    Announce(document::NotifyKind::kLinkAttached);  // this grid reloads from it
    return true;
}

// --- pane ---------------------------------------------------------------------------------

PropertiesPane::PropertiesPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("propertiesWnd"));
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("propertiesToolBar"));
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    // The toolbar is icon only, so the action texts below appear only as tooltips.
    toolBar_->setContextMenuPolicy(Qt::PreventContextMenu);  // locked: not customisable
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar_->setStyleSheet(QStringLiteral("QToolBar { border: 0px; }"));
    expandAll_ = toolBar_->addAction(ExpandAllIcon(), QStringLiteral("すべて展開"));
    order_ = toolBar_->addAction(OrderIcon(), QStringLiteral("項目別/アルファベット順"));
    connect(expandAll_, &QAction::triggered, this, [this] { ExpandAll(); });
    connect(order_, &QAction::triggered, this, [this] { ToggleOrder(); });

    // Both grids are laid out with equal stretch; since only one is visible at a time, that one
    // fills the pane.
    nodeGrid_ = new NodePropertyGrid(this);
    linkGrid_ = new LinkPropertyGrid(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar_);
    layout->addWidget(nodeGrid_, 1);
    layout->addWidget(linkGrid_, 1);
    // The node grid is the one on show until a link is selected.
    ShowGrid(nodeGrid_, linkGrid_);
    listener_ = document::ScopedListener(this);
}

void PropertiesPane::OnNotify(const document::Notification& n) {
    // Only selections change which grid is on show; every other notice is left to the grids.
    const document::SelectionChange* sel = n.Selection();
    if (!sel) return;
    const korvel::object& subject = n.Subject();
    // An empty selection keeps the grid on show; that grid then resolves nothing and shows
    // no rows.
    if (document::ParserNodeRef node = subject) {
        item_ = sel->item;
        ShowGrid(nodeGrid_, linkGrid_);
    } else if (document::ParserLinkRef link = subject) {
        item_ = sel->item;
        ShowGrid(linkGrid_, nodeGrid_);
    } else {
        item_ = 0;
    }
}

void PropertiesPane::ShowGrid(PropertyGrid* shown, PropertyGrid* hidden) {
    // Checked before hiding, because hiding the grid moves the focus away from it; the focus then
    // follows to the grid that takes its place.
    const bool hadFocus = hidden->isAncestorOf(QApplication::focusWidget());
    hidden->hide();
    shown->show();
    // Focusing the pane from outside lands on whichever grid is visible.
    setFocusProxy(shown);
    if (hadFocus) shown->setFocus();
}

void PropertiesPane::ExpandAll() {
    // Both grids follow each toolbar action, so the hidden one already matches when it is shown.
    nodeGrid_->ExpandAll();
    linkGrid_->ExpandAll();
}

void PropertiesPane::ToggleOrder() {
    nodeGrid_->ToggleOrder();
    linkGrid_->ToggleOrder();
}

}  // namespace gorva

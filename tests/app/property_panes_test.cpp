// The properties pane and its two grids, driven with real mouse and key events: what each
// selection shows, how every committed value becomes exactly one undo step of the project,
// and how the grids follow the announcements of the canvas, undo and redo.
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "../project/project_fixture.h"
#include "app/commands.h"
#include "app/main_window.h"
#include "app/panes/properties_pane.h"
#include "app/prompt.h"
#include "base/mem_stream.h"
#include "project/notify.h"
#include "tests/app/qt_test_main.h"

using namespace gorva;
using namespace gorva_test;
using document::ICallback;
using document::ItemId;

namespace {

DocumentRef Doc() { return document::GetDocument(); }

QByteArray Bytes() {
    const std::vector<unsigned char> bytes = gorva_test::ProjectBytes(*Doc());
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

ItemId IdOf(const ParserDocRef& parser) { return document::ItemRef(parser)->Identity(); }

// Announces a selection as the canvas does: the parser and its first selected item.
void Select(const ParserDocRef& parser, const ParserItemRef& item) {
    document::SelectionChange param;
    param.parser = IdOf(parser);
    param.item = item ? item->Identity() : 0;
    korvel::object subject;
    if (item) subject = item;
    document::PostSelection(*Doc(), subject, param);
}

void UndoAndAnnounce() {
    QVERIFY(Doc()->Undo());
    document::Post(*Doc(), document::NotifyKind::kUndo);
}

void RedoAndAnnounce() {
    QVERIFY(Doc()->Redo());
    document::Post(*Doc(), document::NotifyKind::kRedo);
}

// Undoes everything; answers how many steps there were.
int UndoSteps() {
    int n = 0;
    while (Doc()->CanUndo() && Doc()->Undo()) ++n;
    return n;
}

// Counts the announcements of each kind, and the parser items they were about.
class Recorder : public ICallback {
public:
    Recorder() : listener_(this) {}
    void OnNotify(const document::Notification& n) override {
        ++count[n.Kind()];
        if (document::ItemRef item = n.Subject()) subjects[n.Kind()] = item->Identity();
    }
    std::map<document::NotifyKind, int> count;
    std::map<document::NotifyKind, ItemId> subjects;

private:
    document::ScopedListener listener_;
};

bool AnyEntryShown(QTreeWidget* tree) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* top = tree->topLevelItem(i);
        if (top->isHidden()) continue;
        if (top->childCount() == 0) return true;  // a row (alphabetical order)
        for (int c = 0; c < top->childCount(); ++c)
            if (!top->child(c)->isHidden()) return true;
    }
    return false;
}

}  // namespace

class PropertyPanesTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PropertiesPane> pane_;
    ParserDocRef parser_;

    NodePropertyGrid* NodeGrid() { return pane_->NodeGrid(); }
    LinkPropertyGrid* LinkGrid() { return pane_->LinkGrid(); }

    // Clicks the value cell of a row; answers the editor that opened.
    QWidget* OpenValue(PropertyGrid* grid, int row) {
        const QRect r = grid->ValueRect(row);
        if (!r.isValid()) return nullptr;
        QTest::mouseClick(grid->Tree()->viewport(), Qt::LeftButton, {}, r.center());
        return grid->OpenEditor(row);
    }

    // Replaces the value of a row by typing, then Enter.
    bool Type(PropertyGrid* grid, int row, const QString& text) {
        QWidget* editor = OpenValue(grid, row);
        if (!editor) return false;
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();  // the view commits and closes on a queued call
        return grid->OpenEditor(row) == nullptr;
    }

    // Chooses an option: the click on the value opens the list at once, arrows move, Enter
    // picks.
    bool Choose(PropertyGrid* grid, int row, const QString& option) {
        auto* combo = qobject_cast<QComboBox*>(OpenValue(grid, row));
        if (!combo) return false;
        const int target = combo->findText(option);
        if (target < 0) return false;
        // A text with suggestions takes typing first; F4 opens its list.
        if (combo->isEditable()) QTest::keyClick(combo, Qt::Key_F4);
        if (!combo->view()->isVisible()) return false;
        int at = combo->view()->currentIndex().row();
        for (; at < target; ++at) QTest::keyClick(combo->view(), Qt::Key_Down);
        for (; at > target; --at) QTest::keyClick(combo->view(), Qt::Key_Up);
        QTest::keyClick(combo->view(), Qt::Key_Return);
        if (combo->view()->isVisible()) return false;
        QTest::keyClick(combo, Qt::Key_Return);  // leaves the cell
        QCoreApplication::processEvents();
        return grid->OpenEditor(row) == nullptr;
    }

    // A node with every argument filled, selected.
    ParserNodeRef SelectNode(int32_t command, int32_t x = 10, int32_t y = 20) {
        ParserNodeRef n = AddNode(parser_, command, x, y);
        NodeProperty p = n->GetProperty();
        p.tagName = u"t0";
        p.attrName = u"a0";
        p.attrValue = u"v0";
        p.textAttrName = u"x0";
        n->SetProperty(p, nullptr);
        Select(parser_, n);
        return n;
    }

    // A link from Start to End with the given condition and every field filled, selected.
    ParserLinkRef SelectLink(int32_t condition, int32_t width = 5) {
        LinkProperty p;
        p.condition = condition;
        p.regex = u"r0";
        p.parserName = u"p0";
        p.width = width;
        p.align = 1;
        ParserLinkRef l = Connect(NodeOf(parser_, 0), NodeOf(parser_, 1), p);
        Select(parser_, l);
        return l;
    }

private slots:
    void init() {
        Doc()->New();
        parser_ = NewParser(Doc()->GetRoot(), u"Main");
        pane_ = std::make_unique<PropertiesPane>();
        pane_->resize(360, 560);
        pane_->show();
        pane_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(pane_.get()));
    }
    void cleanup() {
        pane_.reset();
        parser_ = ParserDocRef();
        Doc()->New();
    }

    // An item that leaves the project takes its rows with it: deleted on the canvas, its
    // creation undone, its parser deleted in the tree. Typing afterwards records nothing.
    void aGoneItemClearsTheGridAndTakesNoEdit() {
        ParserNodeRef n = SelectNode(kCmdPushTag);
        QVERIFY(AnyEntryShown(NodeGrid()->Tree()));
        auto* description = NodeGrid()->findChild<QLabel*>(QStringLiteral("propertyDescription"));
        QVERIFY(description);
        const QRect tag = NodeGrid()->ValueRect(NodePropertyGrid::kRowTagName);
        QTest::mouseClick(NodeGrid()->Tree()->viewport(), Qt::LeftButton, {},
                          QPoint(4, tag.center().y()));
        QVERIFY(description->text().contains(NodeGrid()->RowLabel(NodePropertyGrid::kRowTagName)));
        korvel::GraphNodeRef(n)->Remove(Doc()->BeginUndo());
        document::Post(*Doc(), document::NotifyKind::kItemsDeleted, parser_);
        QVERIFY(!AnyEntryShown(NodeGrid()->Tree()));
        QVERIFY(description->text().isEmpty());  // no row is shown, so none is described
        QVERIFY(!Type(NodeGrid(), NodePropertyGrid::kRowTagName, QStringLiteral("lost")));
        QCOMPARE(UndoSteps(), 1);  // the deletion alone

        ParserLinkRef l = Connect(NodeOf(parser_, 0), NodeOf(parser_, 1), {}, Doc()->BeginUndo());
        Select(parser_, l);
        QVERIFY(AnyEntryShown(LinkGrid()->Tree()));
        UndoAndAnnounce();
        QVERIFY(!AnyEntryShown(LinkGrid()->Tree()));
        QVERIFY(!Type(LinkGrid(), LinkPropertyGrid::kRowRegex, QStringLiteral("x")));
        QVERIFY(!Doc()->CanUndo());

        SelectNode(kCmdSetAttr);
        QVERIFY(AnyEntryShown(NodeGrid()->Tree()));
        treedata::TreeNodeRef(parser_)->Detach(Doc()->BeginUndo());
        document::Post(*Doc(), document::NotifyKind::kItemRemoved, parser_);
        QVERIFY(!AnyEntryShown(NodeGrid()->Tree()));
    }

    // The pane opens on the node grid with no rows, under a locked toolbar of two 16x16
    // buttons; the grids have no column header.
    void paneStartsEmptyWithItsToolbar() {
        QVERIFY(NodeGrid()->isVisible());
        QVERIFY(!LinkGrid()->isVisible());
        QVERIFY(!AnyEntryShown(NodeGrid()->Tree()));
        QVERIFY(NodeGrid()->Tree()->isHeaderHidden());
        QCOMPARE(pane_->ToolBar()->iconSize(), QSize(16, 16));
        QVERIFY(!pane_->ToolBar()->isMovable());
        for (QAction* a : {pane_->ExpandAllAction(), pane_->OrderAction()}) {
            QVERIFY(a->isEnabled());
            QVERIFY(!a->icon().isNull());
            QVERIFY(!a->toolTip().isEmpty());
        }
    }

    // Every command of the table shows its name and the rows of its own arguments; Start and End
    // lock the command row. (The comment box's text is edited on the canvas: no row.)
    void argumentRowsFollowTheCommand_data() {
        QTest::addColumn<int>("command");
        for (const document::NodeCommandInfo& c : document::kNodeCommands)
            QTest::addRow("%s", qPrintable(QString::fromStdU16String(c.name))) << int(c.command);
    }
    void argumentRowsFollowTheCommand() {
        QFETCH(int, command);
        const document::NodeCommandInfo& info = document::kNodeCommands[command];
        const auto takes = [&](document::NodeArgument a) { return (info.arguments & a) != 0; };
        SelectNode(command, 0, 7);
        NodePropertyGrid* g = NodeGrid();
        QCOMPARE(g->Text(NodePropertyGrid::kRowCommand), QString::fromStdU16String(info.name));
        QCOMPARE(g->IsRowEnabled(NodePropertyGrid::kRowCommand), command > kCmdEnd);
        QVERIFY(g->IsRowShown(NodePropertyGrid::kRowX) && g->IsRowShown(NodePropertyGrid::kRowY));
        QCOMPARE(g->IsRowShown(NodePropertyGrid::kRowTagName), takes(document::kArgTagName));
        QCOMPARE(g->IsRowShown(NodePropertyGrid::kRowAttrName), takes(document::kArgAttrName));
        QCOMPARE(g->IsRowShown(NodePropertyGrid::kRowAttrValue), takes(document::kArgAttrValue));
        QCOMPARE(g->IsRowShown(NodePropertyGrid::kRowTextAttrName),
                 takes(document::kArgTextAttrName));
        // Bold marks a value that differs from a new record's: X is 0, Y is not.
        QVERIFY(!g->RowItem(NodePropertyGrid::kRowX)->font(1).bold());
        QVERIFY(g->RowItem(NodePropertyGrid::kRowY)->font(1).bold());
        QCOMPARE(g->Text(NodePropertyGrid::kRowY), QStringLiteral("7"));
    }

    // A Start node: "Start" in a command row that no click or key opens; X and Y stay editable.
    void startNodeLocksItsCommandButNotItsPosition() {
        ParserNodeRef start = NodeOf(parser_, 0);
        Select(parser_, start);
        NodePropertyGrid* g = NodeGrid();
        QCOMPARE(g->Text(NodePropertyGrid::kRowCommand), QStringLiteral("Start"));
        QVERIFY(!OpenValue(g, NodePropertyGrid::kRowCommand));
        QVERIFY(!Doc()->CanUndo());

        QVERIFY(Type(g, NodePropertyGrid::kRowX, QStringLiteral("35")));
        QVERIFY(Type(g, NodePropertyGrid::kRowY, QStringLiteral("-4")));
        const NodeProperty p = start->GetProperty();
        QCOMPARE(p.x, 35);
        QCOMPARE(p.y, -4);
        QCOMPARE(p.command, int32_t(kCmdStart));
        QCOMPARE(UndoSteps(), 2);

        // The description area explains the row last clicked.
        const QString d = g->DescriptionArea()->text();
        QVERIFY2(d.contains(QStringLiteral("<b>Y座標</b>")), qPrintable(d));
        QVERIFY2(d.contains(QStringLiteral("ノードのY座標を指定します")), qPrintable(d));
    }

    // Every row committed through its editor is one undo step; undo and redo restore the
    // project byte for byte and the grid reloads from the record each time.
    void everyCommitIsOneUndoStep_data() {
        QTest::addColumn<bool>("link");
        QTest::addColumn<int>("setup");  // the node's command, the link's condition
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("choose");
        QTest::addColumn<QString>("input");
        using N = NodePropertyGrid;
        using L = LinkPropertyGrid;
        QTest::newRow("node X") << false << int(kCmdNone) << int(N::kRowX) << false << "-250";
        QTest::newRow("node Y") << false << int(kCmdNone) << int(N::kRowY) << false << "77";
        QTest::newRow("command") << false << int(kCmdPushTag) << int(N::kRowCommand) << true
                                 << "SetText";
        QTest::newRow("tag") << false << int(kCmdPushTag) << int(N::kRowTagName) << false << "tag";
        QTest::newRow("attr name")
            << false << int(kCmdSetAttr) << int(N::kRowAttrName) << false << "name";
        QTest::newRow("attr value")
            << false << int(kCmdSetAttr) << int(N::kRowAttrValue) << false << "v 2";
        QTest::newRow("text attr")
            << false << int(kCmdSetAttrText) << int(N::kRowTextAttrName) << false << "txt";
        QTest::newRow("link X") << true << int(kCondNone) << int(L::kRowX) << false << "300";
        QTest::newRow("link Y") << true << int(kCondNone) << int(L::kRowY) << false << "-40";
        QTest::newRow("style") << true << int(kCondNone) << int(L::kRowStyle) << true << "ひねる";
        QTest::newRow("width") << true << int(kCondNone) << int(L::kRowWidth) << false << "40";
        QTest::newRow("align") << true << int(kCondNone) << int(L::kRowAlign) << true << "右";
        QTest::newRow("condition")
            << true << int(kCondNone) << int(L::kRowCondition) << true << "正規表現";
        QTest::newRow("regex") << true << int(kCondRegex) << int(L::kRowRegex) << false << "[a-z]+";
        QTest::newRow("text action")
            << true << int(kCondRegex) << int(L::kRowTextAction) << true << "何もしない";
        QTest::newRow("parser typed")
            << true << int(kCondParser) << int(L::kRowParserName) << false << "Sub";
        // The project's parser names are offered (here the grid's own parser).
        QTest::newRow("parser chosen")
            << true << int(kCondParser) << int(L::kRowParserName) << true << "Main";
    }
    void everyCommitIsOneUndoStep() {
        QFETCH(bool, link);
        QFETCH(int, setup);
        QFETCH(int, row);
        QFETCH(bool, choose);
        QFETCH(QString, input);
        PropertyGrid* grid = link ? static_cast<PropertyGrid*>(LinkGrid()) : NodeGrid();
        if (link)
            SelectLink(setup);
        else
            SelectNode(setup);
        QVERIFY(grid->isVisible());
        QVERIFY(grid->IsRowShown(row));
        const QString old = grid->Text(row);
        const QByteArray before = Bytes();
        Recorder recorder;

        QVERIFY(choose ? Choose(grid, row, input) : Type(grid, row, input));
        QCOMPARE(grid->Text(row), input);
        QVERIFY(grid->IsModified(row));
        const QByteArray after = Bytes();
        QVERIFY(after != before);
        QCOMPARE(recorder.count[document::NotifyKind::kProperty], 1);
        QCOMPARE(recorder.subjects[document::NotifyKind::kProperty], IdOf(parser_));

        UndoAndAnnounce();
        QVERIFY(!Doc()->CanUndo());
        QCOMPARE(Bytes(), before);
        QCOMPARE(grid->Text(row), old);
        RedoAndAnnounce();
        QCOMPARE(Bytes(), after);
        QCOMPARE(grid->Text(row), input);  // read back from the field the commit wrote
    }

    // PushTag to SetAttr: the tag row goes, the attribute rows come at once, the tag name
    // stays in the record; one undo brings the PushTag rows back.
    void changingTheCommandSwapsTheArgumentRows() {
        ParserNodeRef n = SelectNode(kCmdPushTag);
        NodePropertyGrid* g = NodeGrid();
        QVERIFY(Choose(g, NodePropertyGrid::kRowCommand, QStringLiteral("SetAttr")));
        QCOMPARE(n->GetProperty().command, int32_t(kCmdSetAttr));
        QCOMPARE(n->GetProperty().tagName, u"t0");
        QVERIFY(!g->IsRowShown(NodePropertyGrid::kRowTagName));
        QVERIFY(g->IsRowShown(NodePropertyGrid::kRowAttrName));
        QVERIFY(g->IsRowShown(NodePropertyGrid::kRowAttrValue));
        QCOMPARE(g->Text(NodePropertyGrid::kRowAttrValue), QStringLiteral("v0"));

        UndoAndAnnounce();
        QVERIFY(!Doc()->CanUndo());
        QCOMPARE(g->Text(NodePropertyGrid::kRowCommand), QStringLiteral("PushTag"));
        QVERIFY(g->IsRowShown(NodePropertyGrid::kRowTagName));
        QVERIFY(!g->IsRowShown(NodePropertyGrid::kRowAttrName));
    }

    // "関数" shows the parser row and hides the regular-expression rows, keeping the regex.
    void choosingFunctionShowsTheParserRow() {
        ParserLinkRef l = SelectLink(kCondRegex);
        LinkPropertyGrid* g = LinkGrid();
        QVERIFY(g->IsRowShown(LinkPropertyGrid::kRowRegex));
        QVERIFY(g->IsRowShown(LinkPropertyGrid::kRowTextAction));
        QVERIFY(!g->IsRowShown(LinkPropertyGrid::kRowParserName));
        QVERIFY(Choose(g, LinkPropertyGrid::kRowCondition, QStringLiteral("関数")));
        QCOMPARE(l->GetProperty().condition, int32_t(kCondParser));
        QCOMPARE(l->GetProperty().regex, u"r0");
        QVERIFY(g->IsRowShown(LinkPropertyGrid::kRowParserName));
        QVERIFY(!g->IsRowShown(LinkPropertyGrid::kRowRegex));
        QVERIFY(!g->IsRowShown(LinkPropertyGrid::kRowTextAction));
        QVERIFY(g->IsRowShown(LinkPropertyGrid::kRowPriority));  // whatever the condition
    }

    // Moves and width drags on the canvas reach the grid when they concern its parser.
    void canvasAnnouncementsReloadTheGrid() {
        ParserDocRef other = NewParser(Doc()->GetRoot(), u"Other");
        ParserNodeRef n = SelectNode(kCmdNone, 10, 20);
        NodeProperty p = n->GetProperty();
        p.x = 500;
        p.y = -30;
        n->SetProperty(p, nullptr);
        document::Post(*Doc(), document::NotifyKind::kItemsMoved, other);
        QCOMPARE(NodeGrid()->Integer(NodePropertyGrid::kRowX), 10);
        document::Post(*Doc(), document::NotifyKind::kItemsMoved, parser_);
        QCOMPARE(NodeGrid()->Integer(NodePropertyGrid::kRowX), 500);
        QCOMPARE(NodeGrid()->Integer(NodePropertyGrid::kRowY), -30);

        ParserLinkRef l = SelectLink(kCondNone, 5);
        QVERIFY(LinkGrid()->isVisible());
        QVERIFY(!NodeGrid()->isVisible());
        LinkProperty lp = l->GetProperty();
        lp.width = 120;
        l->SetProperty(lp, nullptr);
        document::Post(*Doc(), document::NotifyKind::kLinkWidth, parser_);
        QCOMPARE(LinkGrid()->Integer(LinkPropertyGrid::kRowWidth), 120);
    }

    // An empty selection keeps the grid on show, with no rows.
    void emptySelectionShowsNoRows() {
        SelectNode(kCmdPushTag);
        QVERIFY(AnyEntryShown(NodeGrid()->Tree()));
        Select(parser_, {});
        QVERIFY(NodeGrid()->isVisible());
        QVERIFY(!AnyEntryShown(NodeGrid()->Tree()));
        QCOMPARE(pane_->ShownItem(), ItemId(0));

        SelectLink(kCondRegex);
        QVERIFY(AnyEntryShown(LinkGrid()->Tree()));
        Select(parser_, {});
        QVERIFY(LinkGrid()->isVisible());
        QVERIFY(!AnyEntryShown(LinkGrid()->Tree()));
    }

    // An item deleted after it was selected (before the edit reached it) records nothing.
    void vanishedItemRecordsNothing() {
        ParserNodeRef n = SelectNode(kCmdNone);
        korvel::GraphNodeRef(n)->Remove(nullptr);
        const QByteArray before = Bytes();
        QVERIFY(Type(NodeGrid(), NodePropertyGrid::kRowX, QStringLiteral("99")));
        QVERIFY(!Doc()->CanUndo());
        QCOMPARE(Bytes(), before);
    }

    // Integer cells: a spin step commits at once; nothing typed or stepped leaves the row's
    // range; a value from the canvas beyond the range survives opening and leaving the cell.
    void integerCellsStayInTheirRange_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("keys");  // "up", "enter" or text to type
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("steps");
        using N = NodePropertyGrid;
        QTest::newRow("step up") << int(N::kRowX) << 5 << "up" << 6 << 1;
        QTest::newRow("step at max") << int(N::kRowX) << 10000000 << "up" << 10000000 << 0;
        QTest::newRow("typed past max") << int(N::kRowX) << 0 << "99999999" << 9999999 << 1;
        QTest::newRow("typed past min") << int(N::kRowY) << 0 << "-9999999" << -999999 << 1;
        QTest::newRow("beyond range kept")
            << int(N::kRowX) << 2000000000 << "enter" << 2000000000 << 0;
        QTest::newRow("beyond range, step up")
            << int(N::kRowX) << -2147483647 - 1 << "up" << -2147483647 << 1;
    }
    void integerCellsStayInTheirRange() {
        QFETCH(int, row);
        QFETCH(int, start);
        QFETCH(QString, keys);
        QFETCH(int, expected);
        QFETCH(int, steps);
        ParserNodeRef n = SelectNode(kCmdNone, row == NodePropertyGrid::kRowX ? start : 0,
                                     row == NodePropertyGrid::kRowY ? start : 0);
        QWidget* editor = OpenValue(NodeGrid(), row);
        QVERIFY(qobject_cast<QSpinBox*>(editor));
        if (keys == QLatin1String("up")) {
            QTest::keyClick(editor, Qt::Key_Up);
            QTest::keyClick(editor, Qt::Key_Escape);
        } else if (keys == QLatin1String("enter")) {
            QTest::keyClick(editor, Qt::Key_Return);
        } else {
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(editor, keys);
            QTest::keyClick(editor, Qt::Key_Return);
        }
        QCoreApplication::processEvents();
        const NodeProperty p = n->GetProperty();
        QCOMPARE(row == NodePropertyGrid::kRowX ? p.x : p.y, expected);
        QCOMPARE(NodeGrid()->Integer(row), expected);
        QCOMPARE(UndoSteps(), steps);
    }

    // The hidden priority row: kept current, and committing n moves the link to position
    // n - 1 of its source's outputs as one undo step announced as a re-attachment.
    void priorityMovesTheLinkAmongItsSourcesOutputs_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("order");  // the links by original position, after the move
        QTest::newRow("middle to first") << 1 << 1 << "102";
        QTest::newRow("middle to last") << 1 << 3 << "021";
        QTest::newRow("first to last") << 0 << 3 << "120";
        QTest::newRow("first down one") << 0 << 2 << "102";
        QTest::newRow("last to first") << 2 << 1 << "201";
        QTest::newRow("in place") << 2 << 3 << "012";
        QTest::newRow("out of range") << 0 << 4 << "012";
    }
    void priorityMovesTheLinkAmongItsSourcesOutputs() {
        QFETCH(int, from);
        QFETCH(int, n);
        QFETCH(QString, order);
        ParserNodeRef source = AddNode(parser_, kCmdNone);
        std::vector<ParserLinkRef> links;
        for (int i = 0; i < 3; ++i) links.push_back(Connect(source, AddNode(parser_, kCmdNone)));
        Select(parser_, links[from]);
        LinkPropertyGrid* g = LinkGrid();
        QVERIFY(g->IsRowShown(LinkPropertyGrid::kRowPriority));
        QCOMPARE(g->Options(LinkPropertyGrid::kRowPriority), QStringList({"1", "2", "3"}));
        QCOMPARE(g->Text(LinkPropertyGrid::kRowPriority), QString::number(from + 1));
        const QByteArray before = Bytes();
        Recorder recorder;

        // Chosen in the grid with the keyboard; a number no option offers goes in directly.
        if (n >= 1 && n <= 3)
            QVERIFY(Choose(g, LinkPropertyGrid::kRowPriority, QString::number(n)));
        else
            QVERIFY(!g->CommitPriority(n));
        const bool moved = order != QLatin1String("012");
        korvel::GraphNodeRef s = source;
        QString now;
        for (int i = 0; i < s->GetOutputCount(); ++i)
            for (int k = 0; k < 3; ++k)
                if (s->GetOutput(i).same(korvel::GraphLinkRef(links[k]))) now += QChar('0' + k);
        QCOMPARE(now, order);
        QCOMPARE(recorder.count[document::NotifyKind::kLinkAttached], moved ? 1 : 0);
        if (!moved) {
            QVERIFY(!Doc()->CanUndo());
            return;
        }
        QCOMPARE(g->Text(LinkPropertyGrid::kRowPriority), QString::number(n));
        const QByteArray after = Bytes();
        UndoAndAnnounce();
        QVERIFY(!Doc()->CanUndo());
        QCOMPARE(Bytes(), before);
        QCOMPARE(g->Text(LinkPropertyGrid::kRowPriority), QString::number(from + 1));
        RedoAndAnnounce();
        QCOMPARE(Bytes(), after);
    }

    // The toolbar expands every group of both grids and switches both between grouped and
    // alphabetical order; hidden rows stay hidden in either order.
    void toolbarExpandsAndReordersBothGrids() {
        SelectNode(kCmdSetAttr);
        QTreeWidget* tree = NodeGrid()->Tree();
        NodeGrid()->GroupItem(NodePropertyGrid::kGroupCommand)->setExpanded(false);
        LinkGrid()->GroupItem(LinkPropertyGrid::kGroupLink)->setExpanded(false);
        QToolButton* expand =
            qobject_cast<QToolButton*>(pane_->ToolBar()->widgetForAction(pane_->ExpandAllAction()));
        QVERIFY(expand);
        QTest::mouseClick(expand, Qt::LeftButton);
        QVERIFY(NodeGrid()->GroupItem(NodePropertyGrid::kGroupCommand)->isExpanded());
        QVERIFY(LinkGrid()->GroupItem(LinkPropertyGrid::kGroupLink)->isExpanded());

        QToolButton* order =
            qobject_cast<QToolButton*>(pane_->ToolBar()->widgetForAction(pane_->OrderAction()));
        QTest::mouseClick(order, Qt::LeftButton);
        QVERIFY(NodeGrid()->IsAlphabetical() && LinkGrid()->IsAlphabetical());
        QCOMPARE(tree->topLevelItemCount(), NodeGrid()->RowCount());
        QStringList labels;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            labels << tree->topLevelItem(i)->text(0);
        QStringList sorted = labels;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(labels, sorted);
        QVERIFY(NodeGrid()->RowItem(NodePropertyGrid::kRowTagName)->isHidden());
        QVERIFY(!NodeGrid()->RowItem(NodePropertyGrid::kRowAttrValue)->isHidden());
        // Still editable in this order.
        QVERIFY(Type(NodeGrid(), NodePropertyGrid::kRowAttrValue, QStringLiteral("w")));
        QCOMPARE(NodeGrid()->Text(NodePropertyGrid::kRowAttrValue), QStringLiteral("w"));

        QTest::mouseClick(order, Qt::LeftButton);
        QVERIFY(!NodeGrid()->IsAlphabetical());
        QCOMPARE(tree->topLevelItemCount(), NodeGrid()->GroupCount());
        QCOMPARE(NodeGrid()->RowItem(NodePropertyGrid::kRowX)->parent(),
                 NodeGrid()->GroupItem(NodePropertyGrid::kGroupNode));
        QVERIFY(NodeGrid()->RowItem(NodePropertyGrid::kRowTagName)->isHidden());
    }

    // In the main window the properties dock holds the pane, and a selection made in a parser
    // editor shows up in it.
    void mainWindowShowsTheEditorsSelection() {
        pane_.reset();
        DialogPrompt prompt;
        QTemporaryDir dir;
        MainWindow frame(&prompt, dir.path());
        frame.resize(1000, 700);
        frame.show();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        auto* dock = frame.findChild<QDockWidget*>(QStringLiteral("propertiesPane"));
        QVERIFY(dock);
        auto* pane = qobject_cast<PropertiesPane*>(dock->widget());
        QVERIFY(pane);
        QVERIFY(frame.OpenParserEditor(IdOf(parser_)));
        QVERIFY(frame.Execute(ID_EDIT_SELECT_ALL));
        QCOMPARE(pane->ShownItem(), NodeOf(parser_, 0)->Identity());
        QCOMPARE(pane->NodeGrid()->Text(NodePropertyGrid::kRowCommand), QStringLiteral("Start"));
    }
};

GORVA_QT_TEST_MAIN(PropertyPanesTest)

#include "property_panes_test.moc"

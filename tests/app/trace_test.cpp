// The test text, the XML tree and the graph in step after a run, and the run's replay, driven
// with real mouse clicks and keys on the CSV example: an XML item selects the text it came from
// and its node, the caret selects the innermost element holding it, a node's spans are marked
// and stepped through, and the replay goes forward to the whole tree and back to none.
#include <QHelpEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSlider>
#include <QTextBlock>
#include <QToolTip>

#include "app/live_run.h"
#include "app/panes/replay_bar.h"
#include "app/panes/test_text_dock.h"
#include "app/parser_editor.h"
#include "app/run_trace.h"
#include "app/trace_sync.h"
#include "tests/app/app_test_support.h"

using namespace gorva;
using namespace gorva_test;

namespace {

// The created item named `name` whose first child reads `child` (an element by its text, an
// attribute by its value); with an empty `child`, the first item named `name`.
QTreeWidgetItem* FindItem(QTreeWidget* tree, const QString& name, const QString& child = {}) {
    std::vector<QTreeWidgetItem*> next;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) next.push_back(tree->topLevelItem(i));
    for (size_t k = 0; k < next.size(); ++k) {
        QTreeWidgetItem* item = next[k];
        if (item->text(0) == name &&
            (child.isEmpty() || (item->childCount() > 0 && item->child(0)->text(0) == child)))
            return item;
        for (int i = 0; i < item->childCount(); ++i) next.push_back(item->child(i));
    }
    return nullptr;
}

}  // namespace

class TraceTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    ScriptedPrompt prompt_;
    std::unique_ptr<MainWindow> frame_;

    QString TextPath() { return dir_.filePath(QStringLiteral("testcode.txt")); }

    // An example (the CSV one unless named) with `text` as the test text, run once with
    // Ctrl+F5, shown and active.
    MainWindow* CsvFrameRun(const QByteArray& text, const QString& example = "csv.gvr") {
        WriteFile(TextPath(), text);
        frame_ = std::make_unique<MainWindow>(&prompt_, dir_.path());
        frame_->show();
        frame_->activateWindow();
        if (!QTest::qWaitForWindowActive(frame_.get())) return nullptr;
        if (!frame_->OpenProject(QStringLiteral(GORVA_EXAMPLES_DIR "/") + example)) return nullptr;
        QSignalSpy done(frame_.get(), &MainWindow::runFinished);
        QTest::keyClick(frame_.get(), Qt::Key_F5, Qt::ControlModifier);
        if (!done.wait(10000)) return nullptr;
        return frame_.get();
    }
    TestTextEditor* Editor() { return frame_->TestTextPane()->Editor(); }
    XmlTree* Tree() { return frame_->XmlPane()->Tree(); }
    QString Status() { return frame_->findChild<QLabel*>(QStringLiteral("traceStatus"))->text(); }
    QString Selected() { return Editor()->textCursor().selectedText(); }
    CanvasWidget* ActiveCanvas() {
        auto* editor = qobject_cast<ParserEditorWindow*>(frame_->EditorArea()->activeSubWindow());
        return editor ? editor->Canvas() : nullptr;
    }
    QString ActiveParserName() {
        auto* editor = qobject_cast<ParserEditorWindow*>(frame_->EditorArea()->activeSubWindow());
        return editor ? editor->Title() : QString();
    }
    void ClickItem(QTreeWidgetItem* item) {
        Tree()->scrollToItem(item);
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {},
                          Tree()->visualItemRect(item).center());
    }
    // A click into the text just right of the caret place before `position` (an editor
    // position: the run's too for a text with LF line ends).
    void ClickText(int position) {
        QTextCursor c(Editor()->document());
        c.setPosition(position);
        const QRect at = Editor()->cursorRect(c);
        QTest::mouseClick(Editor()->viewport(), Qt::LeftButton, {}, at.center() + QPoint(2, 0));
    }
    // Replay keys go to the window, wherever the focus is.
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(frame_.get(), key, mods);
    }

private slots:
    void init() {
        prompt_ = ScriptedPrompt();
        Doc()->New();
        QFile::remove(TextPath());
    }
    void cleanup() {
        if (frame_) Editor()->document()->setModified(false);
        frame_.reset();
    }

    // A click on an XML item selects the text its records came from, brings its node's graph
    // to the front with the node selected, and leaves the keyboard in the tree.
    void anXmlItemSelectsItsTextSpanAndItsNode() {
        QVERIFY(CsvFrameRun("name,age\nAlice,30\nBob,25\n"));
        struct Case {
            QString item, child;  // the item, by its name and first child
            QString text;         // the text selected
            int from;             // where it starts
            QString status;       // the node, and the span's rows and columns
        } cases[] = {
            {"value", "30", "30", 15, "CSV: PushTag value  2:7–2:9"},
            {"column", "age", "age", 5, "CSV: PushTag column  1:6–1:9"},
            {"Bob", {}, "Bob", 18, "CSV: SetText  3:1–3:4"},
            {"value", "Alice", "Alice", 9, "CSV: PushTag value  2:1–2:6"},
        };
        for (const Case& c : cases) {
            QTreeWidgetItem* item = FindItem(Tree(), c.item, c.child);
            QVERIFY2(item, qPrintable(c.item + " " + c.child));
            ClickItem(item);
            QCOMPARE(Selected(), c.text);
            QCOMPARE(Editor()->textCursor().selectionStart(), c.from);
            QCOMPARE(Status(), c.status);
            QCOMPARE(ActiveParserName(), QStringLiteral("CSV"));
            CanvasWidget* canvas = ActiveCanvas();
            QCOMPARE(canvas->Selection().size(), size_t(1));
            QCOMPARE(canvas->Scene().Marks().nodes, canvas->Selection());
            QVERIFY(Tree()->hasFocus());
        }
        // An item's tooltip says where it came from.
        QTreeWidgetItem* thirty = FindItem(Tree(), "value", "30");
        const QPoint at = Tree()->visualItemRect(thirty).center();
        QHelpEvent help(QEvent::ToolTip, at, Tree()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(Tree()->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("CSV: PushTag value  2:7–2:9"));
        // The document and its element came from no record: nothing moves.
        ClickItem(FindItem(Tree(), "#document"));
        QCOMPARE(Selected(), QStringLiteral("Alice"));
    }

    // A text with CR LF line ends: the run counts the CR, the editor does not; both ways go
    // between them by row and column.
    void crLfTextsMapBetweenRunAndEditorPositions() {
        QVERIFY(CsvFrameRun("name,age\r\nAlice,30\r\nBob,25\r\n"));
        ClickItem(FindItem(Tree(), "value", "30"));
        QCOMPARE(Selected(), QStringLiteral("30"));
        QCOMPARE(Status(), QStringLiteral("CSV: PushTag value  2:7–2:9"));
        ClickText(22);  // the editor's "2" of 25 (blocks at 0, 9 and 18)
        QCOMPARE(Tree()->currentItem()->child(0)->text(0), QStringLiteral("25"));
    }

    // Attributes taken from the text select what they were taken from (the INI example).
    void anAttributeSelectsTheTextItWasTakenFrom() {
        QVERIFY(CsvFrameRun("[a]\nk = v\nx=1\n", "ini.gvr"));
        const struct {
            QString value, text;
            int from;
        } cases[] = {{"a", "a", 1}, {"k", "k", 4}, {"x", "x", 10}};
        for (const auto& c : cases) {
            QTreeWidgetItem* item = FindItem(Tree(), "name", c.value);
            QVERIFY2(item, qPrintable(c.value));
            ClickItem(item->child(0));  // the value's item stands for its attribute
            QCOMPARE(Selected(), c.text);
            QCOMPARE(Editor()->textCursor().selectionStart(), c.from);
            QVERIFY2(Status().startsWith("INI: SetAttrText"), qPrintable(Status()));
        }
    }

    // The caret placed with the mouse selects the innermost element whose text holds it, and
    // names the link that read the character.
    void theCaretSelectsTheInnermostXmlElement() {
        QVERIFY(CsvFrameRun("name,age\nAlice,30\nBob,25\n"));
        struct Case {
            int position;
            QString item, child;
            QString link;  // the status bar's start: the link that consumed the character
        } cases[] = {
            {16, "value", "30", "Field: ClearText"},    // the "0" of 30
            {0, "column", "name", "Field: ClearText"},  // the first character
            {20, "value", "Bob", "Field: ClearText"},   // the last of "Bob"
            {14, "record", {}, "CSV: PopTag — /,/"},    // the comma between two fields
        };
        for (const Case& c : cases) {
            ClickText(c.position);
            QCOMPARE(Editor()->textCursor().position(), c.position);
            QTreeWidgetItem* current = Tree()->currentItem();
            QVERIFY2(current, qPrintable(QString::number(c.position)));
            QCOMPARE(current->text(0), c.item);
            if (!c.child.isEmpty()) QCOMPARE(current->child(0)->text(0), c.child);
            QVERIFY2(Status().startsWith(c.link), qPrintable(Status()));
            QVERIFY(Editor()->hasFocus());
        }
        // An edit stops the caret from following until the next run.
        QTest::keyClick(Editor(), Qt::Key_X);
        Tree()->setCurrentItem(nullptr);
        ClickText(16);
        QVERIFY(!Tree()->currentItem());
        QVERIFY(!frame_->Commands()->Action(ID_REPLAY_NEXT)->isEnabled());
    }

    // F10 from the first step to the last builds the whole tree, never taking anything away
    // on the way; Shift+F10 back to step 0 shows nothing; the bar and the slider follow.
    void replayForwardEndsWithTheFullTreeAndBackToStepZeroWithNone() {
        QVERIFY(CsvFrameRun("name,age\nAlice,30\nBob,25\n"));
        const QStringList full = TreeTexts(Tree());
        const RunTrace* trace = frame_->Sync()->Trace();
        QVERIFY(trace);
        const size_t steps = trace->Steps();
        QVERIFY(steps > 10);
        Editor()->setFocus();
        Key(Qt::Key_F10);
        QVERIFY(frame_->Sync()->Replaying());
        QVERIFY(frame_->Replay()->isVisible());
        QCOMPARE(frame_->Sync()->ReplayPosition(), size_t(1));
        int items = TreeTexts(Tree()).size();
        while (frame_->Sync()->ReplayPosition() < steps) {
            Key(Qt::Key_F10);
            const int now = TreeTexts(Tree()).size();
            QVERIFY(now >= items);
            items = now;
            // The step's node is marked on the graph in front; the text shows what it read.
            QCOMPARE(ActiveCanvas()->Scene().Marks().nodes.size(), size_t(1));
            QCOMPARE(frame_->Replay()->Slider()->value(), int(frame_->Sync()->ReplayPosition()));
        }
        QCOMPARE(TreeTexts(Tree()), full);
        Key(Qt::Key_F10);  // nothing beyond the end
        QCOMPARE(frame_->Sync()->ReplayPosition(), steps);
        while (frame_->Sync()->ReplayPosition() > 0) Key(Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(Tree()->topLevelItemCount(), 0);
        // The slider goes anywhere; closing the bar shows the whole result again.
        frame_->Replay()->Slider()->setValue(int(steps / 2));
        QTRY_COMPARE(frame_->Sync()->ReplayPosition(), steps / 2);
        QVERIFY(Tree()->topLevelItemCount() > 0);
        QTest::mouseClick(frame_->Replay()->findChild<QWidget*>(QStringLiteral("replayClose")),
                          Qt::LeftButton);
        QVERIFY(!frame_->Sync()->Replaying());
        QCOMPARE(TreeTexts(Tree()), full);
        // A new run ends a replay: its result shows whole.
        Key(Qt::Key_F10);
        QVERIFY(frame_->Sync()->Replaying());
        QSignalSpy done(frame_.get(), &MainWindow::runFinished);
        Key(Qt::Key_F5, Qt::ControlModifier);
        QVERIFY(done.wait(10000));
        QVERIFY(!frame_->Sync()->Replaying());
        QVERIFY(!frame_->Replay()->isVisible());
        QCOMPARE(TreeTexts(Tree()), full);
    }

    // Ctrl+F10 replays up to the step that read the caret's character: the text selection is
    // that step's, and the XML is what the records before it made.
    void ctrlF10StopsAtTheCaret() {
        QVERIFY(CsvFrameRun("name,age\nAlice,30\nBob,25\n"));
        ClickText(23);  // the "5" of 25
        Key(Qt::Key_F10, Qt::ControlModifier);
        QVERIFY(frame_->Sync()->Replaying());
        const QTextCursor c = Editor()->textCursor();
        QVERIFY2(c.selectionStart() <= 23 && 23 < c.selectionEnd(),
                 qPrintable(QStringLiteral("%1-%2").arg(c.selectionStart()).arg(c.selectionEnd())));
        QCOMPARE(Selected(), QStringLiteral("25"));
        // The field was read; its element is not made yet, the one before it is.
        QVERIFY(FindItem(Tree(), "value", "Bob"));
        QVERIFY(!FindItem(Tree(), "value", "25"));
        QVERIFY(!FindItem(Tree(), "25"));
    }

    // A failed run's replay ends on the failure, with its explanation and its marks.
    void aFailedRunsLastReplayStepIsTheFailure() {
        QVERIFY(CsvFrameRun("name,age\nAlice,\"30\nBob,25\n"));
        QVERIFY(frame_->Pipeline()->LastRunFailed());
        Key(Qt::Key_F10, Qt::ShiftModifier);  // from the end
        const RunTrace* trace = frame_->Sync()->Trace();
        QVERIFY(trace);
        QCOMPARE(frame_->Sync()->ReplayPosition(), trace->Path().size() + 1);
        const QString what = frame_->Replay()->Label()->text();
        QVERIFY2(!what.isEmpty() && frame_->Pipeline()->LastStop().why.startsWith(what),
                 qPrintable(what));
        QVERIFY(ActiveCanvas()->Scene().Marks().stopped);
        QCOMPARE(Editor()->textCursor().position(), trace->Position());
        Key(Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(!ActiveCanvas()->Scene().Marks().stopped);
    }

    // A node selected on the graph marks every span it produced, counted in the status bar;
    // F3 and Shift+F3 go through them, round the end.
    void aSelectedNodeMarksItsSpansAndF3StepsThroughThem() {
        QByteArray text = "name,age\n";
        for (int i = 0; i < 602; ++i) text += "ab,c\n";
        QVERIFY(CsvFrameRun(text));
        const RunTrace* trace = frame_->Sync()->Trace();
        // The node that pushes "value": found from the run, selected as a click would.
        document::ItemId value = 0;
        for (size_t r = 0; r < trace->RecordCount() && !value; ++r)
            if (QTreeWidgetItem* item = Tree()->ItemOf(trace->NodeOf(r));
                item && item->text(0) == QStringLiteral("value"))
                value =
                    trace->Items()
                        .nodes[size_t(trace->OriginOf(r).parser)][size_t(trace->OriginOf(r).node)];
        QVERIFY(value);
        CanvasWidget* canvas = ActiveCanvas();
        canvas->SetSelection({value});
        qobject_cast<ParserEditorWindow*>(frame_->EditorArea()->activeSubWindow())
            ->ReportSelection();
        QCOMPARE(Status(), QStringLiteral("PushTag value: 1,204 回"));
        QCOMPARE(Editor()->Spans().size(), size_t(1204));
        Editor()->setFocus();
        Editor()->moveCursor(QTextCursor::Start);
        Key(Qt::Key_F3);
        QCOMPARE(Selected(), QStringLiteral("ab"));
        QCOMPARE(Editor()->textCursor().selectionStart(), 9);
        Key(Qt::Key_F3);
        QCOMPARE(Selected(), QStringLiteral("c"));
        QCOMPARE(Status(), QStringLiteral("PushTag value: 1,204 回 (2 番目)"));
        // The caret's element follows the span.
        QCOMPARE(Tree()->currentItem()->text(0), QStringLiteral("value"));
        QCOMPARE(Tree()->currentItem()->child(0)->text(0), QStringLiteral("c"));
        Key(Qt::Key_F3, Qt::ShiftModifier);
        Key(Qt::Key_F3, Qt::ShiftModifier);  // round the start to the last
        QCOMPARE(Editor()->textCursor().selectionStart(), text.size() - 2);
        // A link or nothing selected marks nothing.
        canvas->SetSelection({});
        qobject_cast<ParserEditorWindow*>(frame_->EditorArea()->activeSubWindow())
            ->ReportSelection();
        QVERIFY(Editor()->Spans().empty());
        QVERIFY(!frame_->Commands()->Action(ID_SPAN_NEXT)->isEnabled());
    }
};

GORVA_QT_TEST_MAIN(TraceTest)
#include "trace_test.moc"

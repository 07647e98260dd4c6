// Workbench behaviour under QT_QPA_PLATFORM=offscreen: the run pipeline's messages, the
// unsaved-changes paths, start-up and settings persistence, the settings sheets, the output
// panes. Message boxes and file dialogs are answered by a scripted prompt.
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <deque>
#include <functional>
#include <xercesc/dom/DOM.hpp>

#include "../project/project_fixture.h"
#include "app/dialogs/setting_dlg.h"
#include "app/external_editor.h"
#include "app/gorva_app.h"
#include "app/looks.h"
#include "app/main_frame.h"
#include "app/panes/output_wnd.h"
#include "app/panes/output_xml_wnd.h"
#include "app/panes/project_wnd.h"
#include "app/panes/properties_wnd.h"
#include "app/parse_edit_view.h"
#include "app/prompt.h"
#include "app/run_pipeline.h"
#include "app/settings_store.h"
#include "app/strings.h"
#include "app/text_decode.h"
#include "app/toolbar_customize.h"
#include "base/file_stream.h"
#include "base/resource.h"
#include "render/image_loader.h"
#include "runtime/xml_parser_process.h"

using namespace gorva;
using namespace gorva_test;

namespace {

// Answers dialogs from a script and records every message shown.
class ScriptedPrompt : public IPrompt {
public:
    // The three queues are the script: each dialog call takes the front entry of its queue, so a
    // test loads answers in the order the workbench will ask and can check afterwards, by what is
    // left, which dialogs were never asked.
    std::deque<Answer> answers;
    std::deque<QString> savePaths, openPaths;
    QStringList shown;    // "caption|text"
    QStringList details;  // the detail of each message shown

    // The caption, text and detail are recorded before the script is consulted, so `shown` and
    // `details` grow together and index i of one belongs to index i of the other even when no
    // answer was scripted.
    Answer Message(QWidget*, const QString& text, const QString& caption, Buttons, Icon,
                   const QString& detail) override {
        shown << caption + QLatin1Char('|') + text;
        details << detail;
        // A script that has run out answers Cancel, so a test that forgets an answer takes the
        // cancel path instead of waiting on a dialog.
        if (answers.empty()) return kAnswerCancel;
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    // Counted on every call, including those that return no name, so a test can tell "asked and
    // cancelled" from "never asked".
    int saveDialogs = 0;  // save-file dialogs asked for

    QString SaveFileName(QWidget*, const QString&, const QString&) override {
        ++saveDialogs;
        // An empty string is what the workbench receives from a cancelled file dialog; the
        // open-file queue below follows the same rule.
        if (savePaths.empty()) return QString();
        QString p = savePaths.front();
        savePaths.pop_front();
        return p;
    }
    QString OpenFileName(QWidget*, const QString&) override {
        if (openPaths.empty()) return QString();
        QString p = openPaths.front();
        openPaths.pop_front();
        return p;
    }
};

// Expected texts are loaded from the same string table the workbench uses, so an assertion keeps
// holding when a resource text is reworded.
QString S(int id) { return QString::fromUtf16(gorva::LoadString(id)); }

// The document is process-wide and shared by every test object, which is why the `init` and
// `cleanup` slots reset it with `New()`.
DocumentRef Doc() { return document::GetDocument(); }

// The identity of a tree item (group or parser).
document::ItemId Id(const korvel::object& item) { return document::ItemRef(item)->Identity(); }

// The project file's bytes as they stand.
QByteArray ProjectFileBytes() {
    // Serialises the whole document as the project file would hold it; tests compare these bytes
    // to detect any change and to prove that undo gives back exactly the earlier state.
    const std::vector<unsigned char> bytes = ProjectBytes(*Doc());
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A left-button drag on `w`: press at `from`, four moves on the way, release at `to`.
void DragOn(QWidget* w, QPoint from, QPoint to) {
    // The four moves go a quarter of the way each, by integer arithmetic: from (0,0) to (100,40)
    // they land on (25,10), (50,20), (75,30) and (100,40), so the widget sees motion past its drag
    // threshold before the release.
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(w, from + (to - from) * i / 4);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

// A right-click on a canvas viewport at `at`, then "ノードの追加" and its `index`-th command,
// chosen by keys.
void AddNodeFromContextMenu(QWidget* viewport, QPoint at, int index) {
    // The keys are queued with a zero timer because sending the context-menu event opens the menu
    // in its own event loop and returns only once the menu has closed; the lambda runs inside that
    // loop.
    QTimer::singleShot(0, [index] {
        QWidget* menu = QApplication::activePopupWidget();
        QVERIFY(menu);
        // One Down highlights an entry of the top menu and Right opens the submenu of the
        // highlighted entry.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Right);
        QWidget* nodes = QApplication::activePopupWidget();
        // A different active popup proves that Right opened the submenu rather than leaving the
        // first menu in front.
        QVERIFY(nodes && nodes != menu);
        // `index` presses of Down move through the submenu before Return picks the highlighted
        // command, so `index` counts keyboard steps, not menu positions.
        for (int i = 0; i < index; ++i) QTest::keyClick(nodes, Qt::Key_Down);
        QTest::keyClick(nodes, Qt::Key_Return);
    });
    // The event carries both the viewport-local point and its global equivalent from
    // `mapToGlobal`, as a real right-click would.
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &request);
}

// A fresh project in the process-wide document with a start parser "Main".
ParserDocRef FreshProject() {
    DocumentRef doc = Doc();
    // Passing nullptr where other tests pass `BeginUndo()` leaves the fresh project unmodified,
    // which the dialog test checks right after calling this helper.
    doc->New();
    ParserDocRef main = NewParser(doc->GetRoot(), u"Main");
    doc->SetStartParser(main, nullptr);
    return main;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed QVERIFY returns from this helper only; the calling test carries on with whatever
    // the file then holds.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A project whose start parser runs one node with the given command and name (the tag or
// the attribute name).
ParserDocRef OneCommandProject(int32_t command, std::u16string_view name,
                               std::u16string_view value = u"v") {
    // Start is node 0 and End node 1 of every parser; the new node is linked between them with
    // unconditional links, so a run passes through it exactly once.
    ParserDocRef main = FreshProject();
    ParserNodeRef node = AddNode(main, command);
    NodeProperty p = node->GetProperty();
    // Name and value go into the attribute fields and the tag field alike, so the same helper
    // serves both tag commands and attribute commands.
    p.attrName = name;
    p.attrValue = value;
    p.tagName = name;
    node->SetProperty(p, nullptr);
    Connect(NodeOf(main, 0), node);
    Connect(node, NodeOf(main, 1));
    return main;
}

void SetEncoding(const std::u16string& encoding, const std::u16string& tag = u"root") {
    // Settings are read, changed and written back whole, so fields other than the encoding and the
    // document tag keep their values.
    auto settings = Doc()->GetSettings();
    settings.encoding = encoding;
    settings.documentTag = tag;
    Doc()->SetSettings(settings);
}

// Item texts in display order, which is the order the run pipeline wrote them.
QStringList Lines(COutputList* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

class PipelineTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // One prompt per test object; each test's frame is built on it, so answers scripted before a
    // command reach that frame's dialogs.
    ScriptedPrompt prompt_;
    // Recreated by `init` and destroyed by `cleanup`, so no pane content or command state carries
    // over between tests.
    std::unique_ptr<CMainFrame> frame_;

    // The frame is given this temporary folder as its program folder, and a writable program
    // folder keeps the test text beside it.
    QString TestCode() const { return dir_.filePath(QStringLiteral("testcode.txt")); }

    // Runs the pipeline and waits for its end; answers the outcome.
    int Run() {
        // The spy exists before Execute so that a run that finishes synchronously is caught;
        // otherwise it waits up to 20 s, and -1 reports a run that never finished in that time.
        QSignalSpy spy(frame_->Pipeline(), &RunPipeline::finished);
        frame_->Execute(ID_RUN);
        if (spy.isEmpty()) spy.wait(20000);
        // The first argument of the first `finished` emission is the outcome code compared with
        // the RunPipeline constants.
        return spy.isEmpty() ? -1 : spy.first().first().toInt();
    }
    QStringList Output() { return Lines(frame_->OutputPane()->List()); }

private slots:
    void init() {
        // UTF-8 as the editor encoding makes the pipeline decode the test texts written below as
        // UTF-8.
        frame_ = std::make_unique<CMainFrame>(&prompt_, dir_.path());
        EditorSettings e;
        e.editorEncode = kEncodingUtf8;
        frame_->SetEditor(e);
    }
    void cleanup() {
        // The shared document is reset before the frame goes, and the test text is removed so that
        // the next test starts with no text file.
        Doc()->New();
        frame_.reset();
        QFile::remove(TestCode());
    }

    // A bare Start → End link on a missing text file: the run creates the file empty and each of
    // the three stages reports success.
    void successOnAnEmptyTextGivesTheDocumentElementAlone() {
        ParserDocRef main = FreshProject();
        Connect(NodeOf(main, 0), NodeOf(main, 1));
        QVERIFY(!QFile::exists(TestCode()));
        QCOMPARE(Run(), int(RunPipeline::kSucceeded));
        QVERIFY(QFile::exists(TestCode()));  // created empty
        QCOMPARE(Output(), (QStringList{S(gorva::kStrBannerCheck), S(gorva::kStrSuccess),
                                        S(gorva::kStrBannerRun), S(gorva::kStrSuccess),
                                        S(gorva::kStrBannerXml), S(gorva::kStrSuccess)}));
        // The run's "成功" carries row 0, column 0.
        QCOMPARE(frame_->OutputPane()->List()->Positions().count(), 1);
        // Only the run's success line carries a position, and it is the start of the text.
        QCOMPARE(frame_->OutputPane()->List()->Positions()[0].row, 0);
        // The XML tree shows one top item holding a single empty element "root", the document tag
        // of a fresh project.
        QTreeWidget* tree = frame_->XmlPane()->Tree();
        QCOMPARE(tree->topLevelItemCount(), 1);
        QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
        QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("root"));
        QCOMPARE(tree->topLevelItem(0)->child(0)->childCount(), 0);
        QVERIFY(QByteArray::fromStdString(frame_->Pipeline()->LastXml()).contains("<root/>"));
    }

    void runOutcomesReportRowAndColumn_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("kind");  // 0 regex, 1 self call, 2 empty loop
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("severity");  // how the line is marked: 1 warning, 2 failure
        // "ab\r\n" twice, then "xyzwQ": the failure is on the third line, fifth character.
        QTest::newRow("failure, CR LF") << QByteArray("ab\r\nab\r\nxyzwQ") << "[^Q]*" << 0
                                        << S(gorva::kStrRunFailed) << 2 << 4 << 2;
        // Kind 3 links Start to End by "abc\n?d", which consumes "abc\nd" and leaves "ef": the run
        // stops early at row 1, column 1, and is a warning, not a failure.
        QTest::newRow("partial success")
            << QByteArray("abc\ndef") << "abc\\n?d" << 3 << S(gorva::kStrRunPartial) << 1 << 1 << 1;
        // Kind 1 makes Main call itself on every step, so the call depth grows until the engine
        // gives up at the very start of the text.
        QTest::newRow("overflow") << QByteArray("x") << "" << 1 << S(gorva::kStrRunOverflow) << 0
                                  << 0 << 1;
        // Kind 2 loops an unconditional link back to the same node, so the node count overflows
        // before any character is consumed.
        QTest::newRow("node overflow")
            << QByteArray("x") << "" << 2 << S(gorva::kStrRunNodeOverflow) << 0 << 0 << 1;
        // With the three BOM bytes skipped, "[^Q]*" consumes "x" and the end test fails on "Q" at
        // column 1; the BOM does not count as a column.
        QTest::newRow("BOM skipped") << QByteArray("\xEF\xBB\xBFxQ") << "[^Q]*" << 0
                                     << S(gorva::kStrRunFailed) << 0 << 1 << 2;
    }
    void runOutcomesReportRowAndColumn() {
        QFETCH(QByteArray, text);
        QFETCH(QString, pattern);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, severity);
        ParserDocRef main = FreshProject();
        ParserNodeRef mid = AddNode(main, kCmdNone);
        // Kind 0 consumes by the pattern and then requires "\z", so anything the pattern leaves
        // behind makes the run fail at that point.
        if (kind == 0) {  // consume, then require the end of the text
            Connect(NodeOf(main, 0), mid, Regex(pattern.toStdU16String()));
            Connect(mid, NodeOf(main, 1), Regex(u"\\z"));
        } else if (kind == 3) {  // consume a prefix and stop
            Connect(NodeOf(main, 0), NodeOf(main, 1), Regex(pattern.toStdU16String()));
        } else if (kind == 1) {
            Connect(NodeOf(main, 0), NodeOf(main, 1), Call(u"Main"));
        } else {
            Connect(NodeOf(main, 0), mid);
            Connect(mid, mid);  // always taken: the link to End is never tried
            Connect(mid, NodeOf(main, 1));
        }
        WriteFile(TestCode(), text);
        const int outcome = Run();
        // Only the partial-success row ends in success; every other row's run fails.
        QCOMPARE(outcome, int(kind == 3 ? RunPipeline::kSucceeded : RunPipeline::kRunFailed));
        // `message` is this row's own copy, so replacing its placeholders in place leaves the data
        // table unchanged.
        const QString expected =
            message.replace(QStringLiteral("[%row]"), QString::number(row + 1))
                .replace(QStringLiteral("[%column]"), QString::number(column + 1));
        // On mismatch the whole output is printed to show which line was there instead.
        QVERIFY2(Output().contains(expected), qPrintable(Output().join('\n')));
        // The outcome's line carries the first position; the explanation's lines follow it.
        const auto& positions = frame_->OutputPane()->List()->Positions();
        QVERIFY(positions.count() >= 1);
        QVERIFY(kind == 3 || positions.count() > 1);
        QVERIFY(positions.count() < 40);
        QCOMPARE(positions[0].row, row);
        QCOMPARE(positions[0].column, column);
        // The outcome's line, and only it, carries the mark of its severity.
        COutputList* list = frame_->OutputPane()->List();
        // Each line is checked: the outcome line carries its severity and an icon, every other
        // line severity 0 and no icon.
        for (int i = 0; i < list->count(); ++i) {
            const bool outcome = list->item(i)->text() == expected;
            QCOMPARE(list->item(i)->data(COutputList::kSeverityRole).toInt(),
                     outcome ? severity : 0);
            QCOMPARE(list->item(i)->icon().isNull(), !outcome);
        }
    }

    // At 2 MB a call per character keeps the worker busy long enough for the test to cancel while
    // the run is still going.
    void cancelStopsALongRunAndReportsIt() {
        // Each character passes through a sub-parser: a 2 MB text keeps the engine busy.
        ParserDocRef main = FreshProject();
        ParserNodeRef loop = AddNode(main, kCmdNone);
        Connect(NodeOf(main, 0), loop);
        // Each step the loop node can take either the link to End when the text is at its end or
        // the call of "Char", which consumes one character, so the run ends only after the whole
        // text.
        Connect(loop, NodeOf(main, 1), Regex(u"\\z"));
        Connect(loop, loop, Call(u"Char"));
        ParserDocRef chr = NewParser(Doc()->GetRoot(), u"Char");
        Connect(NodeOf(chr, 0), NodeOf(chr, 1), Regex(u"."));
        // `2 << 20` is 2,097,152 bytes of 'x'.
        WriteFile(TestCode(), QByteArray(2 << 20, 'x'));
        QSignalSpy finished(frame_->Pipeline(), &RunPipeline::finished);
        frame_->Execute(ID_RUN);
        // Execute returns while the worker still runs: Run is disabled and Cancel enabled for that
        // time.
        QVERIFY(frame_->Pipeline()->IsRunning());
        QVERIFY(frame_->Commands()->Action(ID_RUN_CANCEL)->isEnabled());
        QVERIFY(!frame_->Commands()->Action(ID_RUN)->isEnabled());
        frame_->Execute(ID_RUN_CANCEL);
        // Cancelling emits `finished` before Execute returns, without waiting for the worker.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), int(RunPipeline::kCancelled));
        QCOMPARE(Output().last(), S(gorva::kStrRunCancelled));
        // After the wait the count is still one and the last line unchanged: nothing a late worker
        // message carries reaches the panes.
        QTest::qWait(300);  // whatever the stopped worker still sends is dropped
        QCOMPARE(finished.count(), 1);
        QCOMPARE(Output().last(), S(gorva::kStrRunCancelled));
        QVERIFY(frame_->Commands()->Action(ID_RUN)->isEnabled());
    }

    // Copy and save hand out exactly the XML the pane shows: none after an export, a cancelled
    // run, a new or an opened project, which also empty both panes.
    void xmlCommandsFollowWhatThePaneShows() {
        // Start linked to End gives a run that succeeds with an empty document element.
        ParserDocRef main = FreshProject();
        Connect(NodeOf(main, 0), NodeOf(main, 1));
        COutputXmlWnd* pane = frame_->XmlPane();
        auto offers = [&] {
            return pane->CopyAction()->isEnabled() && pane->SaveAction()->isEnabled();
        };
        // The clipboard and the dialog count are reset first, so the check proves that the failing
        // copy and save neither wrote the clipboard nor asked for a file name.
        auto showsNothing = [&] {
            QApplication::clipboard()->clear();
            prompt_.saveDialogs = 0;
            return !pane->CopyAction()->isEnabled() && !pane->SaveAction()->isEnabled() &&
                   !pane->CopyXml() && !pane->SaveXml() &&
                   QApplication::clipboard()->text().isEmpty() && prompt_.saveDialogs == 0 &&
                   pane->Tree()->topLevelItemCount() == 0;
        };
        QVERIFY(showsNothing());
        // Saved once up front so that the "open" step has a project file to load.
        const QString saved = dir_.filePath(QStringLiteral("p.gvr"));
        prompt_.savePaths = {saved};
        QVERIFY(frame_->SaveAs());
        // Each step runs after a fresh successful run and must leave the pane with nothing to
        // offer.
        const std::function<void()> steps[] = {
            [&] {
                prompt_.savePaths = {dir_.filePath(QStringLiteral("p.gvp"))};
                frame_->Execute(ID_FILE_EXPORT_PARSER);
            },
            [&] {
                frame_->Execute(ID_RUN);
                frame_->Execute(ID_RUN_CANCEL);
            },
            [&] {
                prompt_.openPaths = {saved};
                frame_->Execute(ID_FILE_OPEN);
            },
            [&] { frame_->Execute(ID_FILE_NEW); },
        };
        for (const auto& step : steps) {
            // Each round starts from a successful run, so every step is tested against a pane that
            // did have XML to give.
            QCOMPARE(Run(), int(RunPipeline::kSucceeded));
            QVERIFY(offers());
            QVERIFY(pane->CopyXml());
            QVERIFY(QApplication::clipboard()->text().endsWith(QStringLiteral("<root/>")));
            step();
            QVERIFY(showsNothing());
        }
        // The last step is File New, which also empties the output pane.
        QCOMPARE(Output(), QStringList());  // the new project's panes start empty
    }

    // The clipboard receives the document as text whatever encoding the project names.
    void copyGivesTheTextInEveryEncoding_data() {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("tag");
        // A Japanese tag for each encoding that can hold it; ISO-8859-1 gets "café" instead, since
        // it has no kanji.
        for (const char* e : {"UTF-8", "UTF-16", "Shift_JIS", "EUC-JP", "ISO-2022-JP"})
            QTest::newRow(e) << QString::fromLatin1(e) << QStringLiteral("文書");
        QTest::newRow("ISO-8859-1") << QStringLiteral("ISO-8859-1") << QStringLiteral("café");
    }
    void copyGivesTheTextInEveryEncoding() {
        QFETCH(QString, encoding);
        QFETCH(QString, tag);
        ParserDocRef main = FreshProject();
        Connect(NodeOf(main, 0), NodeOf(main, 1));
        SetEncoding(encoding.toStdU16String(), tag.toStdU16String());
        QCOMPARE(Run(), int(RunPipeline::kSucceeded));
        QVERIFY(frame_->XmlPane()->CopyXml());
        // The declaration names the project's encoding while the clipboard holds decoded text, so
        // the tag reads the same whatever bytes were written.
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\" standalone=\"no\" ?><%2/>")
                     .arg(encoding, tag));
    }

    // What replaces the project waits for the end of a run, and the run keeps the settings it
    // started with whatever the settings sheet changes meanwhile.
    void aRunKeepsTheProjectItStartedWith() {
        // The document tag "before" and UTF-8 are what the running job must keep.
        ParserDocRef main = FreshProject();
        Connect(NodeOf(main, 0), NodeOf(main, 1));
        SetEncoding(u"UTF-8", u"before");
        const auto root = Doc()->GetRoot();
        QSignalSpy finished(frame_->Pipeline(), &RunPipeline::finished);
        frame_->Execute(ID_RUN);
        QVERIFY(frame_->Pipeline()->IsRunning());
        // Each project-replacing command is disabled while the run lasts.
        for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_EXPORT_PARSER})
            QVERIFY2(!frame_->Commands()->Action(id)->isEnabled(), qPrintable(QString::number(id)));
        prompt_.openPaths = {dir_.filePath(QStringLiteral("any.gvr"))};
        prompt_.savePaths = {dir_.filePath(QStringLiteral("any.gvp"))};
        // Executing them anyway and calling OpenProject directly must change nothing: same root,
        // and both path queues still hold their one entry, so no dialog was opened.
        for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_EXPORT_PARSER}) frame_->Execute(id);
        QVERIFY(!frame_->OpenProject(dir_.filePath(QStringLiteral("any.gvr")), true));
        QVERIFY(Doc()->GetRoot().same(root));
        QCOMPARE(prompt_.openPaths.size() + prompt_.savePaths.size(), 2);  // nothing asked
        // Changed while the run is still going; the finished XML still says UTF-8 and "before".
        SetEncoding(u"UTF-16", u"after");
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().first().toInt(), int(RunPipeline::kSucceeded));
        QCOMPARE(frame_->Pipeline()->LastXmlEncoding(), QStringLiteral("UTF-8"));
        QVERIFY(QByteArray::fromStdString(frame_->Pipeline()->LastXml()).endsWith("<before/>"));
        QVERIFY(frame_->Commands()->Action(ID_FILE_NEW)->isEnabled());
    }

    // A refused document says which name, which character and, when it is the encoding that
    // lacks the character, which encoding: in the output pane when the DOM refuses it, in the
    // message box of copy and save when the serialiser does.
    void xmlRefusalsSayWhy_data() {
        // Each row names the command, the refused name, the project encoding and the substrings
        // the explanation must contain.
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QStringList>("detail");
        // A space is not allowed in an XML name, so the DOM refuses the tag.
        QTest::newRow("tag name") << int(kCmdPushTag) << "a b"
                                  << "UTF-8" << QStringList{"タグ名 \"a b\"", "U+0020"};
        // A name may not start with a digit, so the DOM refuses "1x".
        QTest::newRow("attribute name") << int(kCmdSetAttr) << "1x"
                                        << "UTF-8" << QStringList{"属性名 \"1x\"", "'1' (U+0031)"};
        // The name is well-formed but the serialiser cannot write "é" in Shift_JIS, so the run
        // succeeds and copy and save refuse.
        QTest::newRow("attribute name not in the encoding")
            << int(kCmdSetAttr) << "café"
            << "Shift_JIS" << QStringList{"属性名 \"café\"", "'é' (U+00E9)", "Shift_JIS"};
        QTest::newRow("tag name not in the encoding")
            << int(kCmdPushTag) << "漢"
            << "ISO-8859-1" << QStringList{"タグ名 \"漢\"", "(U+6F22)", "ISO-8859-1"};
    }
    void xmlRefusalsSayWhy() {
        QFETCH(int, command);
        QFETCH(QString, name);
        QFETCH(QString, encoding);
        QFETCH(QStringList, detail);
        OneCommandProject(command, name.toStdU16String());
        SetEncoding(encoding.toStdU16String());
        const int outcome = Run();
        QString shown;
        // Which stage refused decides where the reason appears: a DOM refusal ends the run with
        // the failure line second to last and the reason, marked as a failure, last.
        if (outcome == RunPipeline::kXmlFailed) {  // the DOM refused: the pane says why
            COutputList* list = frame_->OutputPane()->List();
            QCOMPARE(list->item(list->count() - 2)->text(), S(gorva::kStrXmlFailed));
            shown = Output().last();
            QCOMPARE(list->item(list->count() - 1)->data(COutputList::kSeverityRole).toInt(), 2);
        } else {  // the serialiser refused: copy and save say why
            // Otherwise the run succeeded and copy and save both refuse with the same caption,
            // text and detail, and save leaves no file behind.
            QCOMPARE(outcome, int(RunPipeline::kSucceeded));
            prompt_.shown.clear();
            prompt_.details.clear();
            QVERIFY(!frame_->XmlPane()->CopyXml());
            prompt_.savePaths = {dir_.filePath(QStringLiteral("x.xml"))};
            QVERIFY(!frame_->XmlPane()->SaveXml());
            QCOMPARE(prompt_.shown,
                     QStringList(2, S(gorva::kStrErrorCaption) + '|' + S(gorva::kStrXmlFailed)));
            QCOMPARE(prompt_.details[0], prompt_.details[1]);
            QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("x.xml"))));
            shown = prompt_.details[0];
        }
        // All expected parts must appear in whichever reason was shown.
        for (const QString& part : detail) QVERIFY2(shown.contains(part), qPrintable(shown));
    }

    void checkProblemsAndEmptyDocumentTagStopThePipeline() {
        ParserDocRef main = FreshProject();  // Start is not connected to End
        // A fresh project's Start is not linked to End, so the check stage stops the pipeline
        // before the run with the check banner, the problem and the build-failure line.
        QCOMPARE(Run(), int(RunPipeline::kBuildFailed));
        QCOMPARE(Output(),
                 (QStringList{S(gorva::kStrBannerCheck),
                              QStringLiteral("\"Main\" : startからendまでつながっていません"),
                              S(document::kStrBuildFailed)}));

        Connect(NodeOf(main, 0), NodeOf(main, 1));
        auto settings = Doc()->GetSettings();
        // With Start now linked, an empty document tag is what stops the pipeline, and the XML
        // pane stays empty.
        settings.documentTag.clear();
        Doc()->SetSettings(settings);
        QCOMPARE(Run(), int(RunPipeline::kNoDocumentTag));
        QCOMPARE(Output().last(), S(gorva::kStrDocumentTagEmpty));
        QCOMPARE(frame_->XmlPane()->Tree()->topLevelItemCount(), 0);
    }

    void doubleClickOpensTheEditorAtThePosition() {
        COutputList* list = frame_->OutputPane()->List();
        std::vector<std::pair<int, int>> opened;
        // The hook replaces starting an editor, so each double-click is recorded as the row and
        // column it would open at.
        list->openPosition = [&](int r, int c) { opened.emplace_back(r, c); };
        // The first entry has no position and the third has row 3 with no column (-1); only the
        // second and fourth open, as the expected list shows.
        SendOutput(*Doc(), {{u"a"}, {u"b", 2, 4}, {u"c", 3, -1}, {u"d", 0, 7}}, true);
        auto open = [&](int line) {
            list->setCurrentRow(line);
            list->OpenSelected();
        };
        open(0);
        open(2);  // row without column: nothing
        open(1);
        open(3);
        QCOMPARE(opened, (std::vector<std::pair<int, int>>{{2, 4}, {0, 7}}));
        list->Clear();  // the table survives, new entries go after the old ones
        // After Clear the new line is row 0 again and opens at its own position.
        SendOutput(*Doc(), {{u"e", 5, 6}}, false);
        open(0);
        QCOMPARE(opened.back(), (std::pair<int, int>{5, 6}));
        // True as the last argument empties both the lines and the position table.
        SendOutput(*Doc(), {}, true);
        QCOMPARE(list->count(), 0);
        QCOMPARE(list->Positions().count(), 0);
    }
};

// ---------------------------------------------------------------------------------------------

class FrameTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    ScriptedPrompt prompt_;

    // Each frame uses the temporary folder as its program folder and shares this object's prompt.
    std::unique_ptr<CMainFrame> NewFrame() {
        return std::make_unique<CMainFrame>(&prompt_, dir_.path());
    }
    QString Path(const char* name) { return dir_.filePath(QString::fromLatin1(name)); }
    // A fresh project is unmodified; opening an undo step alone marks it modified, which is what
    // these tests need without any real edit.
    void MakeModified() {
        FreshProject();
        Doc()->BeginUndo();
    }

private slots:
    void init() {
        // Assigning a new prompt clears its queues and records while the frame tests keep the same
        // object.
        prompt_ = ScriptedPrompt();
        Doc()->New();
    }

    void titleNamesTheProjectOrNew() {
        auto frame = NewFrame();
        // "新規" stands in the title until the project has a path; after Save as the title shows
        // that path.
        QCOMPARE(frame->windowTitle(), QStringLiteral("Gorva - 新規"));
        prompt_.savePaths = {Path("t.gvr")};
        QVERIFY(frame->SaveAs());
        QCOMPARE(frame->windowTitle(), QStringLiteral("Gorva - ") + Path("t.gvr"));
    }

    void saveOfANeverSavedProjectAsksForAName() {
        auto frame = NewFrame();
        MakeModified();
        // No name is scripted, so the save dialog returns empty and Save reports failure.
        QVERIFY(!frame->Save());  // no name given: cancelled
        prompt_.savePaths = {Path("named.gvr")};
        QVERIFY(frame->Save());
        QVERIFY(QFile::exists(Path("named.gvr")));
        // A successful save clears the modified flag and with it the Save command.
        QVERIFY(!Doc()->IsModified());
        QVERIFY(!frame->Commands()->Action(ID_FILE_SAVE)->isEnabled());
    }

    void yesWithAFailingSaveCancelsNew() {
        auto frame = NewFrame();
        MakeModified();
        const treedata::TreeNodeRef root = Doc()->GetRoot();
        // Yes to "save changes?" with a path in a folder that does not exist: the save fails, the
        // error follows the question, and New does not replace the project.
        prompt_.answers = {IPrompt::kAnswerYes};
        prompt_.savePaths = {QStringLiteral("/nonexistent-folder/x.gvr")};
        frame->Execute(ID_FILE_NEW);
        QVERIFY(Doc()->GetRoot().same(root));  // still the same project
        QVERIFY(Doc()->IsModified());
        QCOMPARE(prompt_.shown.first(),
                 S(gorva::kStrProductName) + '|' + S(gorva::kStrConfirmSave));
        QCOMPARE(prompt_.shown.last(),
                 S(gorva::kStrErrorCaption) + '|' + S(gorva::kStrCannotOpenFile));

        // Cancel keeps the project too; only No discards the changes and makes a new, unmodified
        // project.
        prompt_.answers = {IPrompt::kAnswerCancel};
        frame->Execute(ID_FILE_NEW);
        QVERIFY(Doc()->GetRoot().same(root));
        prompt_.answers = {IPrompt::kAnswerNo};
        frame->Execute(ID_FILE_NEW);
        QVERIFY(!Doc()->GetRoot().same(root));
        QVERIFY(!Doc()->IsModified());
    }

    void openingADamagedFileShowsTheMessageAndKeepsTheProject() {
        auto frame = NewFrame();
        FreshProject();
        const auto root = Doc()->GetRoot();
        // A short file that is not a loadable project; opening it must show the load error and
        // keep the current project.
        WriteFile(Path("bad.gvr"), QByteArray("gorva\x02\0\0\0", 9));
        prompt_.openPaths = {Path("bad.gvr")};
        frame->Execute(ID_FILE_OPEN);
        QVERIFY(Doc()->GetRoot().same(root));
        QCOMPARE(prompt_.shown.last(), S(gorva::kStrErrorCaption) + '|' + S(gorva::kStrLoadFailed));
        // The detail names the file and the reason; a missing file says so.
        QVERIFY(prompt_.details.last().startsWith(Path("bad.gvr") + '\n'));
        QVERIFY(prompt_.details.last().contains(QStringLiteral("対応していないバージョン")));
        // A file that does not exist goes the same way, with a reason saying it was not found.
        prompt_.openPaths = {Path("missing.gvr")};
        frame->Execute(ID_FILE_OPEN);
        QVERIFY(prompt_.details.last().startsWith(Path("missing.gvr") + '\n'));
        QVERIFY(prompt_.details.last().contains(QStringLiteral("見つかりません")));
    }

    // An editor that does not start: which command, and where to set another.
    void editorThatDoesNotStartSaysWhichCommandAndWhereToSetIt() {
        auto frame = NewFrame();
        EditorSettings e;
        // An editor path that cannot start, with "%file" in its arguments.
        e.editorPath = QStringLiteral("/nonexistent/editor");
        e.editorArgs = QStringLiteral("-n %file");
        frame->SetEditor(e);
        frame->Execute(ID_EDIT_TESTCODE);
        QCOMPARE(prompt_.shown.last(),
                 S(gorva::kStrProductName) + '|' + S(gorva::kStrEditorFailed));
        // The detail shows the command as it would have run, "%file" expanded to the absolute
        // test-text path, and points to the settings dialog.
        QVERIFY(prompt_.details.last().contains(QStringLiteral("/nonexistent/editor -n ") +
                                                QDir(dir_.path()).filePath("testcode.txt")));
        QVERIFY(prompt_.details.last().contains(QStringLiteral("環境設定")));
    }

    // A file made read-only since it was opened is never replaced behind the user's back: Save
    // turns into Save as, and choosing the same file again is refused.
    void saveOverAReadOnlyFileAsksForAnotherNameAndKeepsIt() {
        auto frame = NewFrame();
        const QString path = Path("readonly.gvr");
        prompt_.savePaths = {path};
        QVERIFY(frame->SaveAs());
        // Only read permissions are left; the same path as the current project is what Save will
        // try to replace.
        QVERIFY(QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        // Added with an undo step, so the project differs from the file and counts as modified.
        NewParser(Doc()->GetRoot(), u"added", Doc()->BeginUndo());

        prompt_.saveDialogs = 0;
        prompt_.shown.clear();
        prompt_.savePaths = {path};
        // Save does not write the read-only file; it opens one save dialog, and choosing the same
        // path again ends in the cannot-open error.
        QVERIFY(!frame->Save());
        QCOMPARE(prompt_.saveDialogs, 1);
        QCOMPARE(prompt_.shown,
                 QStringList{S(gorva::kStrErrorCaption) + '|' + S(gorva::kStrCannotOpenFile)});
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file keeps its bytes and stays without write permission, and the project is still
        // modified.
        QCOMPARE(f.readAll(), before);
        f.close();
        QCOMPARE(QFile::permissions(path) & (QFileDevice::WriteOwner | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QVERIFY(Doc()->IsModified());

        // Another name saves; the read-only file stays as it was.
        prompt_.savePaths = {Path("copy.gvr")};
        // With another name Save succeeds and the project's path becomes the new file.
        QVERIFY(frame->Save());
        QCOMPARE(QString::fromStdU16String(Doc()->GetPath()), Path("copy.gvr"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    void saveIntoAReadOnlyFolderKeepsTheOldFile() {
        // The folder belongs to root and is not writable by others; as root the save runs in a
        // child process as "nobody", otherwise the folder is made read-only.
        QTemporaryDir folder;
        // The folder gets owner read, write and execute plus read and execute for others, and no
        // access for its group.
        QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                 QFileDevice::ExeOther);
        const QString path = folder.filePath(QStringLiteral("keep.gvr"));
        auto frame = NewFrame();
        prompt_.savePaths = {path};
        QVERIFY(frame->SaveAs());
        // The file itself stays writable by its owner; only the folder keeps the save from
        // replacing it.
        QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        NewParser(Doc()->GetRoot(), u"added", Doc()->BeginUndo());  // now differs from the file

        // The file cannot be replaced there, so Save asks for another name (none is given).
        auto attempt = [&] {
            prompt_.shown.clear();
            prompt_.saveDialogs = 0;
            const bool saved = frame->Save();
            return !saved && prompt_.shown.isEmpty() && prompt_.saveDialogs == 1;
        };
        bool ok;
        // Only a process that is not root can be kept out of a folder by its mode bits, so as root
        // the attempt runs in a child that first changes user.
        if (::geteuid() == 0) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                // If the change of group or user fails the child exits with 2, which the parent
                // counts as failure like any non-zero code.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
                ::_exit(attempt() ? 0 : 1);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            // The attempt passed only if the child exited normally with code 0.
            ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        } else {
            // Without root, removing the owner's write bit from the folder is enough; the bit is
            // given back afterwards so the temporary folder can be removed.
            QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            ok = attempt();
            QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner);
        }
        QVERIFY(ok);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        // One file in the folder: no partly written or temporary file is left next to the kept
        // one.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 1);  // no temporary left
    }

    void startUpWithADeletedLastFileOpensANewProjectSilently() {
        // The remembered last file does not exist; start-up must fall back to an empty new project
        // without a message.
        WriteLastFile(Path("gone.gvr"));
        auto frame = NewFrame();
        frame->StartUp();
        QVERIFY(prompt_.shown.isEmpty());
        QVERIFY(Doc()->GetPath().empty());
        QCOMPARE(Doc()->GetRoot()->GetChildCount(), 0);
    }

    // Parser editors: opening a project shows its start parser; the document's notifications
    // retitle, redraw and close them.
    void parserEditorsFollowTheDocument() {
        auto frame = NewFrame();
        ParserDocRef main = FreshProject();
        ParserDocRef other = NewParser(Doc()->GetRoot(), u"Other");
        // Saving and reopening makes the document hold newly loaded objects, so the test fetches
        // them again instead of using `main` and `other`.
        prompt_.savePaths = {Path("editors.gvr")};
        QVERIFY(frame->SaveAs());
        QVERIFY(frame->OpenProject(Path("editors.gvr")));
        QMdiArea* area = frame->EditorArea();
        // Opening a project opens one editor, for its start parser.
        QCOMPARE(area->subWindowList().size(), 1);
        auto* editor = qobject_cast<CParseEditFrame*>(area->subWindowList().value(0));
        QVERIFY(editor);
        QCOMPARE(editor->windowTitle(), QStringLiteral("Main"));
        ParserDocRef loadedMain = Doc()->GetStartParser();
        // Child 1 of the root is "Other", added after "Main".
        ParserDocRef loadedOther = ParserDocRef(Doc()->GetRoot()->GetChild(1));
        QVERIFY(loadedOther);

        // Opening again activates the open editor; another parser gets its own.
        const document::ItemId otherId = document::ItemRef(loadedOther)->Identity();
        // Asking for a parser that already has an editor returns that editor rather than a second
        // window.
        QCOMPARE(frame->OpenParserEditor(editor->Parser()), editor);
        CParseEditFrame* second = frame->OpenParserEditor(otherId);
        QVERIFY(second && second != editor);
        QCOMPARE(area->subWindowList().size(), 2);

        // Renaming retitles.
        loadedOther->SetName(u"Renamed", Doc()->BeginUndo());
        // The editors react to the posted notification, so the test posts it after each change it
        // makes directly.
        document::Post(*Doc(), document::NotifyKind::kItemRenamed, loadedOther);
        QCOMPARE(second->windowTitle(), QStringLiteral("Renamed"));

        // A moved node redraws its parser's canvas (the drawn pixels change).
        const QImage before = second->Canvas()->viewport()->grab().toImage();
        // Node 1 is End; moving it 40 px changes the pixels grabbed from the canvas.
        korvel::GraphRef graph = loadedOther;
        ParserNodeRef node = graph->GetNode(1);
        document::NodeProperty p = node->GetProperty();
        p.x += 40;
        node->SetProperty(p, Doc()->BeginUndo());
        document::Post(*Doc(), document::NotifyKind::kItemsMoved, loadedOther);
        const QImage moved = second->Canvas()->viewport()->grab().toImage();
        QVERIFY(moved != before);
        // Undo and redo redraw it too.
        QVERIFY(frame->Execute(ID_EDIT_UNDO));
        QCOMPARE(second->Canvas()->viewport()->grab().toImage(), before);
        QVERIFY(frame->Execute(ID_EDIT_REDO));
        QCOMPARE(second->Canvas()->viewport()->grab().toImage(), moved);

        // Deleting the parser closes its editor; undo brings the parser, not the window, back.
        treedata::TreeNodeRef asTree = loadedOther;
        // The detached parser's editor is closed with a deferred delete, so posted deletions are
        // flushed before the window count is checked.
        asTree->Detach(Doc()->BeginUndo());
        document::Post(*Doc(), document::NotifyKind::kItemRemoved, loadedOther);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(area->subWindowList().size(), 1);

        // The active editor takes the close command; a closed editor leaves no target behind.
        const document::ItemId mainId = editor->Parser();
        // The frame is shown so that the reopened editor can become the active subwindow that the
        // close command targets.
        frame->show();
        CParseEditFrame* third = frame->OpenParserEditor(mainId);
        QVERIFY(third);
        QCOMPARE(area->activeSubWindow(), third);
        // Command states are refreshed on demand; after the close the command is disabled and
        // executing it reports false.
        frame->Commands()->UpdateAll();
        QVERIFY(frame->Commands()->Action(ID_FILE_CLOSE)->isEnabled());
        QVERIFY(frame->Execute(ID_FILE_CLOSE));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(area->subWindowList().size(), 0);
        frame->Commands()->UpdateAll();
        QVERIFY(!frame->Commands()->Action(ID_FILE_CLOSE)->isEnabled());
        QVERIFY(!frame->Execute(ID_FILE_CLOSE));

        // A new project closes every editor.
        QVERIFY(frame->OpenParserEditor(mainId));
        // The edits above left the project modified, so New first asks; No discards without
        // saving.
        prompt_.answers = {IPrompt::kAnswerNo};  // discard the changes above
        frame->Execute(ID_FILE_NEW);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(area->subWindowList().size(), 0);
        (void)main;
        (void)other;
        (void)loadedMain;
    }

    // A first start opens the user's copy of the example in the data folder, so saving never
    // touches the bundled file; a later first start keeps the user's edited copy.
    // The canvas window scrolls by the view's rules: arrows and the wheel move 20 px and grow
    // the range, page moves stay inside it.
    void canvasScrollsByTheViewsRules() {
        auto frame = NewFrame();
        // A shown frame of fixed size gives the canvas a real viewport for the scroll checks.
        frame->resize(900, 700);
        frame->show();
        FreshProject();
        CParseEditFrame* editor =
            frame->OpenParserEditor(document::ItemRef(Doc()->GetStartParser())->Identity());
        QVERIFY(editor);
        CParseEditCtrlView* canvas = editor->Canvas();
        const canvas::Point before = canvas->View().Origin();
        // A single step of the scroll bar moves the view origin and the bar's value by 20 px.
        canvas->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(canvas->View().Origin().y, before.y + 20);
        QCOMPARE(canvas->verticalScrollBar()->value(), int(before.y + 20));
        // An angle delta of -240 is two notches of 120, so the wheel adds 2 × 20 = 40 px, taking
        // the origin to 60 px past where it started.
        QWheelEvent wheel(QPointF(10, 10), canvas->mapToGlobal(QPoint(10, 10)), QPoint(),
                          QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(canvas->viewport(), &wheel);
        QCOMPARE(canvas->View().Origin().y, before.y + 60);
        // Scrolling past the content grows the extent so it reaches at least the bottom of the
        // viewport.
        const int64_t grown = canvas->View().Extent().bottom;
        QVERIFY(grown >= canvas->View().Viewport().bottom);
        // Going back to the top does not shrink the range again.
        canvas->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        QCOMPARE(canvas->View().Scroll().y, 0);
        QCOMPARE(canvas->View().Extent().bottom, grown);  // the range stays grown
    }

    // A small parser built on the real canvas with nothing but mouse and keyboard events, then
    // every gesture undone one by one with Ctrl+Z and redone with Ctrl+Y.
    void editingOnTheCanvasWithMouseAndKeysUndoesStepByStep() {
        auto frame = NewFrame();
        frame->resize(1100, 800);
        frame->show();
        // Keys and clicks reach the canvas only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        ParserDocRef parser = FreshProject();
        CParseEditFrame* editor = frame->OpenParserEditor(document::ItemRef(parser)->Identity());
        QVERIFY(editor);
        CParseEditView* canvas = editor->Canvas();
        QWidget* vp = canvas->viewport();
        canvas->setFocus();
        auto view = [&](canvas::Point c) {
            const canvas::Point v = canvas->View().ToView(c);
            return QPoint(int(v.x), int(v.y));
        };
        // Each step is checked by the project file's bytes, which is also how undo is checked at
        // the end.
        auto bytes = [] { return ProjectFileBytes(); };
        auto drag = [&](QPoint from, QPoint to) { DragOn(vp, from, to); };
        auto addNode = [&](QPoint at, int index) { AddNodeFromContextMenu(vp, at, index); };
        auto node = [&](int i) { return NodeOf(parser, i); };
        // A node's point in view coordinates, `dx` canvas units right of its position: +72 is used
        // for its output connector and +8 for its input.
        auto at = [&](int i, int dx) {
            const document::NodeProperty p = node(i)->GetProperty();
            return view({p.x + dx, p.y});
        };
        QList<QByteArray> states{bytes()};
        // Every gesture must change the bytes; the state after it is kept for the undo and redo
        // walk.
        auto step = [&] {
            QVERIFY(bytes() != states.last());
            states.append(bytes());
        };

        // Menu steps 2 and 3 give PushTag and PopTag; they become nodes 2 and 3 after Start and
        // End.
        addNode(QPoint(200, 200), 2);  // PushTag
        step();
        addNode(QPoint(450, 230), 3);  // PopTag
        step();
        QCOMPARE(korvel::GraphRef(parser)->GetNodeCount(), 4);
        QCOMPARE(node(2)->GetProperty().command, int32_t(document::kCmdPushTag));
        // The node is placed exactly at the point that was right-clicked.
        QCOMPARE(at(2, 0), QPoint(200, 200));

        // Dragging from PushTag's output to PopTag's input creates PushTag's one link.
        drag(at(2, 72), at(3, 8));  // output connector to input connector
        step();
        korvel::GraphNodeRef push = node(2);
        QCOMPARE(push->GetOutputCount(), 1);
        ParserLinkRef link = push->GetOutput(0);
        QVERIFY(korvel::GraphLinkRef(link)->GetOutput().same(korvel::GraphNodeRef(node(3))));

        const document::NodeProperty before = node(3)->GetProperty();
        // The grab point is 40 units inside the node; the node's stored position is the snapped
        // result of adding the drag distance, not the raw sum.
        drag(at(3, 40), at(3, 40) + QPoint(61, 38));  // move PopTag
        step();
        QCOMPARE(int64_t(node(3)->GetProperty().x), canvas::Snap(before.x + 61));
        QCOMPARE(int64_t(node(3)->GetProperty().y), canvas::Snap(before.y + 38));

        addNode(QPoint(450, 450), 6);  // SetText
        step();
        // Select the link by its label, then carry its end to SetText's input.
        canvas::LinkRoute route;
        // The route gives the label box; clicking its centre selects the link alone.
        QVERIFY(canvas->Scene().RouteOf(parser, link->Identity(), &route));
        const canvas::Box label = route.label.box;
        QTest::mouseClick(vp, Qt::LeftButton, {},
                          view({(label.left + label.right) / 2, (label.top + label.bottom) / 2}));
        QCOMPARE(canvas->Selection(), canvas::Selection{link->Identity()});
        // Dragging the link's end onto SetText's input reattaches the link there.
        drag(view(route.end), at(4, 8));
        step();
        QVERIFY(korvel::GraphLinkRef(link)->GetOutput().same(korvel::GraphNodeRef(node(4))));

        // Widen its label by its handle.
        QVERIFY(canvas->Scene().RouteOf(parser, link->Identity(), &route));
        // The label's end handle is dragged 47 px to the right.
        drag(view(route.label.end), view(route.label.end) + QPoint(47, 0));
        step();
        // The label's left edge sits at the source node's x plus the link's x offset; the snapped
        // right edge minus that anchor is the stored width.
        const int64_t anchor = node(2)->GetProperty().x + link->GetProperty().x;
        QCOMPARE(int64_t(link->GetProperty().width),
                 canvas::Snap(anchor + route.label.width + 47) - anchor);

        // A comment: add, double-click, type, click elsewhere.
        addNode(QPoint(200, 450), 9);  // Desc, after the separator
        step();
        QCOMPARE(node(5)->GetProperty().command, int32_t(document::kCmdDesc));
        // Double-clicking inside the comment node opens the inline text editor.
        QTest::mouseDClick(vp, Qt::LeftButton, {}, at(5, 15) + QPoint(0, -9));
        QVERIFY(canvas->Comment()->isVisible());
        QTest::keyClicks(canvas->Comment(), QStringLiteral("first note"));
        QTest::keyClick(canvas->Comment(), Qt::Key_Return);
        QTest::keyClicks(canvas->Comment(), QStringLiteral("second"));
        // While the editor is open, the main window's shortcuts leave its keys alone.
        QTest::keyClick(canvas->Comment(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(canvas->Comment(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(canvas->Selection().size(), size_t(1));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("first note\nsecond"));
        // Clicking elsewhere commits the text, closes the editor and makes one undo step.
        QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(700, 650));
        QVERIFY(!canvas->Comment()->isVisible());
        step();
        QCOMPARE(node(5)->GetProperty().descText, std::u16string(u"first note\nsecond"));
        // The starting state plus nine gestures gives ten states.
        QCOMPARE(states.size(), 10);

        // Ctrl+Z gives back each state in turn, Ctrl+Y the last one again. (The offscreen
        // platform leaves no window active after a pop-up menu closes.)
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        canvas->setFocus();
        // Walking back from the second-to-last state, each Ctrl+Z must give the state before it,
        // until nothing is left to undo.
        for (int i = states.size() - 2; i >= 0; --i) {
            QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(bytes(), states[i]);
        }
        QVERIFY(!Doc()->CanUndo());
        // Each Ctrl+Y must then give the next state again, ending at the last.
        for (int i = 1; i < states.size(); ++i) {
            QTest::keyClick(canvas, Qt::Key_Y, Qt::ControlModifier);
            QCOMPARE(bytes(), states[i]);
        }
    }

    // Ctrl+C copies what has the focus: canvas items from the canvas, the selected parser from
    // the tree; deleting a group from the tree closes the editors of the parsers inside it.
    void editCommandsFollowTheFocusBetweenTreeAndCanvas() {
        auto frame = NewFrame();
        frame->show();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        ParserDocRef main = FreshProject();
        // A PushTag node at a fixed point in Main, and a group "G" holding the parser "Inner".
        ParserNodeRef push = AddNode(main, document::kCmdPushTag, 200, 200);
        FolderItemRef group = NewFolder(Doc()->GetRoot(), u"G");
        ParserDocRef inner = NewParser(group, u"Inner");
        // The project was built without notifications, so the tree is told to show it as freshly
        // loaded.
        document::Post(*Doc(), document::NotifyKind::kLoaded);  // the tree shows the new project
        CParseEditFrame* mainEditor = frame->OpenParserEditor(document::ItemRef(main)->Identity());
        QVERIFY(frame->OpenParserEditor(document::ItemRef(inner)->Identity()));
        frame->EditorArea()->setActiveSubWindow(mainEditor);
        // Builds the bytes the clipboard is expected to hold: the parser saved with the given
        // items, or with none for a whole parser.
        auto record = [](ParserDocRef p, std::vector<ParserItemRef> items) {
            korvel::MemStreamWrite stream;
            p->Save(&stream, int(items.size()), items.data());
            return QByteArray(reinterpret_cast<const char*>(stream.data()), stream.size());
        };
        // An empty QByteArray when the clipboard has no data in the parser format.
        auto clipboard = [] {
            const QMimeData* data = QApplication::clipboard()->mimeData();
            return data ? data->data(QLatin1String(document::kParserClipboardFormat))
                        : QByteArray();
        };

        CParseEditView* canvas = mainEditor->Canvas();
        canvas->SetSelection({push->Identity()});
        canvas->setFocus();
        // The command states follow the selection through queued events, which must run before
        // Ctrl+C.
        QCoreApplication::processEvents();  // the command states follow the new selection
        QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard(), record(main, {ParserItemRef(push)}));

        CParserCtrlView* tree = frame->ProjectPane()->Tree();
        tree->setCurrentItem(FindEntry(*tree, document::ItemRef(inner)->Identity()));
        tree->setFocus();
        // With the tree focused, Ctrl+C copies the selected parser itself, recorded with no items.
        QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard(), record(inner, {}));

        // Clicking the project entry makes paste available there at once: Ctrl+V pastes.
        const int children = Doc()->GetRoot()->GetChildCount();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(tree->topLevelItem(0)).center());
        QCoreApplication::processEvents();
        QTest::keyClick(tree, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(Doc()->GetRoot()->GetChildCount(), children + 1);
        // The paste opens a rename on the new entry; Escape goes to whatever widget the editor
        // gave the focus to, or to the tree.
        QTest::keyClick(tree->viewport()->focusWidget() ? tree->viewport()->focusWidget() : tree,
                        Qt::Key_Escape);  // keep the pasted parser's name

        tree->setCurrentItem(FindEntry(*tree, document::ItemRef(group)->Identity()));
        // Deleting the group closes the editor of "Inner" inside it and leaves only Main's editor
        // open.
        QTest::keyClick(tree, Qt::Key_Delete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(frame->EditorArea()->subWindowList().size(), 1);
        QCOMPARE(frame->EditorArea()->subWindowList().value(0), mainEditor);
    }

    // A new user's first session, with nothing but mouse and keys on the real widgets: a parser
    // made in the tree, renamed and made the start parser, drawn on its canvas, its tag name and
    // pattern typed into the property grid, run on a test text, and the XML there to see.
    void aFirstSessionFromAnEmptyProjectToXml() {
        auto frame = NewFrame();
        EditorSettings settings;
        settings.editorEncode = kEncodingUtf8;
        frame->SetEditor(settings);
        frame->resize(1300, 850);
        frame->show();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        // Offscreen, closing a popup leaves no window active, so keyboard steps are preceded by
        // this.
        auto activate = [&] {  // the offscreen platform forgets the active window after pop-ups
            frame->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        };

        // The tree: select the project, "new parser" on the pane's toolbar, type its name.
        CParserView* pane = frame->ProjectPane();
        CParserCtrlView* tree = pane->Tree();
        auto click = [](QWidget* w, QPoint at) { QTest::mouseClick(w, Qt::LeftButton, {}, at); };
        // The toolbar widget of the action whose data holds the command id, or nullptr when the
        // bar has none.
        auto button = [&](int id) {
            for (QAction* a : pane->ToolBar()->actions())
                if (a->data().toInt() == id) return pane->ToolBar()->widgetForAction(a);
            return static_cast<QWidget*>(nullptr);
        };
        click(tree->viewport(), tree->visualItemRect(tree->topLevelItem(0)).center());
        click(button(ID_NEW_PARSER), QPoint(8, 8));
        // Closed label editors can linger until deleted, so the visible one is taken.
        QLineEdit* label = nullptr;
        for (QLineEdit* e : tree->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible()) label = e;
        QVERIFY(label);
        QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(label, QStringLiteral("Words"));
        QTest::keyClick(label, Qt::Key_Return);
        // The rename commits a moment after Return, hence the retrying check.
        QTRY_VERIFY(!tree->EditingLabel());
        // The project was empty, so the new parser is the root's first child.
        ParserDocRef parser = Doc()->GetRoot()->GetChild(0);
        QVERIFY(parser && parser->GetName() == u"Words");
        click(button(ID_SET_START_PARSER), QPoint(8, 8));
        QVERIFY(Doc()->GetStartParser().same(parser));
        // Double-clicking the parser's entry opens its editor as the active subwindow.
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {},
                           tree->visualItemRect(FindEntry(*tree, Id(parser))).center());
        auto* editor = qobject_cast<CParseEditFrame*>(frame->EditorArea()->activeSubWindow());
        QVERIFY(editor && editor->Parser() == Id(parser));

        // The canvas: PushTag and PopTag from the context menu, then Start → PushTag → PopTag →
        // End by dragging from outputs to inputs.
        CParseEditView* canvas = editor->Canvas();
        QWidget* vp = canvas->viewport();
        auto view = [&](int64_t x, int64_t y) {
            const canvas::Point v = canvas->View().ToView({x, y});
            return QPoint(int(v.x), int(v.y));
        };
        auto addNode = [&](QPoint at, int index) { AddNodeFromContextMenu(vp, at, index); };
        // Points are given in canvas coordinates and turned into view points so the result does
        // not depend on scrolling.
        addNode(view(140, 220), 2);  // PushTag
        addNode(view(280, 220), 3);  // PopTag
        activate();
        auto drag = [&](QPoint from, QPoint to) { DragOn(vp, from, to); };
        auto node = [&](int i) { return NodeOf(parser, i); };
        auto output = [&](int i) {
            const document::NodeProperty p = node(i)->GetProperty();
            return view(p.x + 72, p.y);
        };
        auto input = [&](int i) {
            const document::NodeProperty p = node(i)->GetProperty();
            return view(p.x + 8, p.y);
        };
        drag(output(0), input(2));  // Start → PushTag
        drag(output(2), input(3));  // PushTag → PopTag
        drag(output(3), input(1));  // PopTag → End
        // Start, PushTag and PopTag each have one output link after the three drags.
        for (int i : {0, 2, 3}) QCOMPARE(korvel::GraphNodeRef(node(i))->GetOutputCount(), 1);

        // The property grid: the PushTag node's tag name, the first link's pattern.
        auto* properties = frame->findChild<CPropertiesWnd*>();
        QVERIFY(properties);
        // Clicks the value cell, opens its editor, replaces its text and commits with Return, then
        // waits until the grid has closed the editor, which is when the value is written.
        auto typeInto = [&](PropertyGrid* grid, int row, const QString& text) {
            click(grid->Tree()->viewport(), grid->ValueRect(row).center());
            QWidget* cell = grid->OpenEditor(row);
            QVERIFY(cell);
            QTest::keyClick(cell, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(cell, text);
            QTest::keyClick(cell, Qt::Key_Return);
            QTRY_VERIFY(!grid->OpenEditor(row));
        };
        // A click 10 units above the node's position still lands on PushTag and selects it, so the
        // node grid shows.
        click(vp, view(node(2)->GetProperty().x + 40, node(2)->GetProperty().y - 10));
        QTRY_VERIFY(properties->NodeGrid()->isVisible());
        typeInto(properties->NodeGrid(), CNodePropertyWnd::kRowTagName, QStringLiteral("word"));
        QCOMPARE(node(2)->GetProperty().tagName, std::u16string(u"word"));

        ParserLinkRef first = korvel::GraphNodeRef(node(0))->GetOutput(0);
        canvas::LinkRoute route;
        QVERIFY(canvas->Scene().RouteOf(parser, first->Identity(), &route));
        const canvas::Box box = route.label.box;
        click(vp, view((box.left + box.right) / 2, (box.top + box.bottom) / 2));
        QTRY_VERIFY(properties->LinkGrid()->isVisible());
        PropertyGrid* links = properties->LinkGrid();
        click(links->Tree()->viewport(),
              links->ValueRect(CLinkPropertyWnd::kRowCondition).center());
        auto* condition =
            qobject_cast<QComboBox*>(links->OpenEditor(CLinkPropertyWnd::kRowCondition));
        QVERIFY(condition);
        // F4 opens the combo box's list and Down moves one entry from the current one, which the
        // test expects to be the regex condition; the second Return commits the cell.
        QTest::keyClick(condition, Qt::Key_F4);
        QTest::keyClick(condition->view(), Qt::Key_Down);
        QTest::keyClick(condition->view(), Qt::Key_Return);
        QTest::keyClick(condition, Qt::Key_Return);
        QTRY_COMPARE(first->GetProperty().condition, int32_t(document::kCondRegex));
        typeInto(links, CLinkPropertyWnd::kRowRegex, QStringLiteral("[a-z]+"));
        QCOMPARE(first->GetProperty().regex, std::u16string(u"[a-z]+"));

        // Run it on a test text with Ctrl+F5: the XML pane shows the word element.
        WriteFile(frame->TestCodePath(), QByteArray("hello"));
        activate();
        canvas->setFocus();
        QSignalSpy finished(frame->Pipeline(), &RunPipeline::finished);
        // Ctrl+F5 on the focused canvas starts the run.
        QTest::keyClick(canvas, Qt::Key_F5, Qt::ControlModifier);
        QVERIFY(!finished.isEmpty() || finished.wait(20000));
        QCOMPARE(finished.first().first().toInt(), int(RunPipeline::kSucceeded));
        QVERIFY(QByteArray::fromStdString(frame->Pipeline()->LastXml()).contains("<root><word/>"));
        QTreeWidget* xml = frame->XmlPane()->Tree();
        QCOMPARE(xml->topLevelItem(0)->child(0)->text(0), QStringLiteral("root"));
        QCOMPARE(xml->topLevelItem(0)->child(0)->child(0)->text(0), QStringLiteral("word"));
    }

    // A failed run explains itself under the failure line and marks the graph where it
    // stopped; a successful one can show its path; a new run or an edit takes the marks away.
    void runsExplainFailuresAndMarkTheGraph() {
        auto frame = NewFrame();
        EditorSettings settings;
        settings.editorEncode = kEncodingUtf8;
        frame->SetEditor(settings);
        // The example CSV project, with the start parser "CSV" calling "Field".
        QVERIFY(frame->OpenProject(QStringLiteral(GORVA_EXAMPLES_DIR "/csv.gvr")));
        auto run = [&](const QByteArray& text) {
            WriteFile(frame->TestCodePath(), text);
            QSignalSpy finished(frame->Pipeline(), &RunPipeline::finished);
            frame->Execute(ID_RUN);
            QVERIFY(!finished.isEmpty() || finished.wait(20000));
        };
        auto marksOf = [&](CParseEditFrame* e) -> const canvas::RunMarks& {
            return e->Canvas()->Scene().Marks();
        };

        // The quote opened before "x" never closes, so the run fails inside Field.
        run("a,b\n1,\"x\n");  // an unterminated quote
        const QStringList out = Lines(frame->OutputPane()->List());
        // The failure line is found by its text; the three lines after it explain where the run
        // stopped.
        const int failure = int(out.indexOf(QRegularExpression(QStringLiteral(".*失敗しました"))));
        QVERIFY(failure >= 0);
        QVERIFY(
            out.value(failure + 1).contains(QStringLiteral("in parser Field (called from CSV")));
        QVERIFY(out.value(failure + 2).contains(QStringLiteral("at node")));
        QVERIFY(out.value(failure + 3).contains(QStringLiteral("1: /[^\"]+/ did not match")));
        // The explanation also walks up to the start parser.
        QVERIFY(out.join('\n').contains(QStringLiteral("in parser CSV (the start parser)")));

        // The editor of Field, where the run stopped, is in front with the node and its three
        // tried links marked.
        auto* editor = qobject_cast<CParseEditFrame*>(frame->EditorArea()->activeSubWindow());
        QVERIFY(editor);
        QCOMPARE(editor->windowTitle(), QStringLiteral("Field"));
        // Field's editor is brought to the front with the stopping node marked, its three tried
        // links marked as not matching, and the stop flag set.
        QCOMPARE(marksOf(editor).nodes.size(), size_t(1));
        QCOMPARE(marksOf(editor).links.size(), size_t(3));
        for (const auto& l : marksOf(editor).links)
            QCOMPARE(int(l.mark), int(canvas::RunMarks::kNoMatch));
        QVERIFY(marksOf(editor).stopped);
        frame->Commands()->UpdateAll();
        // After a failure there is no path to show, but there are marks to clear.
        QVERIFY(!frame->Commands()->Action(ID_RUN_SHOW_PATH)->isEnabled());
        QVERIFY(frame->Commands()->Action(ID_RUN_CLEAR_MARKS)->isEnabled());

        // A successful run takes them away; its path shows on request, with pass counts.
        run("a,b\n1,2\n");
        QVERIFY(marksOf(editor).nodes.empty() && marksOf(editor).links.empty());
        frame->Commands()->UpdateAll();
        QVERIFY(frame->Commands()->Action(ID_RUN_SHOW_PATH)->isEnabled());
        QVERIFY(frame->Execute(ID_RUN_SHOW_PATH));
        auto* start = qobject_cast<CParseEditFrame*>(frame->EditorArea()->activeSubWindow());
        QCOMPARE(start->windowTitle(), QStringLiteral("CSV"));
        QVERIFY(!marksOf(start).stopped && !marksOf(start).links.empty());
        int passes = 0;
        for (const auto& l : marksOf(start).links) passes += l.count;
        // The pass counts over CSV's links add up to more than 4.
        QVERIFY(passes > 4);
        QVERIFY(!marksOf(editor).links.empty());  // Field, called four times, too

        // Editing a parser takes its marks away; the other keeps its own.
        ParserDocRef field = ParserDocRef(Doc()->FindItem(editor->Parser()));
        ParserNodeRef node = NodeOf(field, 0);
        document::NodeProperty p = node->GetProperty();
        p.x += 5;
        node->SetProperty(p, Doc()->BeginUndo());
        // Moving a node in Field and posting the change clears Field's marks only; Clear marks
        // then removes CSV's as well.
        document::Post(*Doc(), document::NotifyKind::kItemsMoved, field);
        QVERIFY(marksOf(editor).links.empty());
        QVERIFY(!marksOf(start).links.empty());
        QVERIFY(frame->Execute(ID_RUN_CLEAR_MARKS));
        QVERIFY(marksOf(start).links.empty());
    }

    void firstStartOpensACopyOfTheBundledExampleWithItsInput() {
        // No last file is remembered, so start-up takes the first-start path.
        WriteLastFile(QString());
        // The example and its input are copied into the program folder, where start-up looks for
        // them.
        QDir(dir_.path()).mkpath(QStringLiteral("examples"));
        QVERIFY(
            QFile::copy(QStringLiteral(GORVA_EXAMPLES_DIR "/csv.gvr"), Path("examples/csv.gvr")));
        QVERIFY(
            QFile::copy(QStringLiteral(GORVA_EXAMPLES_DIR "/csv.txt"), Path("examples/csv.txt")));
        QFile bundled(Path("examples/csv.gvr"));
        QVERIFY(bundled.open(QIODevice::ReadOnly));
        const QByteArray shipped = bundled.readAll();
        bundled.close();
        // The user's copy lives in the application data folder, which `main` points at a temporary
        // folder.
        const QString copy =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/examples/csv.gvr";
        QFile::remove(copy);
        QFile::remove(Path("testcode.txt"));
        int children = 0;
        {
            auto frame = NewFrame();
            // Start-up copies the example to the data folder, opens that copy and puts the
            // example's input in place as the test text.
            frame->StartUp();
            QVERIFY(Doc()->GetStartParser());
            QVERIFY(QFile::exists(Path("testcode.txt")));
            QCOMPARE(QString::fromStdU16String(Doc()->GetPath()), copy);
            children = Doc()->GetRoot()->GetChildCount();
            NewParser(Doc()->GetRoot(), u"added", Doc()->BeginUndo());
            // Saving writes the copy; the program folder's example keeps its bytes.
            QVERIFY(frame->Save());
        }
        QVERIFY(bundled.open(QIODevice::ReadOnly));
        QCOMPARE(bundled.readAll(), shipped);
        bundled.close();

        Doc()->New();
        auto again = NewFrame();
        // A second start-up with the copy present opens it as it was saved rather than copying the
        // example again.
        again->StartUp();
        QCOMPARE(QString::fromStdU16String(Doc()->GetPath()), copy);
        QCOMPARE(Doc()->GetRoot()->GetChildCount(), children + 1);  // the saved "added" is there
        QVERIFY(bundled.open(QIODevice::ReadOnly));
        QCOMPARE(bundled.readAll(), shipped);
    }

    // Every toolbar keeps its "▾" button through any customisation, and the parser-editing
    // toolbar offers the node commands as one drop-down.
    void toolbarsKeepTheirCustomiseButtonAndTheNodeDropDown() {
        auto frame = NewFrame();
        const QList<CustomToolBar*> bars = frame->findChildren<CustomToolBar*>();
        QCOMPARE(bars.size(), 2);
        for (CustomToolBar* bar : bars) {
            // Cutting the layout down to one default button and resetting it must both keep the
            // customise button.
            bar->SetLayout(bar->Defaults().mid(0, 1));
            bar->Reset();
            auto* button = bar->findChild<QToolButton*>(QStringLiteral("customize"));
            QVERIFY2(button, qPrintable(bar->objectName()));
            // The button is bound to the customise command and stays the last action on the bar.
            QCOMPARE(button->defaultAction(), frame->Commands()->Action(ID_TOOLBAR_CUSTOMIZE));
            QCOMPARE(bar->actions().last()->objectName(), QStringLiteral("customize"));
        }
        // The two bars are told apart by object name.
        CustomToolBar* edit =
            bars[0]->objectName() == QStringLiteral("editBar") ? bars[0] : bars[1];
        // The parser-editing bar carries the one drop-down action, not the single node commands.
        QAction* add = frame->Commands()->Action(ID_NODE_ADD_MENU);
        QVERIFY(edit->actions().contains(add));
        QVERIFY(!edit->actions().contains(frame->Commands()->Action(ID_NODE_PUSHTAG)));
        QVERIFY(add->menu());
        QCOMPARE(add->menu()->actions().size(), 11);  // ten commands and a separator before Desc
        auto* drop = qobject_cast<QToolButton*>(edit->widgetForAction(add));
        QVERIFY(drop);
        QCOMPARE(drop->popupMode(), QToolButton::InstantPopup);
        // Buttons show their command without the menu's mnemonic.
        QCOMPARE(drop->text(), QStringLiteral("ノードの追加"));
        QCOMPARE(frame->Commands()->Action(ID_EDIT_CUT)->iconText(), QStringLiteral("切り取り"));
    }

    void dockAndToolbarLayoutSurvivesARestart() {
        {
            auto frame = NewFrame();
            frame->show();
            // Hiding the XML pane and moving the output pane to the right, then closing, stores
            // that layout.
            frame->XmlPane()->hide();
            frame->removeDockWidget(frame->OutputPane());
            frame->addDockWidget(Qt::RightDockWidgetArea, frame->OutputPane());
            frame->OutputPane()->show();
            QVERIFY(frame->close());
        }
        auto frame = NewFrame();
        frame->show();
        // A new frame comes back with that layout.
        QVERIFY(frame->XmlPane()->isHidden());
        QCOMPARE(frame->dockWidgetArea(frame->OutputPane()), Qt::RightDockWidgetArea);
        // The default placement is put back and stored again, since the settings folder is shared
        // with later tests.
        frame->XmlPane()->show();
        frame->removeDockWidget(frame->OutputPane());
        frame->addDockWidget(Qt::BottomDockWidgetArea, frame->OutputPane());
        frame->OutputPane()->show();
        QVERIFY(frame->close());
    }

    // With no desktop to open the page (the offscreen platform has none), Help says where the
    // page is; without the page it says that it is missing.
    void helpSaysWhereThePageIsWhenNothingCanOpenIt() {
        auto frame = NewFrame();
        // Without the help page, Help shows a single message saying it was not found.
        frame->Execute(ID_HELP);
        QCOMPARE(prompt_.shown.size(), 1);
        QVERIFY(prompt_.shown.last().contains(QStringLiteral("見つかりません")));
        // Once "Help/index.htm" exists in the program folder, the message names the page's path
        // under the product caption, since nothing can open it offscreen.
        QDir(dir_.path()).mkpath(QStringLiteral("Help"));
        WriteFile(Path("Help/index.htm"), QByteArray("<html></html>"));
        frame->Execute(ID_HELP);
        QCOMPARE(prompt_.shown.size(), 2);
        QVERIFY(prompt_.shown.last().contains(Path("Help/index.htm")));
        QVERIFY(prompt_.shown.last().startsWith(S(gorva::kStrProductName) + '|'));
    }

    // An installed program's folder is not the user's: the test text then lives in the user's
    // data folder.
    void testTextMovesToTheDataFolderWhenTheProgramFolderIsNotWritable() {
        auto beside = NewFrame();
        // A writable program folder keeps the test text beside the program.
        QCOMPARE(beside->TestCodePath(), Path("testcode.txt"));
        // A program folder that does not exist sends the test text to the data folder instead.
        CMainFrame installed(&prompt_, QStringLiteral("/nonexistent-gorva-program-folder"));
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QCOMPARE(installed.TestCodePath(), QDir(data).filePath(QStringLiteral("testcode.txt")));
    }

    void settingsSurviveARestart() {
        {
            auto frame = NewFrame();
            EditorSettings e;
            e.editorPath = QStringLiteral("/usr/bin/vim");
            e.editorArgsRow = QStringLiteral("+%row %file");
            e.editorEncode = kEncodingShiftJis;
            frame->SetEditor(e);
            // The look with this id is stored along with the editor settings and the last file.
            frame->SetLook(217);
            prompt_.savePaths = {Path("last.gvr")};
            QVERIFY(frame->SaveAs());
            frame->close();
        }
        // Read back in the native format, the one `main` points at the temporary configuration
        // folder.
        QSettings::setDefaultFormat(QSettings::NativeFormat);
        auto again = NewFrame();
        QCOMPARE(again->Editor().editorPath, QStringLiteral("/usr/bin/vim"));
        QCOMPARE(again->Editor().editorArgsRow, QStringLiteral("+%row %file"));
        QCOMPARE(again->Editor().editorEncode, kEncodingShiftJis);
        QCOMPARE(ReadLastFile(), Path("last.gvr"));
        // The stored look's action is checked in the new frame and another look's is not.
        QVERIFY(again->Commands()->Action(217)->isChecked());
        QVERIFY(!again->Commands()->Action(215)->isChecked());
    }

    void undoAndRedoFollowTheHistory() {
        auto frame = NewFrame();
        FreshProject();
        // A fresh project has nothing to undo; one parser added under an undo step enables Undo.
        QVERIFY(!frame->Commands()->Action(ID_EDIT_UNDO)->isEnabled());
        ParserDocRef p = NewParser(Doc()->GetRoot(), u"P", Doc()->BeginUndo());
        document::Post(*Doc(), document::NotifyKind::kItemAdded, p);
        QVERIFY(frame->Commands()->Action(ID_EDIT_UNDO)->isEnabled());
        frame->Execute(ID_EDIT_UNDO);
        // Undo leaves only Main; Redo brings "P" back as the second child.
        QCOMPARE(Doc()->GetRoot()->GetChildCount(), 1);
        QVERIFY(frame->Commands()->Action(ID_EDIT_REDO)->isEnabled());
        frame->Execute(ID_EDIT_REDO);
        QCOMPARE(Doc()->GetRoot()->GetChildCount(), 2);
    }

    void exportWritesTheCompiledParserFile() {
        auto frame = NewFrame();
        ParserDocRef main = FreshProject();
        Connect(NodeOf(main, 0), NodeOf(main, 1));
        prompt_.savePaths = {Path("out.gvp")};
        frame->Execute(ID_FILE_EXPORT_PARSER);
        QVERIFY(prompt_.shown.isEmpty());
        QFile f(Path("out.gvp"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The exported file starts with its own signature rather than the project format's.
        QVERIFY(f.readAll().startsWith("GorvaParser"));

        // With Main no longer the start parser the check fails, and export shows an error.
        main->SetStart(false, nullptr);  // a failing check: message box, old file untouched
        prompt_.savePaths = {Path("out.gvp")};
        frame->Execute(ID_FILE_EXPORT_PARSER);
        QCOMPARE(prompt_.shown.last(),
                 S(gorva::kStrErrorCaption) + '|' + S(gorva::kStrExportFailed));
    }
};

// ---------------------------------------------------------------------------------------------

class DialogTest : public QObject {
    Q_OBJECT
    ScriptedPrompt prompt_;

    // The text shown by the combo box with that object name on a settings page.
    static QString Combo(QWidget* page) {
        return page->findChild<QComboBox*>(QStringLiteral("ctl1004"))->currentText();
    }

private slots:
    // Qt's standard buttons speak the workbench's language.
    void standardButtonsAreJapanese() {
        // Qt's own translations are installed, so the dialog buttons carry Japanese texts.
        QVERIFY(InstallQtTranslations(*QCoreApplication::instance()));
        QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No |
                             QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
        QVERIFY(!box.button(QDialogButtonBox::Yes)->text().contains(QLatin1String("Yes")));
    }

    // In every look a disabled menu item or button reads as greyed: its text stands clearly
    // closer to its background than the enabled text does.
    void rendererTakesTheScreensResolution() {
        // The returned resolution is the primary screen's logical dots per inch, and the renderer
        // is set to the same value.
        const float dpi = ApplyScreenResolution();
        QCOMPARE(dpi, float(QGuiApplication::primaryScreen()->logicalDotsPerInch()));
        QCOMPARE(korvel::ScreenResolution(), dpi);
    }

    void disabledTextIsGreyedInEveryLook() {
        // Weighted brightness with weights 0.3, 0.59 and 0.11.
        auto lum = [](const QColor& c) {
            return 0.3 * c.red() + 0.59 * c.green() + 0.11 * c.blue();
        };
        const std::pair<QPalette::ColorRole, QPalette::ColorRole> roles[] = {
            {QPalette::Text, QPalette::Base},
            {QPalette::WindowText, QPalette::Window},
            {QPalette::ButtonText, QPalette::Button}};
        // Each look is checked for text on its base, window text on the window, and button text on
        // the button.
        for (int id = ID_LOOK_FIRST; id <= ID_LOOK_LAST; ++id) {
            ApplyLook(id);
            const QPalette p = QApplication::palette();
            for (auto [text, ground] : roles) {
                const double bg = lum(p.color(QPalette::Active, ground));
                const double enabled = std::abs(lum(p.color(QPalette::Active, text)) - bg);
                const double disabled = std::abs(lum(p.color(QPalette::Disabled, text)) - bg);
                // Disabled text must stand 20 % to 60 % as far from the background as enabled
                // text: with white (255) behind black text, disabled text must have a brightness
                // from 102 to 204.
                QVERIFY2(disabled < 0.6 * enabled && disabled > 0.2 * enabled,
                         qPrintable(QStringLiteral("look %1 role %2").arg(id).arg(int(text))));
            }
        }
        // The palette is application-wide, so a fixed look is applied again instead of leaving the
        // loop's last one for later tests.
        ApplyLook(215);
    }

    void projectSheetRefusesAnEmptyTagAndStaysOpen() {
        document::DocumentSettings s = document::DefaultSettings();
        CProjectDlg dlg(&prompt_, s);
        auto* tag = dlg.Page()->findChild<QLineEdit*>(QStringLiteral("ctl1007"));
        // The document tag field cleared; accepting must be refused with a message and leave the
        // dialog not accepted.
        tag->setText(QString());
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(prompt_.shown.last(),
                 S(gorva::kStrProductName) + '|' + S(gorva::kStrDocumentTagEmpty));
        // With a tag and a system id the dialog accepts, and its values carry both.
        tag->setText(QStringLiteral("doc"));
        dlg.findChild<QLineEdit*>(QStringLiteral("ctl1006"))->setText(QStringLiteral("d.dtd"));
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(dlg.Values().documentTag == std::u16string(u"doc"));
        QVERIFY(dlg.Values().systemId == std::u16string(u"d.dtd"));
    }

    void projectSheetMatchesTheEncodingCaseInsensitively() {
        document::DocumentSettings s = document::DefaultSettings();
        // A lowercase name selects the entry that matches without regard to case, and the values
        // hold the list's spelling.
        s.encoding = u"utf-16";
        CProjectDlg lower(&prompt_, s);
        QCOMPARE(Combo(lower.Page()), QStringLiteral("UTF-16"));
        QVERIFY(lower.Values().encoding == std::u16string(u"UTF-16"));
        s.encoding = u"EUC-JP";
        CProjectDlg other(&prompt_, s);
        QCOMPARE(Combo(other.Page()), QStringLiteral("EUC-JP"));
        QVERIFY(other.Values().encoding == std::u16string(u"EUC-JP"));
    }

    void okAndCancelOnTheFrameSheets() {
        QTemporaryDir dir;
        CMainFrame frame(&prompt_, dir.path());
        FreshProject();
        QVERIFY(!Doc()->IsModified());
        // Queued before Execute opens the modal sheet; it fills the field with that object name,
        // when the sheet has one, and presses OK or Cancel.
        auto answer = [](bool ok) {
            QTimer::singleShot(0, [ok] {
                auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                QVERIFY(dlg);
                auto* path = dlg->findChild<QLineEdit*>(QStringLiteral("ctl1001"));
                if (path) path->setText(QStringLiteral("edited"));
                ok ? dlg->accept() : dlg->reject();
            });
        };
        answer(false);
        frame.Execute(ID_PROJECT_SETTINGS);
        QVERIFY(!Doc()->IsModified());
        // On the project sheet that field is the DOCTYPE name; on the settings sheet below it is
        // the editor path.
        answer(true);  // OK, even with only the DOCTYPE name edited, marks the project modified
        frame.Execute(ID_PROJECT_SETTINGS);
        QVERIFY(Doc()->IsModified());
        QVERIFY(Doc()->GetSettings().doctypeName == std::u16string(u"edited"));

        const EditorSettings before = frame.Editor();
        answer(false);
        frame.Execute(ID_SETTINGS);
        // Cancel leaves the editor settings as they were; OK takes the edited path.
        QVERIFY(frame.Editor() == before);
        answer(true);
        frame.Execute(ID_SETTINGS);
        QCOMPARE(frame.Editor().editorPath, QStringLiteral("edited"));
    }

    void browseReplacesThePathOnlyWhenConfirmed() {
        EditorSettings e;
        e.editorPath = QStringLiteral("old");
        CSettingDlg dlg(&prompt_, e);
        // The empty open-file script stands for a cancelled browse, which keeps the old path.
        dlg.Page()->Browse();  // cancelled
        QCOMPARE(dlg.Values().editorPath, QStringLiteral("old"));
        prompt_.openPaths = {QStringLiteral("/usr/bin/editor")};
        dlg.Page()->Browse();
        QCOMPARE(dlg.Values().editorPath, QStringLiteral("/usr/bin/editor"));
    }
};

// ---------------------------------------------------------------------------------------------

class PartsTest : public QObject {
    Q_OBJECT
private slots:
    void testCodeDecoding() {
        // A leading UTF-8 BOM is dropped.
        QVERIFY(DecodeTestCode("\xEF\xBB\xBF"
                               "abc",
                               kEncodingUtf8) == std::u16string(u"abc"));
        // Two of the three BOM bytes are not a BOM and decode to two characters.
        QCOMPARE(DecodeTestCode("\xEF\xBB", kEncodingUtf8).size(), size_t(2));  // not a BOM
        QVERIFY(DecodeTestCode("a\0b", kEncodingUtf8) == std::u16string(u"a"));
        // Decoding stops at a NUL byte even when it lies inside the string's length.
        QVERIFY(DecodeTestCode(std::string("a\0b", 3), kEncodingUtf8) == std::u16string(u"a"));
        QVERIFY(DecodeTestCode("\x82\xa0\x8a\xbf", kEncodingShiftJis) == std::u16string(u"あ漢"));
        // An encoding value outside the known ones decodes to nothing.
        QVERIFY(DecodeTestCode("abc", static_cast<TestEncoding>(7)).empty());
    }

    void editorCommandKeepsThePathOneArgument() {
        EditorSettings e;
        e.editorPath = QStringLiteral("code");
        e.editorArgs = QStringLiteral("--new-window %file");
        e.editorArgsRow = QStringLiteral("--goto \"%file:%row:%column\"");
        // A path with a space, a "%row" and a semicolon; it must stay one argument and its
        // placeholder must not be expanded.
        const QString path = QStringLiteral("/tmp/my dir/%row; rm -rf.txt");
        // Without a row (-1) the plain argument template is used.
        EditorCommand plain = MakeEditorCommand(e, path, -1, -1);
        QCOMPARE(plain.arguments, (QStringList{QStringLiteral("--new-window"), path}));
        EditorCommand at = MakeEditorCommand(e, path, 2, 4);
        // With the row template, row 2 and column 4 become 3 and 5, and the quoted part stays one
        // argument with its quotes removed.
        QCOMPARE(at.arguments, (QStringList{QStringLiteral("--goto"), path + ":3:5"}));
        e.editorArgsRow = QStringLiteral("%file");
        QCOMPARE(MakeEditorCommand(e, path, 2, 4).arguments, QStringList{path});
        e.editorPath = QStringLiteral("/nonexistent/editor");
        // An editor that cannot start makes StartEditor report false.
        QVERIFY(!StartEditor(e, path, -1, -1));
    }

    void xmlTreeShowsAttributesBeforeChildrenAndTheDocumentType() {
        using namespace xercesc_3_2;
        korvel::XmlPlatform platform;
        DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"");
        // A document type with an empty public id and a system id.
        DOMDocumentType* type = impl->createDocumentType(u"root", u"", u"root.dtd");
        DOMDocument* doc = impl->createDocument(nullptr, u"root", type);
        DOMElement* root = doc->getDocumentElement();
        DOMElement* child = doc->createElement(u"item");
        root->appendChild(child);
        root->setAttribute(u"id", u"7");
        child->appendChild(doc->createTextNode(u"text"));
        COutputXmlCtrlWnd tree;
        tree.Fill(doc);
        QTreeWidgetItem* top = tree.topLevelItem(0);
        QCOMPARE(top->childCount(), 2);
        QTreeWidgetItem* doctype = top->child(0);
        QCOMPARE(doctype->text(0), QStringLiteral("root"));
        // The document type comes first with its system id as its only child; an empty public id
        // gets no item.
        QCOMPARE(doctype->childCount(), 1);  // the empty public id is left out
        QCOMPARE(doctype->child(0)->text(0), QStringLiteral("root.dtd"));
        QTreeWidgetItem* element = top->child(1);
        // The element shows its attribute first, with the value as the attribute's child, and its
        // child elements after.
        QCOMPARE(element->child(0)->text(0), QStringLiteral("id"));
        QCOMPARE(element->child(0)->childCount(), 1);
        QCOMPARE(element->child(0)->child(0)->text(0), QStringLiteral("7"));
        QCOMPARE(element->child(1)->text(0), QStringLiteral("item"));
        QCOMPARE(element->child(1)->child(0)->text(0), QStringLiteral("text"));
        // Collapsing and expanding everything reaches both the top item and nested elements.
        tree.SetExpandedAll(false);
        QVERIFY(!top->isExpanded());
        tree.SetExpandedAll(true);
        QVERIFY(element->child(1)->isExpanded());
        doc->release();
    }

    // A wide document shows at once: an item creates its children when first expanded, a
    // batch at a time, and a "more" item adds the next batch in its place.
    void xmlTreeCreatesItemsOnlyAsTheyAreShown() {
        using namespace xercesc_3_2;
        constexpr int kBatch = COutputXmlCtrlWnd::kBatch;
        korvel::XmlPlatform platform;
        DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"");
        DOMDocument* doc = impl->createDocument(nullptr, u"root", nullptr);
        // Two full batches plus five, so two "more" items are needed before every row exists.
        const int rows = 2 * kBatch + 5;
        for (int i = 0; i < rows; ++i) {
            DOMElement* row = doc->createElement(u"row");
            const std::u16string number = QString::number(i).toStdU16String();
            row->appendChild(doc->createTextNode(number.c_str()));
            doc->getDocumentElement()->appendChild(row);
        }
        COutputXmlCtrlWnd tree;
        tree.Fill(doc);
        QTreeWidgetItem* root = tree.topLevelItem(0)->child(0);
        QVERIFY(root->isExpanded());
        // Filling creates one batch under the document element followed by a "more" item.
        QCOMPARE(root->childCount(), kBatch + 1);
        QVERIFY(COutputXmlCtrlWnd::IsMoreItem(root->child(kBatch)));
        QVERIFY(root->child(0)->isExpanded());  // the first rows fit in what Fill expands
        QTreeWidgetItem* late = root->child(kBatch - 1);
        // A row past what Fill expands has no children yet but shows an expand indicator;
        // expanding it creates its text child.
        QCOMPARE(late->childCount(), 0);
        QCOMPARE(late->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
        late->setExpanded(true);
        QCOMPARE(late->childCount(), 1);
        QCOMPARE(late->child(0)->text(0), QString::number(kBatch - 1));

        // Expanding everything touches only items that exist and creates nothing beyond a "more"
        // item.
        tree.SetExpandedAll(true);  // everything created so far, never beyond a "more" item
        QCOMPARE(root->childCount(), kBatch + 1);
        QCOMPARE(root->child(kBatch - 2)->childCount(), 1);
        // Each "more" item is replaced by the next batch and a new "more" item; after the second,
        // the five last rows are added with none after them.
        tree.ShowMore(root->child(kBatch));
        QCOMPARE(root->childCount(), 2 * kBatch + 1);
        QCOMPARE(root->child(kBatch)->text(0), QStringLiteral("row"));
        tree.ShowMore(root->child(2 * kBatch));
        QCOMPARE(root->childCount(), rows);
        QVERIFY(!COutputXmlCtrlWnd::IsMoreItem(root->child(rows - 1)));
        root->child(rows - 1)->setExpanded(true);
        QCOMPARE(root->child(rows - 1)->child(0)->text(0), QString::number(rows - 1));
        // The tree items are cleared first, then the DOM document is released.
        tree.clear();
        doc->release();
    }

    // The canvas's surface reaches the window as the same premultiplied colours, in the SIMD
    // body and the row's rest alike (widths 1 to 9).
    void presentedImageHoldsTheSurfacesColours() {
        // Widths 1 to 9 cover rows that fit wholly in the wide loop, rows that are shorter, and
        // rows with a rest after it.
        for (int w = 1; w <= 9; ++w) {
            auto surface = korvel::surface_object::create<korvel::Surface>();
            const int size[2] = {w, 2};
            static_cast<korvel::Surface*>(surface.get())
                ->CreateBuffer(size, korvel::PixelFormat::kColorAlpha);
            int stride = 0;
            uint8_t* bits = surface->GetBits(&stride);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t* p = bits + y * stride + 4 * x;
                    // Colour bytes above the alpha of 7 are left as written; the test expects them
                    // back unchanged.
                    p[0] = uint8_t(200 + x), p[1] = uint8_t(10 * x), p[2] = uint8_t(y), p[3] = 7;
                }
            QImage image;
            PresentSurface(surface, image);
            QCOMPARE(image.size(), QSize(w, 2));
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < w; ++x)
                    QCOMPARE(reinterpret_cast<const uint32_t*>(image.constScanLine(y))[x],
                             (uint32_t(200 + x) << 24) | (uint32_t(10 * x) << 16) |
                                 (uint32_t(y) << 8) | 7u);
        }
    }

    void nodeIconsAreEmbeddedAsRgbaPhotoshopFiles() {
        const char16_t* names[] = {u"NODE_START",     u"NODE_END",         u"NODE_NONE",
                                   u"NODE_CLEARTEXT", u"NODE_PUSHTAG",     u"NODE_POPTAG",
                                   u"NODE_SETATTR",   u"NODE_SETATTRTEXT", u"NODE_SETTEXT",
                                   u"NODE_PUSHTEXT",  u"NODE_POPTEXT"};
        int compressed = 0;
        for (const char16_t* name : names) {
            korvel::ResourceReader r;
            QVERIFY2(r.Open(korvel::ProgramResources(), name),
                     qPrintable(QString::fromUtf16(name)));
            // The fixed 26-byte Photoshop file header; its fields are big-endian, hence the
            // byte-by-byte reading below.
            unsigned char header[26];
            QCOMPARE(r.Read(header, 1, 26, false), 26);
            QCOMPARE(QByteArray(reinterpret_cast<char*>(header), 4), QByteArray("8BPS"));
            auto be = [&](int at, int n) {
                uint32_t v = 0;
                for (int i = 0; i < n; ++i) v = v << 8 | header[at + i];
                return v;
            };
            QCOMPARE(be(12, 2), 4u);   // R, G, B, alpha
            QCOMPARE(be(14, 4), 33u);  // height
            QCOMPARE(be(18, 4), 80u);  // width
            QCOMPARE(be(22, 2), 8u);
            QCOMPARE(be(24, 2), 3u);  // RGB
            // Skip colour mode data, resources and layers to the compression word.
            for (int section = 0; section < 3; ++section) {
                uint32_t len = 0;
                QVERIFY(r.Read(&len, 4, 1, true) == 1);
                QVERIFY(r.Seek(len, 1));
            }
            uint16_t method = 0;
            QVERIFY(r.Read(&method, 2, 1, true) == 1);
            // Counts the icons whose compression word is 1.
            compressed += method == 1;
        }
        QVERIFY(compressed > 0 && compressed < 11);  // both decoding paths are used

        // And every icon decodes: an opaque ellipse centre, transparent corners, 96 dpi.
        for (const char16_t* name : names) {
            auto reader = korvel::stream_read_object::create<korvel::ResourceReader>();
            QVERIFY(static_cast<korvel::ResourceReader*>(reader.get())
                        ->Open(korvel::ProgramResources(), name));
            korvel::LoaderImagefile loader;
            QVERIFY(loader.Open(reader));
            int size[2];
            loader.GetSize(size, 0);
            // Every icon decodes to 80 × 33 pixels at 96 dpi.
            QCOMPARE(size[0], 80);
            QCOMPARE(size[1], 33);
            float dpi[2];
            loader.GetResolution(dpi, 0);
            QCOMPARE(dpi[0], 96.0f);
            std::vector<uint8_t> px(80 * 33 * 4);
            QVERIFY(loader.ReadImage(0, korvel::PixelFormat::kColorAlpha, px.data(), 80 * 4));
            QCOMPARE(int(px[0]), 0);                     // top-left corner: transparent
            // Row 16, column 40 is the middle of the 80 × 33 image: byte (16 × 80 + 40) × 4 =
            // 5280.
            QCOMPARE(int(px[(16 * 80 + 40) * 4]), 255);  // centre: opaque
        }
    }

    void xmlTextDecodesEachProjectEncoding() {
        korvel::XmlPlatform platform;
        QCOMPARE(DecodeXml("<a>\xe3\x81\x82</a>", QStringLiteral("UTF-8")),
                 QStringLiteral("<a>あ</a>"));
        // UTF-16 without a BOM is read little-endian here: "<\0a\0>\0" decodes to "<a>".
        QCOMPARE(DecodeXml(std::string("<\0a\0>\0", 6), QStringLiteral("UTF-16")),
                 QStringLiteral("<a>"));
        QCOMPARE(DecodeXml("\x82\xa0", QStringLiteral("SHIFT_JIS")), QStringLiteral("あ"));
        // Any encoding the library writes decodes, through the same library.
        QCOMPARE(DecodeXml("\xa4\xa2", QStringLiteral("EUC-JP")), QStringLiteral("あ"));
        QCOMPARE(DecodeXml("caf\xe9", QStringLiteral("ISO-8859-1")), QStringLiteral("café"));
        // With the FF FE BOM, the mark is dropped and only the "<" remains.
        QCOMPARE(DecodeXml(std::string("\xff\xfe<\0", 4), QStringLiteral("UTF-16")),
                 QStringLiteral("<"));
        // An encoding the library does not know decodes to an empty string.
        QVERIFY(DecodeXml("abc", QStringLiteral("no-such-encoding")).isEmpty());
    }
};

// The project pane: the drop rule as a table, then the tree driven by real mouse and keys.
class ProjectPaneTest : public QObject {
    Q_OBJECT
    ScriptedPrompt prompt_;

    static QByteArray Bytes() { return ProjectFileBytes(); }
    static bool Shows(QTreeWidgetItem* entry, TreeImage image) {
        // Icons are compared by cache key, so this holds only while TreeIcon hands out the same
        // icon for a picture each time.
        return entry && entry->icon(0).cacheKey() == TreeIcon(image).cacheKey();
    }

private slots:
    void init() {
        // A fresh prompt and an empty project for each test.
        prompt_ = ScriptedPrompt();
        Doc()->New();
    }

    void dropRuleKeepsTheTreeATree() {
        // root { G1 { G2 { P3 } }, P1, P2 }
        treedata::TreeNodeRef root = Doc()->GetRoot();
        treedata::TreeNodeRef g1 = NewFolder(root, u"G1");
        treedata::TreeNodeRef g2 = NewFolder(g1, u"G2");
        treedata::TreeNodeRef p3 = NewParser(g2, u"P3");
        treedata::TreeNodeRef p1 = NewParser(root, u"P1");
        treedata::TreeNodeRef p2 = NewParser(root, u"P2");
        using P = DropPosition;
        // Each case names the dragged item, the target, the position and the expected parent and
        // index; an empty parent means the drop is refused.
        const struct {
            const char* what;
            treedata::TreeNodeRef dragged, target;
            DropPosition position;
            treedata::TreeNodeRef parent;  // empty: refused
            int index;
        } cases[] = {
            {"into its own subgroup", g1, g2, P::kInto, {}, 0},
            {"onto itself", g1, g1, P::kBefore, {}, 0},
            {"the root", root, p1, P::kAfter, {}, 0},
            {"beside the root", p1, root, P::kBefore, {}, 0},
            {"nowhere", p1, p2, P::kNone, {}, 0},
            {"into a parser", p1, p2, P::kInto, {}, 0},
            {"into the root", p3, root, P::kInto, root, 3},
            {"before a parser", p2, p1, P::kBefore, root, 1},
            {"after a parser", p1, p2, P::kAfter, root, 3},
            {"into a group", p1, g2, P::kInto, g2, 1},
            {"before a group", p3, g1, P::kBefore, root, 0},
            {"after a nested group", p1, g2, P::kAfter, g1, 1},
        };
        for (const auto& c : cases) {
            const DropPlan plan = PlanDrop(root, c.target, c.dragged, c.position);
            // Acceptance must match whether a parent is expected; parent and index are only
            // checked when the drop is accepted.
            QVERIFY2(plan.accepted == bool(c.parent), c.what);
            if (c.parent) {
                QVERIFY2(plan.parent.same(c.parent), c.what);
                QVERIFY2(plan.index == c.index, c.what);
            }
        }
    }

    void treeActionsWithMouseAndKeysUndoToTheBytes() {
        ParserDocRef main = FreshProject();
        CParserView pane(&prompt_);
        pane.resize(300, 500);
        pane.show();
        pane.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&pane));
        CParserCtrlView* tree = pane.Tree();
        tree->setFocus();
        // The undo and redo walk at the end checks the project file's bytes against these states.
        QList<QByteArray> states{Bytes()};
        auto step = [&] {
            QVERIFY(Bytes() != states.last());
            states.append(Bytes());
        };
        auto entry = [&](const korvel::object& item) { return FindEntry(*tree, Id(item)); };
        auto centre = [&](QTreeWidgetItem* e) { return tree->visualItemRect(e).center(); };
        // The open label editor (closed ones linger a moment before they are deleted).
        auto labelEditor = [&]() -> QLineEdit* {
            for (QLineEdit* e : tree->viewport()->findChildren<QLineEdit*>())
                if (e->isVisible()) return e;
            return nullptr;
        };
        // Select all and Backspace empty the field first; Return commits, and the wait for the
        // editor to close is skipped for an empty name, which reopens the editor.
        auto typeName = [&](const QString& name) {
            QLineEdit* editor = labelEditor();
            QVERIFY(editor && tree->EditingLabel());
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(editor, Qt::Key_Backspace);
            QTest::keyClicks(editor, name);
            QTest::keyClick(editor, Qt::Key_Return);
            // The editor commits a moment later (an empty name then asks again).
            if (!name.isEmpty()) QTRY_VERIFY(!tree->EditingLabel());
        };

        // A group under the (collapsed) root: the root opens and "NewGroup" is being renamed.
        document::ItemRef(Doc()->GetRoot())->expanded = 0;
        tree->setCurrentItem(tree->topLevelItem(0));
        pane.ToolBar()->actions().at(0)->trigger();
        QVERIFY(tree->EditingLabel());
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("NewGroup"));
        QCOMPARE(int(document::ItemRef(Doc()->GetRoot())->expanded), 1);
        QVERIFY(tree->topLevelItem(0)->isExpanded());
        // Adding the group and naming it are two separate undo steps.
        step();
        typeName(QStringLiteral("Lexers"));
        step();
        treedata::TreeNodeRef group = Doc()->GetRoot()->GetChild(1);
        QCOMPARE(FolderItemRef(group)->GetName(), std::u16string(u"Lexers"));

        // An empty name is refused with a message; the old name stays and editing starts again.
        QTest::keyClick(tree, Qt::Key_F2);
        typeName(QString());
        QTRY_COMPARE(prompt_.shown.size(), 1);
        QCOMPARE(prompt_.shown.last(), S(kStrProductName) + '|' + S(kStrEnterName));
        QTRY_VERIFY(tree->EditingLabel());
        QTest::keyClick(labelEditor(), Qt::Key_Escape);
        QTRY_VERIFY(!tree->EditingLabel());
        QCOMPARE(FolderItemRef(group)->GetName(), std::u16string(u"Lexers"));
        QCOMPARE(Bytes(), states.last());

        // A parser in the group, made the start parser: the two pictures swap.
        tree->setFocus();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre(entry(group)));
        // With the group selected, the second toolbar action adds a parser inside it.
        pane.ToolBar()->actions().at(1)->trigger();
        step();
        typeName(QStringLiteral("Number"));
        step();
        ParserDocRef number = group->GetChild(0);
        // The start parser is told apart by its picture; making "Number" the start parser swaps
        // the two pictures and disables the command for it.
        QVERIFY(Shows(entry(number), kImageParser) && Shows(entry(main), kImageStartParser));
        QVERIFY(tree->CanExecute(ID_SET_START_PARSER));
        tree->Execute(ID_SET_START_PARSER);
        step();
        QVERIFY(Shows(entry(number), kImageStartParser) && Shows(entry(main), kImageParser));
        QVERIFY(!tree->CanExecute(ID_SET_START_PARSER));

        // Copy and paste of the start parser into the root: the copy is not the start parser.
        QVERIFY(tree->OnCommand(ID_EDIT_COPY));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre(tree->topLevelItem(0)));
        // Pasting into the root makes a copy that keeps the name and is not the start parser.
        QVERIFY(tree->OnCommand(ID_EDIT_PASTE));
        step();
        QTest::keyClick(labelEditor(),
                        Qt::Key_Escape);  // keep its name
        ParserDocRef copy = Doc()->GetRoot()->GetChild(2);
        QVERIFY(copy && !copy->IsStart() && copy->GetName() == u"Number");
        QVERIFY(Doc()->GetStartParser().same(number));

        // Drags: the top 5 px of "Main" puts the copy before it; a group never goes into itself.
        tree->setFocus();
        // The 12 px move starts the drag before the pointer goes to the target; the cursor is read
        // while the drag is over it.
        auto drag = [&](QTreeWidgetItem* from, QPoint to, QCursor* during = nullptr) {
            const QPoint start = centre(from);
            QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, start);
            QTest::mouseMove(tree->viewport(), start + QPoint(0, 12));
            QTest::mouseMove(tree->viewport(), to);
            if (during) *during = tree->viewport()->cursor();
            QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, to);
        };
        const QRect mainRect = tree->visualItemRect(entry(main));
        // Two pixels below the top of Main's row is within its top 5 px, so the copy lands before
        // Main at index 0 and stays the current item.
        drag(entry(copy), QPoint(mainRect.center().x(), mainRect.top() + 2));
        step();
        treedata::TreeNodeRef copyNode = copy;
        QCOMPARE(Doc()->GetRoot()->IndexOfChild(copyNode), 0);
        QCOMPARE(tree->currentItem(), entry(copy));

        {
            // A nested group added directly, with an undo step and a notification, so the group's
            // own child becomes a drop target.
            FolderItemRef inner = FolderItemRef::create<FolderItem>();
            inner->SetName(u"Inner", nullptr);
            treedata::TreeNodeRef asTree = inner;
            group->InsertChild(asTree, 1, Doc()->BeginUndo());
            document::Post(*Doc(), document::NotifyKind::kItemAdded, inner);
        }
        // Escape closes the label editor the addition opened.
        QTest::keyClick(labelEditor(), Qt::Key_Escape);
        step();
        QCursor refused;
        // Dragging a group onto its own child shows the refused "into" cursor and changes nothing.
        drag(entry(group), centre(entry(group->GetChild(1))), &refused);
        QCOMPARE(refused.pixmap().cacheKey(),
                 DragCursor(DropPosition::kInto, false).pixmap().cacheKey());
        QCOMPARE(Bytes(), states.last());

        // Delete by key.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre(entry(copy)));
        QTest::keyClick(tree, Qt::Key_Delete);
        step();
        QVERIFY(!entry(copy));

        // Every step undone gives back the bytes before it; redone, the bytes after it.
        for (int i = states.size() - 2; i >= 0; --i) {
            QVERIFY(Doc()->Undo());
            document::Post(*Doc(), document::NotifyKind::kUndo);
            QCOMPARE(Bytes(), states[i]);
        }
        // After the full undo Main is the start parser again; after the full redo it is "Number".
        QVERIFY(Shows(entry(main), kImageStartParser));
        for (int i = 1; i < states.size(); ++i) {
            QVERIFY(Doc()->Redo());
            document::Post(*Doc(), document::NotifyKind::kRedo);
            QCOMPARE(Bytes(), states[i]);
        }
        QVERIFY(Shows(entry(number), kImageStartParser));
    }

    void damagedClipboardDataChangesNothing() {
        FreshProject();
        CParserView pane(&prompt_);
        auto* data = new QMimeData;
        // Bytes in the group clipboard format that do not load as a group.
        data->setData(QLatin1String(document::kFolderClipboardFormat), QByteArray("\x05\0\0", 3));
        QApplication::clipboard()->setMimeData(data);
        pane.Tree()->setCurrentItem(pane.Tree()->topLevelItem(0));
        const QByteArray before = Bytes();
        // The paste is handled, shows one load-failure message, and leaves both the project bytes
        // and the undo history unchanged.
        QVERIFY(pane.Tree()->Execute(ID_EDIT_PASTE));
        QCOMPARE(prompt_.shown, QStringList{S(kStrProductName) + '|' + S(kStrClipboardLoadFailed)});
        QCOMPARE(Bytes(), before);
        QVERIFY(!Doc()->CanUndo());
    }
};

int main(int argc, char** argv) {
    // Settings and data go to temporary folders, never to the user's.
    QTemporaryDir config, data;
    // Set before QApplication exists, so the standard paths resolve to the temporary folders from
    // the start.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The native settings format is also pointed at the temporary configuration folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    // The test objects run in this order on the same document and settings, and the exit code is
    // the sum of their failure counts.
    int failures = 0;
    PartsTest parts;
    failures += QTest::qExec(&parts, argc, argv);
    DialogTest dialogs;
    failures += QTest::qExec(&dialogs, argc, argv);
    PipelineTest pipeline;
    failures += QTest::qExec(&pipeline, argc, argv);
    FrameTest frame;
    failures += QTest::qExec(&frame, argc, argv);
    ProjectPaneTest projectPane;
    failures += QTest::qExec(&projectPane, argc, argv);
    return failures;
}

#include "app_tests.moc"

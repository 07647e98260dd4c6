// Workbench behaviour under QT_QPA_PLATFORM=offscreen: the run pipeline's messages, the
// unsaved-changes paths, start-up and settings persistence, the settings sheets, the output
// panes. Message boxes and file dialogs are answered by a scripted prompt.
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <xercesc/dom/DOM.hpp>

#include "../project/project_fixture.h"
#include "app/dialogs/setting_dlg.h"
#include "app/external_editor.h"
#include "app/main_frame.h"
#include "app/panes/output_wnd.h"
#include "app/panes/output_xml_wnd.h"
#include "app/prompt.h"
#include "app/run_pipeline.h"
#include "app/settings_store.h"
#include "app/text_decode.h"
#include "base/file_stream.h"
#include "base/resource.h"
#include "project/strings.h"
#include "render/image_loader.h"
#include "runtime/xml_parser_process.h"

using namespace gorva;
using namespace gorva_test;

namespace {

// Answers dialogs from a script and records every message shown.
class ScriptedPrompt : public IPrompt {
public:
    std::deque<Answer> answers;
    std::deque<QString> savePaths, openPaths;
    QStringList shown;  // "caption|text"

    Answer Message(QWidget*, const QString& text, const QString& caption, Buttons, Icon) override {
        shown << caption + QLatin1Char('|') + text;
        if (answers.empty()) return kAnswerCancel;
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    QString SaveFileName(QWidget*, const QString&, const QString&) override {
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

QString S(int id) { return QString::fromUtf16(document::LoadString(id)); }

DocumentRef Doc() { return document::GetDocument(); }

// A fresh project in the process-wide document with a start parser "Main".
ParserDocRef FreshProject() {
    DocumentRef doc = Doc();
    doc->New();
    ParserDocRef main = NewParser(doc->GetRoot(), u"Main");
    doc->SetStartParser(main, nullptr);
    return main;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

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
    ScriptedPrompt prompt_;
    std::unique_ptr<CMainFrame> frame_;

    QString TestCode() const { return dir_.filePath(QStringLiteral("testcode.txt")); }

    // Runs the pipeline and waits for its end; answers the outcome.
    int Run() {
        QSignalSpy spy(frame_->Pipeline(), &RunPipeline::finished);
        frame_->Execute(ID_RUN);
        if (spy.isEmpty()) spy.wait(20000);
        return spy.isEmpty() ? -1 : spy.first().first().toInt();
    }
    QStringList Output() { return Lines(frame_->OutputPane()->List()); }

private slots:
    void init() {
        frame_ = std::make_unique<CMainFrame>(&prompt_, dir_.path());
        EditorSettings e;
        e.editorEncode = kEncodingUtf8;
        frame_->SetEditor(e);
    }
    void cleanup() {
        Doc()->New();
        frame_.reset();
        QFile::remove(TestCode());
    }

    void successOnAnEmptyTextGivesTheDocumentElementAlone() {
        ParserDocRef main = FreshProject();
        Connect(NodeOf(main, 0), NodeOf(main, 1));
        QVERIFY(!QFile::exists(TestCode()));
        QCOMPARE(Run(), int(RunPipeline::kSucceeded));
        QVERIFY(QFile::exists(TestCode()));  // created empty
        QCOMPARE(Output(), (QStringList{S(document::kStrBannerCheck), S(document::kStrSuccess),
                                        S(document::kStrBannerRun), S(document::kStrSuccess),
                                        S(document::kStrBannerXml), S(document::kStrSuccess)}));
        // The run's "成功" carries row 0, column 0.
        QCOMPARE(frame_->OutputPane()->List()->Positions().count(), 1);
        QCOMPARE(frame_->OutputPane()->List()->Positions()[0].row, 0);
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
        // "ab\r\n" twice, then "xyzwQ": the failure is on the third line, fifth character.
        QTest::newRow("failure, CR LF") << QByteArray("ab\r\nab\r\nxyzwQ") << "[^Q]*" << 0
                                        << S(document::kStrRunFailed) << 2 << 4;
        QTest::newRow("partial success")
            << QByteArray("abc\ndef") << "abc\\n?d" << 3 << S(document::kStrRunPartial) << 1 << 1;
        QTest::newRow("overflow") << QByteArray("x") << "" << 1 << S(document::kStrRunOverflow) << 0
                                  << 0;
        QTest::newRow("node overflow")
            << QByteArray("x") << "" << 2 << S(document::kStrRunNodeOverflow) << 0 << 0;
        QTest::newRow("BOM skipped")
            << QByteArray("\xEF\xBB\xBFxQ") << "[^Q]*" << 0 << S(document::kStrRunFailed) << 0 << 1;
    }
    void runOutcomesReportRowAndColumn() {
        QFETCH(QByteArray, text);
        QFETCH(QString, pattern);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(int, row);
        QFETCH(int, column);
        ParserDocRef main = FreshProject();
        ParserNodeRef mid = AddNode(main, kCmdNone);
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
        QCOMPARE(outcome, int(kind == 3 ? RunPipeline::kSucceeded : RunPipeline::kRunFailed));
        const QString expected =
            message.replace(QStringLiteral("[%row]"), QString::number(row + 1))
                .replace(QStringLiteral("[%column]"), QString::number(column + 1));
        QVERIFY2(Output().contains(expected), qPrintable(Output().join('\n')));
        const auto& positions = frame_->OutputPane()->List()->Positions();
        QCOMPARE(positions.count(), 1);
        QCOMPARE(positions[0].row, row);
        QCOMPARE(positions[0].column, column);
    }

    void cancelStopsALongRunAndReportsIt() {
        // Each character passes through a sub-parser: a 2 MB text keeps the engine busy.
        ParserDocRef main = FreshProject();
        ParserNodeRef loop = AddNode(main, kCmdNone);
        Connect(NodeOf(main, 0), loop);
        Connect(loop, NodeOf(main, 1), Regex(u"\\z"));
        Connect(loop, loop, Call(u"Char"));
        ParserDocRef chr = NewParser(Doc()->GetRoot(), u"Char");
        Connect(NodeOf(chr, 0), NodeOf(chr, 1), Regex(u"."));
        WriteFile(TestCode(), QByteArray(2 << 20, 'x'));
        QSignalSpy finished(frame_->Pipeline(), &RunPipeline::finished);
        frame_->Execute(ID_RUN);
        QVERIFY(frame_->Pipeline()->IsRunning());
        QVERIFY(frame_->Commands()->Action(ID_RUN_CANCEL)->isEnabled());
        QVERIFY(!frame_->Commands()->Action(ID_RUN)->isEnabled());
        frame_->Execute(ID_RUN_CANCEL);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), int(RunPipeline::kCancelled));
        QCOMPARE(Output().last(), S(document::kStrRunCancelled));
        QTest::qWait(300);  // whatever the stopped worker still sends is dropped
        QCOMPARE(finished.count(), 1);
        QCOMPARE(Output().last(), S(document::kStrRunCancelled));
        QVERIFY(frame_->Commands()->Action(ID_RUN)->isEnabled());
    }

    void checkProblemsAndEmptyDocumentTagStopThePipeline() {
        ParserDocRef main = FreshProject();  // Start is not connected to End
        QCOMPARE(Run(), int(RunPipeline::kBuildFailed));
        QCOMPARE(Output(),
                 (QStringList{S(document::kStrBannerCheck),
                              QStringLiteral("\"Main\" : startからendまでつながっていません"),
                              S(document::kStrBuildFailed)}));

        Connect(NodeOf(main, 0), NodeOf(main, 1));
        auto settings = Doc()->GetSettings();
        settings.documentTag.clear();
        Doc()->SetSettings(settings);
        QCOMPARE(Run(), int(RunPipeline::kNoDocumentTag));
        QCOMPARE(Output().last(), S(document::kStrDocumentTagEmpty));
        QCOMPARE(frame_->XmlPane()->Tree()->topLevelItemCount(), 0);
    }

    void doubleClickOpensTheEditorAtThePosition() {
        COutputList* list = frame_->OutputPane()->List();
        std::vector<std::pair<int, int>> opened;
        list->openPosition = [&](int r, int c) { opened.emplace_back(r, c); };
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
        SendOutput(*Doc(), {{u"e", 5, 6}}, false);
        open(0);
        QCOMPARE(opened.back(), (std::pair<int, int>{5, 6}));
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

    std::unique_ptr<CMainFrame> NewFrame() {
        return std::make_unique<CMainFrame>(&prompt_, dir_.path());
    }
    QString Path(const char* name) { return dir_.filePath(QString::fromLatin1(name)); }
    void MakeModified() {
        FreshProject();
        Doc()->BeginUndo();
    }

private slots:
    void init() {
        prompt_ = ScriptedPrompt();
        Doc()->New();
    }

    void titleNamesTheProjectOrNew() {
        auto frame = NewFrame();
        QCOMPARE(frame->windowTitle(), QStringLiteral("Gorva - 新規"));
        prompt_.savePaths = {Path("t.gvr")};
        QVERIFY(frame->SaveAs());
        QCOMPARE(frame->windowTitle(), QStringLiteral("Gorva - ") + Path("t.gvr"));
    }

    void saveOfANeverSavedProjectAsksForAName() {
        auto frame = NewFrame();
        MakeModified();
        QVERIFY(!frame->Save());  // no name given: cancelled
        prompt_.savePaths = {Path("named.gvr")};
        QVERIFY(frame->Save());
        QVERIFY(QFile::exists(Path("named.gvr")));
        QVERIFY(!Doc()->IsModified());
        QVERIFY(!frame->Commands()->Action(ID_FILE_SAVE)->isEnabled());
    }

    void yesWithAFailingSaveCancelsNew() {
        auto frame = NewFrame();
        MakeModified();
        const treedata::TreeNodeRef root = Doc()->GetRoot();
        prompt_.answers = {IPrompt::kAnswerYes};
        prompt_.savePaths = {QStringLiteral("/nonexistent-folder/x.gvr")};
        frame->Execute(ID_FILE_NEW);
        QVERIFY(Doc()->GetRoot().same(root));  // still the same project
        QVERIFY(Doc()->IsModified());
        QCOMPARE(prompt_.shown.first(),
                 S(document::kStrProductName) + '|' + S(document::kStrConfirmSave));
        QCOMPARE(prompt_.shown.last(),
                 S(document::kStrErrorCaption) + '|' + S(document::kStrCannotOpenFile));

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
        WriteFile(Path("bad.gvr"), QByteArray("gorva\x02\0\0\0", 9));
        prompt_.openPaths = {Path("bad.gvr")};
        frame->Execute(ID_FILE_OPEN);
        QVERIFY(Doc()->GetRoot().same(root));
        QCOMPARE(prompt_.shown.last(),
                 S(document::kStrErrorCaption) + '|' + S(document::kStrLoadFailed));
    }

    void saveIntoAReadOnlyFolderKeepsTheOldFile() {
        // The folder belongs to root and is not writable by others; as root the save runs in a
        // child process as "nobody", otherwise the folder is made read-only.
        QTemporaryDir folder;
        QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                 QFileDevice::ExeOther);
        const QString path = folder.filePath(QStringLiteral("keep.gvr"));
        auto frame = NewFrame();
        prompt_.savePaths = {path};
        QVERIFY(frame->SaveAs());
        QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        NewParser(Doc()->GetRoot(), u"added", Doc()->BeginUndo());  // now differs from the file

        auto attempt = [&] {
            prompt_.shown.clear();
            const bool saved = frame->Save();
            return !saved && prompt_.shown.size() == 1 &&
                   prompt_.shown.first() ==
                       S(document::kStrErrorCaption) + '|' + S(document::kStrSaveFailed);
        };
        bool ok;
        if (::geteuid() == 0) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
                ::_exit(attempt() ? 0 : 1);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        } else {
            QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            ok = attempt();
            QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner);
        }
        QVERIFY(ok);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 1);  // no temporary left
    }

    void startUpWithADeletedLastFileOpensANewProjectSilently() {
        WriteLastFile(Path("gone.gvr"));
        auto frame = NewFrame();
        frame->StartUp();
        QVERIFY(prompt_.shown.isEmpty());
        QVERIFY(Doc()->GetPath().empty());
        QCOMPARE(Doc()->GetRoot()->GetChildCount(), 0);
    }

    void firstStartOpensTheBundledExampleWithItsInput() {
        WriteLastFile(QString());
        QDir(dir_.path()).mkpath(QStringLiteral("examples"));
        QVERIFY(
            QFile::copy(QStringLiteral(GORVA_EXAMPLES_DIR "/csv.gvr"), Path("examples/csv.gvr")));
        QVERIFY(
            QFile::copy(QStringLiteral(GORVA_EXAMPLES_DIR "/csv.txt"), Path("examples/csv.txt")));
        QFile::remove(Path("testcode.txt"));
        auto frame = NewFrame();
        frame->StartUp();
        QVERIFY(Doc()->GetStartParser());
        QVERIFY(QFile::exists(Path("testcode.txt")));
    }

    void settingsSurviveARestart() {
        {
            auto frame = NewFrame();
            EditorSettings e;
            e.editorPath = QStringLiteral("/usr/bin/vim");
            e.editorArgsRow = QStringLiteral("+%row %file");
            e.editorEncode = 0;
            frame->SetEditor(e);
            frame->SetLook(217);
            prompt_.savePaths = {Path("last.gvr")};
            QVERIFY(frame->SaveAs());
            frame->close();
        }
        QSettings::setDefaultFormat(QSettings::NativeFormat);
        auto again = NewFrame();
        QCOMPARE(again->Editor().editorPath, QStringLiteral("/usr/bin/vim"));
        QCOMPARE(again->Editor().editorArgsRow, QStringLiteral("+%row %file"));
        QCOMPARE(again->Editor().editorEncode, 0);
        QCOMPARE(ReadLastFile(), Path("last.gvr"));
        QVERIFY(again->Commands()->Action(217)->isChecked());
        QVERIFY(!again->Commands()->Action(215)->isChecked());
    }

    void undoAndRedoFollowTheHistory() {
        auto frame = NewFrame();
        FreshProject();
        QVERIFY(!frame->Commands()->Action(ID_EDIT_UNDO)->isEnabled());
        ParserDocRef p = NewParser(Doc()->GetRoot(), u"P", Doc()->BeginUndo());
        Doc()->Notify(document::kNotifyItemAdded, p, nullptr);
        QVERIFY(frame->Commands()->Action(ID_EDIT_UNDO)->isEnabled());
        frame->Execute(ID_EDIT_UNDO);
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
        QVERIFY(f.readAll().startsWith("GorvaParser"));

        main->SetStart(false, nullptr);  // a failing check: message box, old file untouched
        prompt_.savePaths = {Path("out.gvp")};
        frame->Execute(ID_FILE_EXPORT_PARSER);
        QCOMPARE(prompt_.shown.last(),
                 S(document::kStrErrorCaption) + '|' + S(document::kStrExportFailed));
    }
};

// ---------------------------------------------------------------------------------------------

class DialogTest : public QObject {
    Q_OBJECT
    ScriptedPrompt prompt_;

    static QString Combo(QWidget* page) {
        return page->findChild<QComboBox*>(QStringLiteral("ctl1004"))->currentText();
    }

private slots:
    void projectSheetRefusesAnEmptyTagAndStaysOpen() {
        document::DocumentSettings s = document::DefaultSettings();
        CProjectDlg dlg(&prompt_, s);
        auto* tag = dlg.Page()->findChild<QLineEdit*>(QStringLiteral("ctl1007"));
        tag->setText(QString());
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(prompt_.shown.last(),
                 S(document::kStrProductName) + '|' + S(document::kStrDocumentTagEmpty));
        tag->setText(QStringLiteral("doc"));
        dlg.findChild<QLineEdit*>(QStringLiteral("ctl1006"))->setText(QStringLiteral("d.dtd"));
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(dlg.Values().documentTag == std::u16string(u"doc"));
        QVERIFY(dlg.Values().systemId == std::u16string(u"d.dtd"));
    }

    void projectSheetMatchesTheEncodingCaseInsensitively() {
        document::DocumentSettings s = document::DefaultSettings();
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
        answer(true);  // OK, even with only the DOCTYPE name edited, marks the project modified
        frame.Execute(ID_PROJECT_SETTINGS);
        QVERIFY(Doc()->IsModified());
        QVERIFY(Doc()->GetSettings().doctypeName == std::u16string(u"edited"));

        const EditorSettings before = frame.Editor();
        answer(false);
        frame.Execute(ID_SETTINGS);
        QVERIFY(frame.Editor() == before);
        answer(true);
        frame.Execute(ID_SETTINGS);
        QCOMPARE(frame.Editor().editorPath, QStringLiteral("edited"));
    }

    void browseReplacesThePathOnlyWhenConfirmed() {
        EditorSettings e;
        e.editorPath = QStringLiteral("old");
        CSettingDlg dlg(&prompt_, e);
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
        QVERIFY(DecodeTestCode("\xEF\xBB\xBF"
                               "abc",
                               kEncodingUtf8) == std::u16string(u"abc"));
        QCOMPARE(DecodeTestCode("\xEF\xBB", kEncodingUtf8).size(), size_t(2));  // not a BOM
        QVERIFY(DecodeTestCode("a\0b", kEncodingUtf8) == std::u16string(u"a"));
        QVERIFY(DecodeTestCode(std::string("a\0b", 3), kEncodingUtf8) == std::u16string(u"a"));
        QVERIFY(DecodeTestCode("\x82\xa0\x8a\xbf", kEncodingShiftJis) == std::u16string(u"あ漢"));
        QVERIFY(DecodeTestCode("abc", 7).empty());
        const RowColumn rc = ToRowColumn(u"ab\r\ncd\r\nxy", 9);
        QCOMPARE(rc.row, 2);
        QCOMPARE(rc.column, 1);
    }

    void editorCommandKeepsThePathOneArgument() {
        EditorSettings e;
        e.editorPath = QStringLiteral("code");
        e.editorArgs = QStringLiteral("--new-window %file");
        e.editorArgsRow = QStringLiteral("--goto \"%file:%row:%column\"");
        const QString path = QStringLiteral("/tmp/my dir/%row; rm -rf.txt");
        EditorCommand plain = MakeEditorCommand(e, path, -1, -1);
        QCOMPARE(plain.arguments, (QStringList{QStringLiteral("--new-window"), path}));
        EditorCommand at = MakeEditorCommand(e, path, 2, 4);
        QCOMPARE(at.arguments, (QStringList{QStringLiteral("--goto"), path + ":3:5"}));
        e.editorArgsRow = QStringLiteral("%file");
        QCOMPARE(MakeEditorCommand(e, path, 2, 4).arguments, QStringList{path});
        e.editorPath = QStringLiteral("/nonexistent/editor");
        QVERIFY(!StartEditor(e, path, -1, -1));
    }

    void xmlTreeShowsAttributesBeforeChildrenAndTheDocumentType() {
        using namespace xercesc_3_2;
        korvel::XmlPlatform platform;
        DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"");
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
        QCOMPARE(doctype->childCount(), 1);  // the empty public id is left out
        QCOMPARE(doctype->child(0)->text(0), QStringLiteral("root.dtd"));
        QTreeWidgetItem* element = top->child(1);
        QCOMPARE(element->child(0)->text(0), QStringLiteral("id"));
        QCOMPARE(element->child(0)->childCount(), 1);
        QCOMPARE(element->child(0)->child(0)->text(0), QStringLiteral("7"));
        QCOMPARE(element->child(1)->text(0), QStringLiteral("item"));
        QCOMPARE(element->child(1)->child(0)->text(0), QStringLiteral("text"));
        tree.SetExpandedAll(false);
        QVERIFY(!top->isExpanded());
        tree.SetExpandedAll(true);
        QVERIFY(element->child(1)->isExpanded());
        doc->release();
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
            QCOMPARE(size[0], 80);
            QCOMPARE(size[1], 33);
            float dpi[2];
            loader.GetResolution(dpi, 0);
            QCOMPARE(dpi[0], 96.0f);
            std::vector<uint8_t> px(80 * 33 * 4);
            QVERIFY(loader.ReadImage(0, korvel::PixelFormat::kColorAlpha, px.data(), 80 * 4));
            QCOMPARE(int(px[0]), 0);                     // top-left corner: transparent
            QCOMPARE(int(px[(16 * 80 + 40) * 4]), 255);  // centre: opaque
        }
    }

    void xmlTextDecodesEachProjectEncoding() {
        QCOMPARE(DecodeXml("<a>\xe3\x81\x82</a>", QStringLiteral("UTF-8")),
                 QStringLiteral("<a>あ</a>"));
        QCOMPARE(DecodeXml(std::string("<\0a\0>\0", 6), QStringLiteral("UTF-16")),
                 QStringLiteral("<a>"));
        QCOMPARE(DecodeXml("\x82\xa0", QStringLiteral("SHIFT_JIS")), QStringLiteral("あ"));
    }
};

int main(int argc, char** argv) {
    // Settings go to a temporary folder, never to the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    int failures = 0;
    PartsTest parts;
    failures += QTest::qExec(&parts, argc, argv);
    DialogTest dialogs;
    failures += QTest::qExec(&dialogs, argc, argv);
    PipelineTest pipeline;
    failures += QTest::qExec(&pipeline, argc, argv);
    FrameTest frame;
    failures += QTest::qExec(&frame, argc, argv);
    return failures;
}

#include "app_tests.moc"

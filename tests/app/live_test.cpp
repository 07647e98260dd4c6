// The test-text pane and live runs, driven with real keys and mouse clicks: typing updates the
// XML, an edit during a run replaces it, a failure shows the XML before it and where it
// stopped, the file is watched, kept when it cannot be decoded, saved atomically and never
// dropped unasked.
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextBlock>
#include <QToolButton>
#include <random>

#include "app/live_run.h"
#include "app/panes/samples_dock.h"
#include "app/panes/test_text_dock.h"
#include "tests/app/app_test_support.h"

using namespace gorva;
using namespace gorva_test;

namespace {

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The element items named `tag` that the tree created.
int CountItems(QTreeWidget* tree, const QString& tag) {
    int n = 0;
    for (const QString& t : TreeTexts(tree))
        if (t.trimmed() == tag) ++n;
    return n;
}

}  // namespace

class LiveTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    ScriptedPrompt prompt_;
    std::unique_ptr<MainWindow> frame_;

    QString TextPath() { return dir_.filePath(QStringLiteral("testcode.txt")); }

    // The CSV example with `text` as the test text, live runs on, shown, idle.
    MainWindow* CsvFrame(const QByteArray& text, LiveSetting live = kLiveOn) {
        WriteFile(TextPath(), text);
        WriteLiveSetting(live);
        frame_ = std::make_unique<MainWindow>(&prompt_, dir_.path());
        frame_->show();
        if (!frame_->OpenProject(QStringLiteral(GORVA_EXAMPLES_DIR "/csv.gvr"))) return nullptr;
        Settle();
        return frame_.get();
    }
    // Waits until no live run is due or going.
    void Settle() {
        QTRY_VERIFY_WITH_TIMEOUT(!frame_->Live()->Pending() && !frame_->Pipeline()->IsBusy(),
                                 10000);
    }
    TestTextEditor* Editor() { return frame_->TestTextPane()->Editor(); }
    QTreeWidget* Tree() { return frame_->XmlPane()->Tree(); }
    QStringList Output() { return Lines(frame_->OutputPane()->List()); }
    // Types at the end of the text, a line break as the Return key.
    void TypeAtEnd(const QString& keys) {
        Editor()->setFocus();
        Editor()->moveCursor(QTextCursor::End);
        const QStringList lines = keys.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0) QTest::keyClick(Editor(), Qt::Key_Return);
            QTest::keyClicks(Editor(), lines[i]);
        }
    }

private:
    // A copy of the CSV example as STEM.gvr with an empty STEM.samples/ beside it; its path.
    QString CsvProjectWithSamples(const QString& stem) {
        const QString project = dir_.filePath(stem + QStringLiteral(".gvr"));
        QFile::remove(project);
        [&] { QVERIFY(QFile::copy(QStringLiteral(GORVA_EXAMPLES_DIR "/csv.gvr"), project)); }();
        QDir(dir_.path()).mkpath(stem + QStringLiteral(".samples"));
        return project;
    }
    // A fresh window on `project`, live runs off, a small test text.
    void OpenWithLiveRunsOff(const QString& project) {
        WriteFile(TextPath(), "a,b\n");
        WriteLiveSetting(kLiveOff);
        frame_ = std::make_unique<MainWindow>(&prompt_, dir_.path());
        frame_->show();
        QVERIFY(frame_->OpenProject(project));
    }

private slots:
    void init() {
        prompt_ = ScriptedPrompt();
        Doc()->New();
        QFile::remove(TextPath());
        EditorSettings e;
        e.editorEncode = kEncodingUtf8;
        WriteEditorSettings(e);
    }
    void cleanup() {
        if (frame_) frame_->TestTextPane()->Editor()->document()->setModified(false);
        frame_.reset();
    }

    void typingWithLiveRunsOnUpdatesTheXmlWithoutTheRunCommand() {
        QVERIFY(CsvFrame("a,b\n1,2\n"));
        QVERIFY2(CountItems(Tree(), "record") == 1,
                 qPrintable(TreeTexts(Tree()).join('\n') + "\n--\n" + Output().join('\n')));
        TypeAtEnd(QStringLiteral("3,4\n5,6\n"));
        QTRY_COMPARE_WITH_TIMEOUT(CountItems(Tree(), "record"), 3, 5000);
        Settle();
        // One status line per live run, no phase banners; nothing asked, nothing saved.
        const QStringList out = Output();
        QCOMPARE(out.size(), 1);
        QVERIFY2(
            out[0].startsWith(QStringLiteral("成功 ")) && out[0].endsWith(QStringLiteral(" ms")),
            qPrintable(out[0]));
        QVERIFY(prompt_.shown.isEmpty());
        QCOMPARE(ReadBytes(TextPath()), QByteArray("a,b\n1,2\n"));
        // A pane the user closed stays closed while live results come.
        frame_->XmlPane()->close();
        TypeAtEnd(QStringLiteral("7,8\n"));
        Settle();
        QVERIFY(!frame_->XmlPane()->isVisible());
        QCOMPARE(CountItems(Tree(), "record"), 4);
        // The caret's place is in the status bar.
        QCOMPARE(frame_->findChild<QLabel*>(QStringLiteral("caretStatus"))->text(),
                 QStringLiteral("6 行、1 文字目"));
    }

    void liveRunsOffLeaveTheXmlUntilTheRunCommandWhichShowsEveryPhase() {
        QVERIFY(CsvFrame("a,b\n1,2\n", kLiveOff));
        QCOMPARE(Tree()->topLevelItemCount(), 0);
        TypeAtEnd(QStringLiteral("3,4\n"));
        QTest::qWait(LiveRunner::kQuietMs + 100);
        QCOMPARE(Tree()->topLevelItemCount(), 0);
        QSignalSpy done(frame_.get(), &MainWindow::runFinished);
        QTest::keyClick(frame_.get(), Qt::Key_F5, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
        QCOMPARE(CountItems(Tree(), "record"), 2);  // the pane's text, not yet saved
        QVERIFY(Output().contains(S(kStrBannerRun)));
        QVERIFY(Output().contains(S(kStrBannerXml)));
        // The toggle is stored.
        frame_->Execute(ID_RUN_LIVE);
        QVERIFY(frame_->Live()->Enabled());
        QCOMPARE(ReadLiveSetting(), kLiveOn);
    }

    // Until the user chooses, live runs are on for texts a run reads at typing speed.
    void liveRunsAreOnByDefaultForTextsUnderAMegabyte() {
        QVERIFY(CsvFrame("a,b\n1,2\n", kLiveAuto));
        QVERIFY(frame_->Live()->Enabled());
        QVERIFY(frame_->Commands()->Action(ID_RUN_LIVE)->isChecked());
        QVERIFY(CsvFrame(QByteArray(1 << 20, 'x'), kLiveAuto));
        QVERIFY(!frame_->Live()->Enabled());
        QVERIFY(!frame_->Commands()->Action(ID_RUN_LIVE)->isChecked());
    }

    void anEditDuringARunCancelsItAndOnlyTheLastResultIsShown() {
        // A text long enough that a run is still going when the next edit comes.
        QByteArray big = "a,b\n";
        for (int i = 0; i < 60000; ++i) big += "12345,67890\n";
        QVERIFY(CsvFrame(big));
        QSignalSpy shown(frame_->Pipeline(), &RunPipeline::finishedRun);
        TypeAtEnd(QStringLiteral("x,y\n"));
        QTRY_VERIFY_WITH_TIMEOUT(frame_->Pipeline()->IsBusy(), 5000);
        const quint64 first = frame_->Pipeline()->Generation();
        TypeAtEnd(QStringLiteral("p,q\n"));
        Settle();
        // The first run never reported; the one after the last edit did, once.
        for (const QList<QVariant>& s : shown) QVERIFY(s[1].toULongLong() != first);
        QCOMPARE(shown.last()[1].toULongLong(), frame_->Pipeline()->Generation());
        QCOMPARE(frame_->Pipeline()->LastMode(), RunMode::kLive);
        QVERIFY(!frame_->Pipeline()->LastRunFailed());
    }

    // Edits and run completions interleaved at random: results arrive in the order of their
    // runs, and what stays on screen is the result of the final text.
    void liveRunsNeverReorderResults() {
        QVERIFY(CsvFrame("a,b\n1,2\n"));
        QSignalSpy shown(frame_->Pipeline(), &RunPipeline::finishedRun);
        std::mt19937 random(20261214);
        int records = 1;
        for (int step = 0; step < 40; ++step) {
            switch (random() % 3) {
                case 0:
                    TypeAtEnd(QStringLiteral("7,8\n"));
                    ++records;
                    break;
                case 1:
                    QTest::qWait(int(random() % (LiveRunner::kQuietMs + 100)));
                    break;
                default:
                    Settle();
                    break;
            }
        }
        Settle();
        for (int i = 1; i < shown.count(); ++i)
            QVERIFY(shown[i][1].toULongLong() > shown[i - 1][1].toULongLong());
        QCOMPARE(shown.last()[1].toULongLong(), frame_->Pipeline()->Generation());
        Tree()->setFocus();
        frame_->XmlPane()->Tree()->SetExpandedAll(true);
        QCOMPARE(CountItems(Tree(), "record"), records);
    }

    void aFailureShowsTheXmlBeforeItGreyedAndWhereItStopped() {
        // Line 3 has an unterminated quote: the CSV converter fails there.
        QVERIFY(CsvFrame("a,b\n1,2\n3,\"4\n"));
        QVERIFY(frame_->Pipeline()->LastRunFailed());
        const QStringList texts = TreeTexts(Tree());
        QVERIFY2(texts.contains(QStringLiteral("  table")), qPrintable(texts.join('\n')));
        QVERIFY(CountItems(Tree(), "record") >= 1);
        QTreeWidgetItem* last = Tree()->topLevelItem(Tree()->topLevelItemCount() - 1);
        const RunStop& stop = frame_->Pipeline()->LastStop();
        QCOMPARE(
            last->text(0),
            QStringLiteral("ここで停止: %1行、%2文字目").arg(stop.row + 1).arg(stop.column + 1));
        QCOMPARE(Tree()->topLevelItem(0)->foreground(0).color(),
                 Tree()->palette().color(QPalette::Disabled, QPalette::Text));
        QVERIFY(!frame_->XmlPane()->CopyAction()->isEnabled());
        // The text pane marks the stop, with the explanation as its tooltip.
        QVERIFY(Editor()->HasStopMark());
        QCOMPARE(Editor()->StopRow(), stop.row);
        QCOMPARE(Editor()->StopColumn(), stop.column);
        QVERIFY(Editor()->StopReason().contains(QStringLiteral("失敗")));
        QCOMPARE(Editor()->extraSelections().size(), 1);
        QCOMPARE(Editor()->extraSelections()[0].format.underlineStyle(),
                 QTextCharFormat::WaveUnderline);
        // Opening the last item puts the caret there.
        Tree()->setFocus();
        Tree()->setCurrentItem(last);
        QTest::keyClick(Tree(), Qt::Key_Return);
        QTRY_COMPARE(Editor()->CaretRow(), stop.row);
        QCOMPARE(Editor()->CaretColumn(), stop.column);
        // A successful edit takes the mark away.
        TypeAtEnd(QStringLiteral("\""));
        Settle();
        QVERIFY(!frame_->Pipeline()->LastRunFailed());
        QVERIFY(!Editor()->HasStopMark());
    }

    // A converter that succeeds before the end of its text: the XML is its own (not greyed,
    // copyable), and the unread rest is marked as a failure's would be.
    void aSuccessBeforeTheEndMarksTheUnreadRest() {
        WriteFile(TextPath(), "ab\ncd");
        WriteLiveSetting(kLiveOn);
        frame_ = std::make_unique<MainWindow>(&prompt_, dir_.path());
        frame_->show();
        OneCommandProject(kCmdPushTag, u"row");  // Start, PushTag, End: reads nothing
        document::Post(*Doc(), document::NotifyKind::kLoaded);
        Settle();
        QVERIFY(!frame_->Pipeline()->LastRunFailed());
        QVERIFY(Editor()->HasStopMark());
        QCOMPARE(Editor()->StopRow(), 0);
        QCOMPARE(Editor()->StopColumn(), 0);
        QTreeWidgetItem* last = Tree()->topLevelItem(Tree()->topLevelItemCount() - 1);
        QCOMPARE(last->text(0), QStringLiteral("ここで停止: 1行、1文字目"));
        QCOMPARE(Tree()->topLevelItem(0)->foreground(0).style(), Qt::NoBrush);
        QVERIFY(frame_->XmlPane()->CopyAction()->isEnabled());
        QVERIFY(Output().last().startsWith(QStringLiteral("成功 ")));
    }

    void aCheckErrorWhileTypingIsAStatusLineAndAMarkNeverABox() {
        QVERIFY(CsvFrame("a,b\n1,2\n"));
        // Break a pattern of the open CSV parser, as the grid would.
        ParserEditorWindow* editor = frame_->OpenParserEditor(Id(Doc()->GetStartParser()));
        QVERIFY(editor);
        document::ParserDocRef parser = editor->Canvas()->ParserDoc();
        korvel::GraphRef graph = parser;
        document::ParserLinkRef broken;
        for (int i = 0; i < graph->GetNodeCount() && !broken; ++i)
            for (int k = 0; k < graph->GetNode(i)->GetOutputCount() && !broken; ++k) {
                document::ParserLinkRef link = graph->GetNode(i)->GetOutput(k);
                if (!link->GetProperty().regex.empty()) broken = link;
            }
        QVERIFY(broken);
        auto property = broken->GetProperty();
        property.regex = u"([0-9";
        broken->SetProperty(property, Doc()->BeginUndo());
        document::Post(*Doc(), document::NotifyKind::kProperty, parser);
        Settle();
        QVERIFY(prompt_.shown.isEmpty());
        const QStringList out = Output();
        QVERIFY2(out.size() >= 2, qPrintable(out.join('\n')));
        QCOMPARE(out.last(), S(document::kStrBuildFailed));
        const canvas::RunMarks& marks = editor->Canvas()->Scene().Marks();
        QCOMPARE(marks.links.size(), size_t(1));
        QCOMPARE(marks.links[0].id, broken->Identity());
    }

    void theXmlTreeKeepsWhatTheUserOpenedAndClosedAcrossLiveRuns() {
        QVERIFY(CsvFrame("a,b\n1,2\n3,4\n"));
        QTreeWidgetItem* table = Tree()->topLevelItem(0)->child(0);
        QTreeWidgetItem* columns = table->child(0);
        QCOMPARE(columns->text(0), QStringLiteral("columns"));
        QVERIFY(columns->isExpanded());
        Tree()->collapseItem(columns);
        TypeAtEnd(QStringLiteral("5,6\n"));
        QTRY_COMPARE_WITH_TIMEOUT(CountItems(Tree(), "record"), 3, 5000);
        QVERIFY(!Tree()->topLevelItem(0)->child(0)->child(0)->isExpanded());
        QVERIFY(Tree()->topLevelItem(0)->child(0)->isExpanded());
    }

    void aChangeOutsideReloadsACleanPaneAndAsksWhenItHasEdits() {
        QVERIFY(CsvFrame("a,b\n1,2\n"));
        WriteFile(TextPath(), "a,b\n9,9\n8,8\n");
        QTRY_COMPARE_WITH_TIMEOUT(Editor()->toPlainText(), QStringLiteral("a,b\n9,9\n8,8\n"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(CountItems(Tree(), "record"), 2, 5000);
        // With edits: the user is asked, and No keeps them.
        TypeAtEnd(QStringLiteral("7,7\n"));
        prompt_.answers = {IPrompt::kAnswerNo};
        WriteFile(TextPath(), "a,b\n");
        QTRY_COMPARE_WITH_TIMEOUT(prompt_.shown.size(), 1, 5000);
        QCOMPARE(Editor()->toPlainText(), QStringLiteral("a,b\n9,9\n8,8\n7,7\n"));
        QVERIFY(frame_->TestTextPane()->IsModified());
    }

    void anUndecodableTextStaysReadOnlyAndItsFileUntouched() {
        const QByteArray bytes("a,b\n1,\xff\xfe\n");
        QVERIFY(CsvFrame(bytes));
        TestTextDock* pane = frame_->TestTextPane();
        QVERIFY(pane->IsReadOnly());
        QVERIFY(pane->ReadOnlyReason().contains(QStringLiteral("7 バイト目")));
        QVERIFY(pane->findChild<QLabel*>(QStringLiteral("testTextBanner"))->isVisible());
        TypeAtEnd(QStringLiteral("zz"));
        QVERIFY(!pane->IsModified());
        QVERIFY(!pane->Save());
        QVERIFY(!frame_->Commands()->Action(ID_TEST_TEXT_SAVE)->isEnabled());
        frame_->close();
        QCOMPARE(ReadBytes(TextPath()), bytes);
    }

    void quittingWithAnUnsavedTextAsks() {
        QVERIFY(CsvFrame("a,b\n"));
        TypeAtEnd(QStringLiteral("1,2\n"));
        prompt_.answers = {IPrompt::kAnswerCancel};
        QVERIFY(!frame_->close());
        QCOMPARE(prompt_.shown.size(), 1);
        QVERIFY(prompt_.shown[0].contains(QStringLiteral("テスト テキスト")));
        prompt_.answers = {IPrompt::kAnswerYes};
        QVERIFY(frame_->close());
        QCOMPARE(ReadBytes(TextPath()), QByteArray("a,b\n1,2\n"));
    }

    // Ctrl+S in the pane saves the text in its encoding with its own line ends, and a crash
    // between writing and replacing leaves the old file whole.
    void savingIsAtomicAndKeepsEncodingAndLineEnds() {
        EditorSettings e;
        e.editorEncode = kEncodingUtf16;
        WriteEditorSettings(e);
        const QByteArray old =
            QByteArray("\xff\xfe", 2) +
            QByteArray::fromRawData(reinterpret_cast<const char*>(u"a,b\r\n"), 10);
        QVERIFY(CsvFrame(old));
        QVERIFY(!frame_->TestTextPane()->IsReadOnly());
        TypeAtEnd(QStringLiteral("\n1,"));
        QKeyEvent accented(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(0xe9)));
        QApplication::sendEvent(Editor(), &accented);
        const std::u16string expected = u"a,b\r\n\r\n1,\u00e9";
        QVERIFY(frame_->TestTextPane()->RunText() == expected);
        // A crash after the new bytes were written, before they replace the file.
        const pid_t child = fork();
        if (child == 0) {
            frame_->TestTextPane()->beforeReplace = [] { _exit(7); };
            frame_->TestTextPane()->Save();
            _exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QCOMPARE(WEXITSTATUS(status), 7);
        QCOMPARE(ReadBytes(TextPath()), old);
        QTest::keyClick(Editor(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!frame_->TestTextPane()->IsModified());
        QCOMPARE(
            ReadBytes(TextPath()),
            QByteArray("\xff\xfe", 2) + QByteArray(reinterpret_cast<const char*>(expected.data()),
                                                   qsizetype(expected.size() * 2)));
        QVERIFY(!Doc()->IsModified() || prompt_.saveDialogs == 0);  // the project was not saved
    }

    // The samples pane runs every sample of the project's folder, shows the first difference,
    // accepts an output as expected after asking, and counts the links the samples passed.
    void theSamplesPaneRunsComparesAndAcceptsAnOutput() {
        const QString project = CsvProjectWithSamples(QStringLiteral("p"));
        const QString samples = dir_.filePath(QStringLiteral("p.samples/"));
        WriteFile(samples + "a.txt", "a,b\n1,2\n");
        WriteFile(samples + "b.txt", "a,b\n3,4\n");
        OpenWithLiveRunsOff(project);
        SamplesDock* pane = frame_->SamplesPane();
        QCOMPARE(pane->List()->topLevelItemCount(), 2);
        pane->show();
        pane->raise();
        auto click = [&](const QString& text) {
            for (QToolButton* b : pane->findChildren<QToolButton*>())
                if (b->defaultAction() && b->defaultAction()->text() == text) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return true;
                }
            return false;
        };
        QSignalSpy finished(pane, &SamplesDock::finished);
        QVERIFY(click(QStringLiteral("すべて実行")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(pane->Results()[0].status, SamplesDock::kNoExpected);
        // Accept a's output (asked first), and make b's expectation a's: b differs in values.
        QTest::mouseClick(pane->List()->viewport(), Qt::LeftButton, {},
                          pane->List()->visualItemRect(pane->List()->topLevelItem(0)).center());
        prompt_.answers = {IPrompt::kAnswerYes};
        QVERIFY(click(QStringLiteral("出力を期待値として保存")));
        QCOMPARE(prompt_.shown.size(), 1);
        const QByteArray expected = ReadBytes(samples + "a.xml");
        QCOMPARE(expected, QByteArray::fromStdString(pane->Results()[0].actual));
        WriteFile(samples + "b.xml", expected);
        pane->Refresh();
        QVERIFY(click(QStringLiteral("すべて実行")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
        QCOMPARE(pane->Results()[0].status, SamplesDock::kPassed);
        QCOMPARE(pane->Results()[1].status, SamplesDock::kFailed);
        QCOMPARE(pane->List()->topLevelItem(1)->text(2),
                 QString::fromUtf8("/table/record/value[1]: '1' ≠ '3'"));
        QVERIFY2(pane->Coverage()->text().contains(QStringLiteral("CSV: ")),
                 qPrintable(pane->Coverage()->text()));
        // Coverage on the graphs: on "a,b\n1,2\n" and "a,b\n3,4\n" the CSV parser passes every
        // link, Field only its two unquoted ones (a count made by hand: 17/17 and 2/7); its
        // five quoted-field links are drawn never passed, and nothing else is.
        QVERIFY2(pane->Coverage()->text().contains(QStringLiteral("Field: 2/7 リンク")),
                 qPrintable(pane->Coverage()->text()));
        document::ItemId field = 0;
        for (int i = 0; i < Doc()->GetRoot()->GetChildCount(); ++i)
            if (ParserDocRef p = Doc()->GetRoot()->GetChild(i); p && p->GetName() == u"Field")
                field = Id(p);
        ParserEditorWindow* fieldEditor = frame_->OpenParserEditor(field);
        ParserEditorWindow* csvEditor = frame_->OpenParserEditor(Id(Doc()->GetStartParser()));
        QVERIFY(fieldEditor && csvEditor);
        frame_->Commands()->Action(ID_COVERAGE_SHOW)->trigger();
        auto never = [](ParserEditorWindow* e) {
            int n = 0;
            for (const auto& l : e->Canvas()->Scene().Marks().links)
                n += l.mark == canvas::RunMarks::kNeverPassed;
            return n;
        };
        QCOMPARE(never(fieldEditor), 5);
        QCOMPARE(fieldEditor->Canvas()->Scene().Marks().links.size(), size_t(7));
        QCOMPARE(never(csvEditor), 0);
        QCOMPARE(csvEditor->Canvas()->Scene().Marks().links.size(), size_t(17));
        frame_->Commands()->Action(ID_COVERAGE_SHOW)->trigger();
        QVERIFY(fieldEditor->Canvas()->Scene().Marks().links.empty());
        // The full difference, on request.
        QTest::mouseClick(pane->List()->viewport(), Qt::LeftButton, {},
                          pane->List()->visualItemRect(pane->List()->topLevelItem(1)).center());
        QVERIFY(pane->SelectedDiff().contains(QStringLiteral("+")));
    }

#ifdef GORVA_RUN_PATH
    // The pane and `gorva-run --samples` run samples the same way: for one folder they give
    // the same verdict for every sample and the same first difference.
    void theSamplesPaneAndTheCommandLineGiveTheSameVerdicts() {
        const QString project = CsvProjectWithSamples(QStringLiteral("v"));
        const QString samples = dir_.filePath(QStringLiteral("v.samples/"));
        WriteFile(samples + "a-pass.txt", "a,b\n1,2\n");
        WriteFile(samples + "b-differs.txt", "a,b\n3,4\n");
        WriteFile(samples + "c-missing.txt", "a,b\n5,6\n");
        WriteFile(samples + "d-fails.txt", "a,b\n\"7,8\n");
        WriteFile(samples + "e-refused.txt", "a,b\n\x01,9\n");
        QProcess run;
        run.start(QStringLiteral(GORVA_RUN_PATH),
                  {QStringLiteral("-o"), samples + "a-pass.xml", project, samples + "a-pass.txt"});
        QVERIFY(run.waitForFinished(20000));
        QCOMPARE(run.exitCode(), 0);
        QFile::copy(samples + "a-pass.xml", samples + "b-differs.xml");
        WriteFile(samples + "d-fails.xml", "<table/>");
        WriteFile(samples + "e-refused.xml", "<table/>");
        OpenWithLiveRunsOff(project);
        SamplesDock* pane = frame_->SamplesPane();
        QSignalSpy finished(pane, &SamplesDock::finished);
        pane->RunAll();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);

        run.start(QStringLiteral(GORVA_RUN_PATH), {QStringLiteral("--samples"), samples, project});
        QVERIFY(run.waitForFinished(20000));
        const QStringList lines =
            QString::fromUtf8(run.readAllStandardOutput()).split(QLatin1Char('\n'));
        const std::vector<SamplesDock::Result>& results = pane->Results();
        QCOMPARE(results.size(), size_t(5));
        const char* expected[] = {"PASS", "FAIL", "MISSING", "FAIL", "FAIL"};
        for (size_t i = 0; i < results.size(); ++i) {
            const QString line = lines.value(qsizetype(i));
            const SamplesDock::Status s = results[i].status;
            const QString word = s == SamplesDock::kPassed       ? QStringLiteral("PASS")
                                 : s == SamplesDock::kNoExpected ? QStringLiteral("MISSING")
                                                                 : QStringLiteral("FAIL");
            QVERIFY2(line.startsWith(word + QLatin1Char(' ')), qPrintable(line));
            QCOMPARE(word, QString::fromLatin1(expected[i]));
            if (s == SamplesDock::kFailed)
                QVERIFY2(line.endsWith(QStringLiteral(": ") + results[i].message),
                         qPrintable(line + QStringLiteral(" / ") + results[i].message));
        }
        QCOMPARE(results[1].status, SamplesDock::kFailed);
        QCOMPARE(results[3].status, SamplesDock::kRunFailed);
        QCOMPARE(results[4].status, SamplesDock::kRunFailed);
        QVERIFY2(lines.value(4).contains(QStringLiteral("U+0001")), qPrintable(lines.value(4)));
        QVERIFY2(results[4].message.contains(QStringLiteral("U+0001")),
                 qPrintable(results[4].message));
    }
#endif

    // A test text that cannot be read is reported by the run, not run as an empty text.
    void theRunCommandSaysWhenTheTestTextCannotBeRead() {
        QFile::remove(TextPath());
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("testcode.txt")));  // read() fails
        WriteLiveSetting(kLiveOff);
        frame_ = std::make_unique<MainWindow>(&prompt_, dir_.path());
        frame_->show();
        QVERIFY(frame_->OpenProject(QStringLiteral(GORVA_EXAMPLES_DIR "/csv.gvr")));
        QVERIFY(frame_->TestTextPane()->Unreadable());
        QSignalSpy done(frame_.get(), &MainWindow::runFinished);
        frame_->Execute(ID_RUN);
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(done.first().first().toInt(), int(RunPipeline::kCannotRead));
        QVERIFY(Output().contains(S(kStrCannotReadTestCode)));
        QDir(dir_.path()).rmdir(QStringLiteral("testcode.txt"));
    }

    void openingAPositionInTheOutputPutsTheCaretThere() {
        QVERIFY(CsvFrame("a,b\n1,2\n3,\"4\n"));
        OutputList* list = frame_->OutputPane()->List();
        int line = -1;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().contains(QStringLiteral("失敗"))) line = i;
        QVERIFY(line >= 0);
        list->setFocus();
        list->setCurrentRow(line);
        QTest::keyClick(list, Qt::Key_Return);
        const RunStop& stop = frame_->Pipeline()->LastStop();
        QTRY_COMPARE(Editor()->CaretRow(), stop.row);
        QCOMPARE(Editor()->CaretColumn(), stop.column);
        QVERIFY(Editor()->hasFocus());
    }
};

GORVA_QT_TEST_MAIN(LiveTest)
#include "live_test.moc"

// The run pipeline in the workbench: its messages, outcomes, cancel, the XML commands and the
// explanations of a failed run.
#include "tests/app/app_test_support.h"

using namespace gorva;
using namespace gorva_test;

class PipelineTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    ScriptedPrompt prompt_;
    std::unique_ptr<MainWindow> frame_;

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
        frame_ = std::make_unique<MainWindow>(&prompt_, dir_.path());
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
        QCOMPARE(Output(), (QStringList{S(gorva::kStrBannerCheck), S(gorva::kStrSuccess),
                                        S(gorva::kStrBannerRun), S(gorva::kStrSuccess),
                                        S(gorva::kStrBannerXml), S(gorva::kStrSuccess)}));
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
        QTest::addColumn<int>("severity");  // how the line is marked: 1 warning, 2 failure
        // "ab\r\n" twice, then "xyzwQ": the failure is on the third line, fifth character.
        QTest::newRow("failure, CR LF") << QByteArray("ab\r\nab\r\nxyzwQ") << "[^Q]*" << 0
                                        << S(gorva::kStrRunFailed) << 2 << 4 << 2;
        QTest::newRow("partial success")
            << QByteArray("abc\ndef") << "abc\\n?d" << 3 << S(gorva::kStrRunPartial) << 1 << 1 << 1;
        QTest::newRow("overflow") << QByteArray("x") << "" << 1 << S(gorva::kStrRunOverflow) << 0
                                  << 0 << 1;
        QTest::newRow("node overflow")
            << QByteArray("x") << "" << 2 << S(gorva::kStrRunNodeOverflow) << 0 << 0 << 1;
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
        // The outcome's line carries the first position; the explanation's lines follow it.
        const auto& positions = frame_->OutputPane()->List()->Positions();
        QVERIFY(positions.count() >= 1);
        QVERIFY(kind == 3 || positions.count() > 1);
        QVERIFY(positions.count() < 40);
        QCOMPARE(positions[0].row, row);
        QCOMPARE(positions[0].column, column);
        // The outcome's line, and only it, carries the mark of its severity (lint's warnings,
        // which point at a place, aside: a graph that overflows has a loop lint names).
        OutputList* list = frame_->OutputPane()->List();
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->data(OutputList::kPlaceRole).isValid()) continue;
            const bool outcome = list->item(i)->text() == expected;
            QCOMPARE(list->item(i)->data(OutputList::kSeverityRole).toInt(),
                     outcome ? severity : 0);
            QCOMPARE(list->item(i)->icon().isNull(), !outcome);
        }
    }

    // Lint's warnings come with the check's: they never stop the run, and each points at its
    // link for a double-click.
    void lintWarningsJoinTheCheckAndPointAtTheirPlace() {
        ParserDocRef main = FreshProject();
        Connect(NodeOf(main, 0), NodeOf(main, 1));
        ParserLinkRef never = Connect(NodeOf(main, 0), NodeOf(main, 1), Regex(u"x"));
        QCOMPARE(Run(), int(RunPipeline::kSucceeded));
        OutputList* list = frame_->OutputPane()->List();
        int warnings = 0;
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->data(OutputList::kSeverityRole).toInt() != 1) continue;
            ++warnings;
            const QVariantList place = list->item(i)->data(OutputList::kPlaceRole).toList();
            QCOMPARE(place.size(), 2);
            QCOMPARE(document::ItemId(place[0].toULongLong()), Id(main));
            QCOMPARE(document::ItemId(place[1].toULongLong()), never->Identity());
        }
        QCOMPARE(warnings, 1);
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
        QCOMPARE(Output().last(), S(gorva::kStrRunCancelled));
        QTest::qWait(300);  // whatever the stopped worker still sends is dropped
        QCOMPARE(finished.count(), 1);
        QCOMPARE(Output().last(), S(gorva::kStrRunCancelled));
        QVERIFY(frame_->Commands()->Action(ID_RUN)->isEnabled());
    }

    // Copy and save hand out exactly the XML the pane shows: none after an export, a cancelled
    // run, a new or an opened project, which also empty both panes.
    void xmlCommandsFollowWhatThePaneShows() {
        ParserDocRef main = FreshProject();
        Connect(NodeOf(main, 0), NodeOf(main, 1));
        XmlDock* pane = frame_->XmlPane();
        auto offers = [&] {
            return pane->CopyAction()->isEnabled() && pane->SaveAction()->isEnabled();
        };
        auto showsNothing = [&] {
            QApplication::clipboard()->clear();
            prompt_.saveDialogs = 0;
            return !pane->CopyAction()->isEnabled() && !pane->SaveAction()->isEnabled() &&
                   !pane->CopyXml() && !pane->SaveXml() &&
                   QApplication::clipboard()->text().isEmpty() && prompt_.saveDialogs == 0 &&
                   pane->Tree()->topLevelItemCount() == 0;
        };
        QVERIFY(showsNothing());
        const QString saved = dir_.filePath(QStringLiteral("p.gvr"));
        prompt_.savePaths = {saved};
        QVERIFY(frame_->SaveAs());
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
            QCOMPARE(Run(), int(RunPipeline::kSucceeded));
            QVERIFY(offers());
            QVERIFY(pane->CopyXml());
            QVERIFY(QApplication::clipboard()->text().endsWith(QStringLiteral("<root/>")));
            step();
            QVERIFY(showsNothing());
        }
        QCOMPARE(Output(), QStringList());  // the new project's panes start empty
    }

    // The clipboard receives the document as text whatever encoding the project names.
    void copyGivesTheTextInEveryEncoding_data() {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("tag");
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
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\" standalone=\"no\" ?><%2/>")
                     .arg(encoding, tag));
    }

    // What replaces the project waits for the end of a run, and the run keeps the settings it
    // started with whatever the settings sheet changes meanwhile.
    void aRunKeepsTheProjectItStartedWith() {
        ParserDocRef main = FreshProject();
        Connect(NodeOf(main, 0), NodeOf(main, 1));
        SetEncoding(u"UTF-8", u"before");
        const auto root = Doc()->GetRoot();
        QSignalSpy finished(frame_->Pipeline(), &RunPipeline::finished);
        frame_->Execute(ID_RUN);
        QVERIFY(frame_->Pipeline()->IsRunning());
        for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_EXPORT_PARSER})
            QVERIFY2(!frame_->Commands()->Action(id)->isEnabled(), qPrintable(QString::number(id)));
        prompt_.openPaths = {dir_.filePath(QStringLiteral("any.gvr"))};
        prompt_.savePaths = {dir_.filePath(QStringLiteral("any.gvp"))};
        for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_EXPORT_PARSER}) frame_->Execute(id);
        QVERIFY(!frame_->OpenProject(dir_.filePath(QStringLiteral("any.gvr")), true));
        QVERIFY(Doc()->GetRoot().same(root));
        QCOMPARE(prompt_.openPaths.size() + prompt_.savePaths.size(), 2);  // nothing asked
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
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QStringList>("detail");
        QTest::newRow("tag name") << int(kCmdPushTag) << "a b"
                                  << "UTF-8" << QStringList{"タグ名 \"a b\"", "U+0020"};
        QTest::newRow("attribute name") << int(kCmdSetAttr) << "1x"
                                        << "UTF-8" << QStringList{"属性名 \"1x\"", "'1' (U+0031)"};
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
        if (outcome == RunPipeline::kXmlFailed) {  // the DOM refused: the pane says why
            OutputList* list = frame_->OutputPane()->List();
            QCOMPARE(list->item(list->count() - 2)->text(), S(gorva::kStrXmlFailed));
            shown = Output().last();
            QCOMPARE(list->item(list->count() - 1)->data(OutputList::kSeverityRole).toInt(), 2);
        } else {  // the serialiser refused: copy and save say why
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
        for (const QString& part : detail) QVERIFY2(shown.contains(part), qPrintable(shown));
    }

    void checkProblemsAndEmptyDocumentTagStopThePipeline() {
        ParserDocRef main = FreshProject();  // Start is not connected to End
        QCOMPARE(Run(), int(RunPipeline::kBuildFailed));
        QCOMPARE(Output(),
                 (QStringList{
                     S(gorva::kStrBannerCheck),
                     QStringLiteral("\"Main\" : 開始ノードから終了ノードまでつながっていません"),
                     S(document::kStrBuildFailed)}));

        Connect(NodeOf(main, 0), NodeOf(main, 1));
        auto settings = Doc()->GetSettings();
        settings.documentTag.clear();
        Doc()->SetSettings(settings);
        QCOMPARE(Run(), int(RunPipeline::kNoDocumentTag));
        QCOMPARE(Output().last(), S(gorva::kStrDocumentTagEmpty));
        QCOMPARE(frame_->XmlPane()->Tree()->topLevelItemCount(), 0);
    }

    void doubleClickOpensTheEditorAtThePosition() {
        OutputList* list = frame_->OutputPane()->List();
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

GORVA_QT_TEST_MAIN(PipelineTest)

#include "run_pipeline_test.moc"

// The main window: the unsaved-changes paths, start-up and settings persistence, parser editors,
// toolbars and docks, the canvas driven with mouse and keys.
#include <QStyleOptionSlider>

#include "app/panes/test_text_dock.h"
#include "tests/app/app_test_support.h"

using namespace gorva;
using namespace gorva_test;

class MainWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    ScriptedPrompt prompt_;

    std::unique_ptr<MainWindow> NewFrame() {
        return std::make_unique<MainWindow>(&prompt_, dir_.path());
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

    // The title names the project and carries Qt's modified mark while it has unsaved changes.
    void titleNamesTheProjectOrNewAndMarksUnsavedChanges() {
        auto frame = NewFrame();
        QCOMPARE(frame->windowTitle(), QStringLiteral("Gorva - 新規[*]"));
        QVERIFY(!frame->isWindowModified());
        ParserDocRef p = NewParser(Doc()->GetRoot(), u"P", Doc()->BeginUndo());
        document::Post(*Doc(), document::NotifyKind::kItemAdded, p);
        QVERIFY(frame->isWindowModified());
        prompt_.savePaths = {Path("t.gvr")};
        QVERIFY(frame->SaveAs());
        QCOMPARE(frame->windowTitle(), QStringLiteral("Gorva - ") + Path("t.gvr") + "[*]");
        QVERIFY(!frame->isWindowModified());
        QVERIFY(Doc()->Undo());
        document::Post(*Doc(), document::NotifyKind::kUndo);
        QVERIFY(frame->isWindowModified());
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
                 S(gorva::kStrProductName) + '|' + S(gorva::kStrConfirmSave));
        QCOMPARE(prompt_.shown.last(),
                 S(gorva::kStrErrorCaption) + '|' + S(gorva::kStrCannotOpenFile));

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
        QCOMPARE(prompt_.shown.last(), S(gorva::kStrErrorCaption) + '|' + S(gorva::kStrLoadFailed));
        // The detail names the file and the reason; a missing file says so.
        QVERIFY(prompt_.details.last().startsWith(Path("bad.gvr") + '\n'));
        QVERIFY(prompt_.details.last().contains(QStringLiteral("対応していないバージョン")));
        prompt_.openPaths = {Path("missing.gvr")};
        frame->Execute(ID_FILE_OPEN);
        QVERIFY(prompt_.details.last().startsWith(Path("missing.gvr") + '\n'));
        QVERIFY(prompt_.details.last().contains(QStringLiteral("見つかりません")));
    }

    // An editor that does not start: which command, and where to set another.
    void editorThatDoesNotStartSaysWhichCommandAndWhereToSetIt() {
        auto frame = NewFrame();
        EditorSettings e;
        e.editorPath = QStringLiteral("/nonexistent/editor");
        e.editorArgs = QStringLiteral("-n %file");
        frame->SetEditor(e);
        frame->Execute(ID_EDIT_TESTCODE);
        QCOMPARE(prompt_.shown.last(),
                 S(gorva::kStrProductName) + '|' + S(gorva::kStrEditorFailed));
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
        QVERIFY(QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        NewParser(Doc()->GetRoot(), u"added", Doc()->BeginUndo());

        prompt_.saveDialogs = 0;
        prompt_.shown.clear();
        prompt_.savePaths = {path};
        QVERIFY(!frame->Save());
        QCOMPARE(prompt_.saveDialogs, 1);
        QCOMPARE(prompt_.shown,
                 QStringList{S(gorva::kStrErrorCaption) + '|' + S(gorva::kStrCannotOpenFile)});
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        f.close();
        QCOMPARE(QFile::permissions(path) & (QFileDevice::WriteOwner | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QVERIFY(Doc()->IsModified());

        // Another name saves; the read-only file stays as it was.
        prompt_.savePaths = {Path("copy.gvr")};
        QVERIFY(frame->Save());
        QCOMPARE(QString::fromStdU16String(Doc()->GetPath()), Path("copy.gvr"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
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

        // The file cannot be replaced there, so Save asks for another name (none is given).
        auto attempt = [&] {
            prompt_.shown.clear();
            prompt_.saveDialogs = 0;
            const bool saved = frame->Save();
            return !saved && prompt_.shown.isEmpty() && prompt_.saveDialogs == 1;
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

    // Parser editors: opening a project shows its start parser; the document's notifications
    // retitle, redraw and close them.
    void parserEditorsFollowTheDocument() {
        auto frame = NewFrame();
        ParserDocRef main = FreshProject();
        ParserDocRef other = NewParser(Doc()->GetRoot(), u"Other");
        prompt_.savePaths = {Path("editors.gvr")};
        QVERIFY(frame->SaveAs());
        QVERIFY(frame->OpenProject(Path("editors.gvr")));
        QMdiArea* area = frame->EditorArea();
        QCOMPARE(area->subWindowList().size(), 1);
        auto* editor = qobject_cast<ParserEditorWindow*>(area->subWindowList().value(0));
        QVERIFY(editor);
        QCOMPARE(editor->windowTitle(), QStringLiteral("Main"));
        ParserDocRef loadedMain = Doc()->GetStartParser();
        ParserDocRef loadedOther = ParserDocRef(Doc()->GetRoot()->GetChild(1));
        QVERIFY(loadedOther);

        // Opening again activates the open editor; another parser gets its own.
        const document::ItemId otherId = document::ItemRef(loadedOther)->Identity();
        QCOMPARE(frame->OpenParserEditor(editor->Parser()), editor);
        ParserEditorWindow* second = frame->OpenParserEditor(otherId);
        QVERIFY(second && second != editor);
        QCOMPARE(area->subWindowList().size(), 2);

        // Renaming retitles.
        loadedOther->SetName(u"Renamed", Doc()->BeginUndo());
        document::Post(*Doc(), document::NotifyKind::kItemRenamed, loadedOther);
        QCOMPARE(second->windowTitle(), QStringLiteral("Renamed"));

        // A moved node redraws its parser's canvas (the drawn pixels change).
        const QImage before = second->Canvas()->viewport()->grab().toImage();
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
        asTree->Detach(Doc()->BeginUndo());
        document::Post(*Doc(), document::NotifyKind::kItemRemoved, loadedOther);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(area->subWindowList().size(), 1);

        // The active editor takes the close command; a closed editor leaves no target behind.
        const document::ItemId mainId = editor->Parser();
        frame->show();
        ParserEditorWindow* third = frame->OpenParserEditor(mainId);
        QVERIFY(third);
        QCOMPARE(area->activeSubWindow(), third);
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
        frame->resize(900, 700);
        frame->show();
        FreshProject();
        ParserEditorWindow* editor =
            frame->OpenParserEditor(document::ItemRef(Doc()->GetStartParser())->Identity());
        QVERIFY(editor);
        CanvasWidget* canvas = editor->Canvas();
        const canvas::Point before = canvas->View().Origin();
        canvas->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(canvas->View().Origin().y, before.y + 20);
        QCOMPARE(canvas->verticalScrollBar()->value(), int(before.y + 20));
        QWheelEvent wheel(QPointF(10, 10), canvas->mapToGlobal(QPoint(10, 10)), QPoint(),
                          QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(canvas->viewport(), &wheel);
        QCOMPARE(canvas->View().Origin().y, before.y + 60);
        // With Shift the wheel scrolls across; a touchpad's fraction of a notch is kept.
        const int64_t across = canvas->View().Origin().x;
        QWheelEvent shifted(QPointF(10, 10), canvas->mapToGlobal(QPoint(10, 10)), QPoint(),
                            QPoint(0, -120), Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase,
                            false);
        QCoreApplication::sendEvent(canvas->viewport(), &shifted);
        QCOMPARE(canvas->View().Origin().x, across + 20);
        QCOMPARE(canvas->View().Origin().y, before.y + 60);
        for (int i = 0; i < 4; ++i) {
            QWheelEvent fine(QPointF(10, 10), canvas->mapToGlobal(QPoint(10, 10)), QPoint(),
                             QPoint(0, -30), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                             false);
            QCoreApplication::sendEvent(canvas->viewport(), &fine);
        }
        QCOMPARE(canvas->View().Origin().y, before.y + 80);
        const int64_t grown = canvas->View().Extent().bottom;
        QVERIFY(grown >= canvas->View().Viewport().bottom);
        canvas->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        QCOMPARE(canvas->View().Scroll().y, 0);
        QCOMPARE(canvas->View().Extent().bottom, grown);  // the range stays grown

        // The arrows work through Qt's own mouse handling while the graph fits the window (a
        // new parser's normal state): each click scrolls 20 px and grows the range.
        QScrollBar* bar = canvas->horizontalScrollBar();
        QVERIFY(bar->isVisible());
        auto arrow = [&](QStyle::SubControl which) {
            QStyleOptionSlider opt;
            opt.initFrom(bar);
            opt.orientation = bar->orientation();
            opt.minimum = bar->minimum();
            opt.maximum = bar->maximum();
            opt.sliderPosition = opt.sliderValue = bar->value();
            opt.singleStep = bar->singleStep();
            opt.pageStep = bar->pageStep();
            opt.subControls = QStyle::SC_All;
            return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, which, bar).center();
        };
        const int64_t x = canvas->View().Origin().x;
        QTest::mouseClick(bar, Qt::LeftButton, {}, arrow(QStyle::SC_ScrollBarAddLine));
        QCOMPARE(canvas->View().Origin().x, x + 20);
        QTest::mouseClick(bar, Qt::LeftButton, {}, arrow(QStyle::SC_ScrollBarSubLine));
        QTest::mouseClick(bar, Qt::LeftButton, {}, arrow(QStyle::SC_ScrollBarSubLine));
        QCOMPARE(canvas->View().Origin().x, x - 20);
    }

    // A small parser built on the real canvas with nothing but mouse and keyboard events, then
    // every gesture undone one by one with Ctrl+Z and redone with Ctrl+Y.
    void editingOnTheCanvasWithMouseAndKeysUndoesStepByStep() {
        auto frame = NewFrame();
        frame->resize(1100, 800);
        frame->show();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        ParserDocRef parser = FreshProject();
        ParserEditorWindow* editor = frame->OpenParserEditor(document::ItemRef(parser)->Identity());
        QVERIFY(editor);
        CanvasWidget* canvas = editor->Canvas();
        QWidget* vp = canvas->viewport();
        canvas->setFocus();
        auto view = [&](canvas::Point c) {
            const canvas::Point v = canvas->View().ToView(c);
            return QPoint(int(v.x), int(v.y));
        };
        auto bytes = [] { return ProjectFileBytes(); };
        auto drag = [&](QPoint from, QPoint to) { DragOn(vp, from, to); };
        auto addNode = [&](QPoint at, int index) { AddNodeFromContextMenu(vp, at, index); };
        auto node = [&](int i) { return NodeOf(parser, i); };
        auto at = [&](int i, int dx) {
            const document::NodeProperty p = node(i)->GetProperty();
            return view({p.x + dx, p.y});
        };
        QList<QByteArray> states{bytes()};
        auto step = [&] {
            QVERIFY(bytes() != states.last());
            states.append(bytes());
        };

        addNode(QPoint(200, 200), 2);  // PushTag
        step();
        addNode(QPoint(450, 230), 3);  // PopTag
        step();
        QCOMPARE(korvel::GraphRef(parser)->GetNodeCount(), 4);
        QCOMPARE(node(2)->GetProperty().command, int32_t(document::kCmdPushTag));
        QCOMPARE(at(2, 0), QPoint(200, 200));

        drag(at(2, 72), at(3, 8));  // output connector to input connector
        step();
        korvel::GraphNodeRef push = node(2);
        QCOMPARE(push->GetOutputCount(), 1);
        ParserLinkRef link = push->GetOutput(0);
        QVERIFY(korvel::GraphLinkRef(link)->GetOutput().same(korvel::GraphNodeRef(node(3))));

        const document::NodeProperty before = node(3)->GetProperty();
        drag(at(3, 40), at(3, 40) + QPoint(61, 38));  // move PopTag
        step();
        QCOMPARE(int64_t(node(3)->GetProperty().x), canvas::Snap(before.x + 61));
        QCOMPARE(int64_t(node(3)->GetProperty().y), canvas::Snap(before.y + 38));

        addNode(QPoint(450, 450), 6);  // SetText
        step();
        // Select the link by its label, then carry its end to SetText's input.
        canvas::LinkRoute route;
        QVERIFY(canvas->Scene().RouteOf(parser, link->Identity(), &route));
        const canvas::Box label = route.label.box;
        QTest::mouseClick(vp, Qt::LeftButton, {},
                          view({(label.left + label.right) / 2, (label.top + label.bottom) / 2}));
        QCOMPARE(canvas->Selection(), canvas::Selection{link->Identity()});
        // 編集 > 削除 offers to delete a selected link, as the Delete key does.
        frame->Commands()->UpdateAll();
        QVERIFY(frame->Commands()->Action(ID_EDIT_DELETE)->isEnabled());
        drag(view(route.end), at(4, 8));
        step();
        QVERIFY(korvel::GraphLinkRef(link)->GetOutput().same(korvel::GraphNodeRef(node(4))));

        // Widen its label by its handle.
        QVERIFY(canvas->Scene().RouteOf(parser, link->Identity(), &route));
        drag(view(route.label.end), view(route.label.end) + QPoint(47, 0));
        step();
        const int64_t anchor = node(2)->GetProperty().x + link->GetProperty().x;
        QCOMPARE(int64_t(link->GetProperty().width),
                 canvas::Snap(anchor + route.label.width + 47) - anchor);

        // A comment: add, double-click, type, click elsewhere.
        addNode(QPoint(200, 450), 9);  // Desc, after the separator
        step();
        QCOMPARE(node(5)->GetProperty().command, int32_t(document::kCmdDesc));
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
        QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(700, 650));
        QVERIFY(!canvas->Comment()->isVisible());
        step();
        QCOMPARE(node(5)->GetProperty().descText, std::u16string(u"first note\nsecond"));
        QCOMPARE(states.size(), 10);

        // Ctrl+Z gives back each state in turn, Ctrl+Y the last one again. (The offscreen
        // platform leaves no window active after a pop-up menu closes.)
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        canvas->setFocus();
        for (int i = states.size() - 2; i >= 0; --i) {
            QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(bytes(), states[i]);
        }
        QVERIFY(!Doc()->CanUndo());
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
        ParserNodeRef push = AddNode(main, document::kCmdPushTag, 200, 200);
        FolderItemRef group = NewFolder(Doc()->GetRoot(), u"G");
        ParserDocRef inner = NewParser(group, u"Inner");
        document::Post(*Doc(), document::NotifyKind::kLoaded);  // the tree shows the new project
        ParserEditorWindow* mainEditor =
            frame->OpenParserEditor(document::ItemRef(main)->Identity());
        QVERIFY(frame->OpenParserEditor(document::ItemRef(inner)->Identity()));
        frame->EditorArea()->setActiveSubWindow(mainEditor);
        auto record = [](ParserDocRef p, std::vector<ParserItemRef> items) {
            korvel::MemStreamWrite stream;
            p->Save(&stream, int(items.size()), items.data());
            return QByteArray(reinterpret_cast<const char*>(stream.data()), stream.size());
        };
        auto clipboard = [] {
            const QMimeData* data = QApplication::clipboard()->mimeData();
            return data ? data->data(QLatin1String(document::kParserClipboardFormat))
                        : QByteArray();
        };

        CanvasWidget* canvas = mainEditor->Canvas();
        canvas->SetSelection({push->Identity()});
        canvas->setFocus();
        QCoreApplication::processEvents();  // the command states follow the new selection
        QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard(), record(main, {ParserItemRef(push)}));

        ProjectTree* tree = frame->ProjectPane()->Tree();
        tree->setCurrentItem(FindEntry(*tree, document::ItemRef(inner)->Identity()));
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard(), record(inner, {}));

        // Clicking the project entry makes paste available there at once: Ctrl+V pastes.
        const int children = Doc()->GetRoot()->GetChildCount();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(tree->topLevelItem(0)).center());
        QCoreApplication::processEvents();
        QTest::keyClick(tree, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(Doc()->GetRoot()->GetChildCount(), children + 1);
        QTest::keyClick(tree->viewport()->focusWidget() ? tree->viewport()->focusWidget() : tree,
                        Qt::Key_Escape);  // keep the pasted parser's name

        tree->setCurrentItem(FindEntry(*tree, document::ItemRef(group)->Identity()));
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
        auto activate = [&] {  // the offscreen platform forgets the active window after pop-ups
            frame->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        };

        // The tree: select the project, "new parser" on the pane's toolbar, type its name.
        ProjectTreePane* pane = frame->ProjectPane();
        ProjectTree* tree = pane->Tree();
        auto click = [](QWidget* w, QPoint at) { QTest::mouseClick(w, Qt::LeftButton, {}, at); };
        auto button = [&](int id) {
            for (QAction* a : pane->ToolBar()->actions())
                if (a->data().toInt() == id) return pane->ToolBar()->widgetForAction(a);
            return static_cast<QWidget*>(nullptr);
        };
        click(tree->viewport(), tree->visualItemRect(tree->topLevelItem(0)).center());
        click(button(ID_NEW_PARSER), QPoint(8, 8));
        QLineEdit* label = nullptr;
        for (QLineEdit* e : tree->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible()) label = e;
        QVERIFY(label);
        QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(label, QStringLiteral("Words"));
        QTest::keyClick(label, Qt::Key_Return);
        QTRY_VERIFY(!tree->EditingLabel());
        ParserDocRef parser = Doc()->GetRoot()->GetChild(0);
        QVERIFY(parser && parser->GetName() == u"Words");
        click(button(ID_SET_START_PARSER), QPoint(8, 8));
        QVERIFY(Doc()->GetStartParser().same(parser));
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {},
                           tree->visualItemRect(FindEntry(*tree, Id(parser))).center());
        auto* editor = qobject_cast<ParserEditorWindow*>(frame->EditorArea()->activeSubWindow());
        QVERIFY(editor && editor->Parser() == Id(parser));

        // The canvas: PushTag and PopTag from the context menu, then Start → PushTag → PopTag →
        // End by dragging from outputs to inputs.
        CanvasWidget* canvas = editor->Canvas();
        QWidget* vp = canvas->viewport();
        auto view = [&](int64_t x, int64_t y) {
            const canvas::Point v = canvas->View().ToView({x, y});
            return QPoint(int(v.x), int(v.y));
        };
        auto addNode = [&](QPoint at, int index) { AddNodeFromContextMenu(vp, at, index); };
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
        for (int i : {0, 2, 3}) QCOMPARE(korvel::GraphNodeRef(node(i))->GetOutputCount(), 1);

        // The property grid: the PushTag node's tag name, the first link's pattern.
        auto* properties = frame->findChild<PropertiesPane*>();
        QVERIFY(properties);
        auto typeInto = [&](PropertyGrid* grid, int row, const QString& text) {
            click(grid->Tree()->viewport(), grid->ValueRect(row).center());
            QWidget* cell = grid->OpenEditor(row);
            QVERIFY(cell);
            QTest::keyClick(cell, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(cell, text);
            QTest::keyClick(cell, Qt::Key_Return);
            QTRY_VERIFY(!grid->OpenEditor(row));
        };
        click(vp, view(node(2)->GetProperty().x + 40, node(2)->GetProperty().y - 10));
        QTRY_VERIFY(properties->NodeGrid()->isVisible());
        typeInto(properties->NodeGrid(), NodePropertyGrid::kRowTagName, QStringLiteral("word"));
        QCOMPARE(node(2)->GetProperty().tagName, std::u16string(u"word"));

        ParserLinkRef first = korvel::GraphNodeRef(node(0))->GetOutput(0);
        canvas::LinkRoute route;
        QVERIFY(canvas->Scene().RouteOf(parser, first->Identity(), &route));
        const canvas::Box box = route.label.box;
        click(vp, view((box.left + box.right) / 2, (box.top + box.bottom) / 2));
        QTRY_VERIFY(properties->LinkGrid()->isVisible());
        PropertyGrid* links = properties->LinkGrid();
        click(links->Tree()->viewport(),
              links->ValueRect(LinkPropertyGrid::kRowCondition).center());
        auto* condition =
            qobject_cast<QComboBox*>(links->OpenEditor(LinkPropertyGrid::kRowCondition));
        QVERIFY(condition);
        QTest::keyClick(condition, Qt::Key_F4);
        QTest::keyClick(condition->view(), Qt::Key_Down);
        QTest::keyClick(condition->view(), Qt::Key_Return);
        QTest::keyClick(condition, Qt::Key_Return);
        QTRY_COMPARE(first->GetProperty().condition, int32_t(document::kCondRegex));
        typeInto(links, LinkPropertyGrid::kRowRegex, QStringLiteral("[a-z]+"));
        QCOMPARE(first->GetProperty().regex, std::u16string(u"[a-z]+"));

        // Run it on a test text with Ctrl+F5: the XML pane shows the word element.
        WriteFile(frame->TestCodePath(), QByteArray("hello"));
        activate();
        canvas->setFocus();
        QSignalSpy finished(frame->Pipeline(), &RunPipeline::finished);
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
        QVERIFY(frame->OpenProject(QStringLiteral(GORVA_EXAMPLES_DIR "/csv.gvr")));
        auto run = [&](const QByteArray& text) {
            WriteFile(frame->TestCodePath(), text);
            QSignalSpy finished(frame->Pipeline(), &RunPipeline::finished);
            frame->Execute(ID_RUN);
            QVERIFY(!finished.isEmpty() || finished.wait(20000));
        };
        auto marksOf = [&](ParserEditorWindow* e) -> const canvas::RunMarks& {
            return e->Canvas()->Scene().Marks();
        };

        run("a,b\n1,\"x\n");  // an unterminated quote
        const QStringList out = Lines(frame->OutputPane()->List());
        const int failure = int(out.indexOf(QRegularExpression(QStringLiteral(".*失敗しました"))));
        QVERIFY(failure >= 0);
        QVERIFY(out.value(failure + 1).contains(QStringLiteral("パーサー Field (CSV の ")));
        QVERIFY(out.value(failure + 2).contains(QStringLiteral("ノード ")));
        QVERIFY(
            out.value(failure + 3).contains(QStringLiteral("1: /[^\"]+/ は一致しませんでした")));
        QVERIFY(out.join('\n').contains(QStringLiteral("パーサー CSV (開始パーサー)")));

        // The editor of Field, where the run stopped, is in front with the node and its three
        // tried links marked.
        auto* editor = qobject_cast<ParserEditorWindow*>(frame->EditorArea()->activeSubWindow());
        QVERIFY(editor);
        QCOMPARE(editor->windowTitle(), QStringLiteral("Field"));
        QCOMPARE(marksOf(editor).nodes.size(), size_t(1));
        QCOMPARE(marksOf(editor).links.size(), size_t(3));
        for (const auto& l : marksOf(editor).links)
            QCOMPARE(int(l.mark), int(canvas::RunMarks::kNoMatch));
        QVERIFY(marksOf(editor).stopped);
        frame->Commands()->UpdateAll();
        QVERIFY(!frame->Commands()->Action(ID_RUN_SHOW_PATH)->isEnabled());
        QVERIFY(frame->Commands()->Action(ID_RUN_CLEAR_MARKS)->isEnabled());

        // A successful run takes them away; its path shows on request, with pass counts.
        run("a,b\n1,2\n");
        QVERIFY(marksOf(editor).nodes.empty() && marksOf(editor).links.empty());
        frame->Commands()->UpdateAll();
        QVERIFY(frame->Commands()->Action(ID_RUN_SHOW_PATH)->isEnabled());
        QVERIFY(frame->Execute(ID_RUN_SHOW_PATH));
        auto* start = qobject_cast<ParserEditorWindow*>(frame->EditorArea()->activeSubWindow());
        QCOMPARE(start->windowTitle(), QStringLiteral("CSV"));
        QVERIFY(!marksOf(start).stopped && !marksOf(start).links.empty());
        int passes = 0;
        for (const auto& l : marksOf(start).links) passes += l.count;
        QVERIFY(passes > 4);
        QVERIFY(!marksOf(editor).links.empty());  // Field, called four times, too

        // Editing a parser takes its marks away; the other keeps its own.
        ParserDocRef field = ParserDocRef(Doc()->FindItem(editor->Parser()));
        ParserNodeRef node = NodeOf(field, 0);
        document::NodeProperty p = node->GetProperty();
        p.x += 5;
        node->SetProperty(p, Doc()->BeginUndo());
        document::Post(*Doc(), document::NotifyKind::kItemsMoved, field);
        QVERIFY(marksOf(editor).links.empty());
        QVERIFY(!marksOf(start).links.empty());
        QVERIFY(frame->Execute(ID_RUN_CLEAR_MARKS));
        QVERIFY(marksOf(start).links.empty());
    }

    void firstStartOpensACopyOfTheBundledExampleWithItsInput() {
        WriteLastFile(QString());
        QDir(dir_.path()).mkpath(QStringLiteral("examples"));
        QVERIFY(
            QFile::copy(QStringLiteral(GORVA_EXAMPLES_DIR "/csv.gvr"), Path("examples/csv.gvr")));
        QVERIFY(
            QFile::copy(QStringLiteral(GORVA_EXAMPLES_DIR "/csv.txt"), Path("examples/csv.txt")));
        QFile bundled(Path("examples/csv.gvr"));
        QVERIFY(bundled.open(QIODevice::ReadOnly));
        const QByteArray shipped = bundled.readAll();
        bundled.close();
        const QString copy =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/examples/csv.gvr";
        QFile::remove(copy);
        QFile::remove(Path("testcode.txt"));
        int children = 0;
        {
            auto frame = NewFrame();
            frame->StartUp();
            QVERIFY(Doc()->GetStartParser());
            QVERIFY(QFile::exists(Path("testcode.txt")));
            QCOMPARE(QString::fromStdU16String(Doc()->GetPath()), copy);
            children = Doc()->GetRoot()->GetChildCount();
            NewParser(Doc()->GetRoot(), u"added", Doc()->BeginUndo());
            QVERIFY(frame->Save());
        }
        QVERIFY(bundled.open(QIODevice::ReadOnly));
        QCOMPARE(bundled.readAll(), shipped);
        bundled.close();

        Doc()->New();
        auto again = NewFrame();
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
            bar->SetLayout(bar->Defaults().mid(0, 1));
            bar->Reset();
            auto* button = bar->findChild<QToolButton*>(QStringLiteral("customize"));
            QVERIFY2(button, qPrintable(bar->objectName()));
            QCOMPARE(button->defaultAction(), frame->Commands()->Action(ID_TOOLBAR_CUSTOMIZE));
            QCOMPARE(bar->actions().last()->objectName(), QStringLiteral("customize"));
        }
        CustomToolBar* edit =
            bars[0]->objectName() == QStringLiteral("editBar") ? bars[0] : bars[1];
        QAction* add = frame->Commands()->Action(ID_NODE_ADD_MENU);
        QVERIFY(edit->actions().contains(add));
        QVERIFY(!edit->actions().contains(frame->Commands()->Action(ID_NODE_PUSHTAG)));
        QVERIFY(add->menu());
        QCOMPARE(add->menu()->actions().size(), 11);  // ten commands and a separator before Desc
        // One entry per command the table offers, in its menu order, each adding its command.
        QStringList names, expected;
        for (QAction* a : add->menu()->actions())
            if (!a->isSeparator()) names << a->text();
        for (const document::NodeCommandInfo* c : document::MenuCommands()) {
            expected << QString::fromStdU16String(c->name);
            QCOMPARE(NodeCommandOfAddId(kNodeAddIds[c->command].add), int(c->command));
            QCOMPARE(NodeCommandOfAddId(kNodeAddIds[c->command].addHere), int(c->command));
        }
        QCOMPARE(names, expected);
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
            frame->XmlPane()->hide();
            frame->removeDockWidget(frame->OutputPane());
            frame->addDockWidget(Qt::RightDockWidgetArea, frame->OutputPane());
            frame->OutputPane()->show();
            QVERIFY(frame->close());
        }
        auto frame = NewFrame();
        frame->show();
        QVERIFY(frame->XmlPane()->isHidden());
        QCOMPARE(frame->dockWidgetArea(frame->OutputPane()), Qt::RightDockWidgetArea);
        frame->XmlPane()->show();
        frame->removeDockWidget(frame->OutputPane());
        frame->addDockWidget(Qt::BottomDockWidgetArea, frame->OutputPane());
        frame->OutputPane()->show();
        QVERIFY(frame->close());
    }

    // The properties pane sits under the project tree, where no run covers it; a layout that
    // an older version stored (the pane in a tab behind the XML pane) is mended on restore,
    // with no pane lost.
    void propertiesPaneStaysInViewAndOlderLayoutsAreMended() {
        auto props = [](MainWindow& f) {
            return f.findChild<QDockWidget*>(QStringLiteral("propertiesPane"));
        };
        {
            auto frame = NewFrame();
            frame->show();
            QCOMPARE(frame->dockWidgetArea(props(*frame)), Qt::LeftDockWidgetArea);
            QVERIFY(!frame->tabifiedDockWidgets(props(*frame)).contains(frame->XmlPane()));
            frame->removeDockWidget(props(*frame));
            frame->addDockWidget(Qt::RightDockWidgetArea, props(*frame));
            frame->tabifyDockWidget(props(*frame), frame->XmlPane());
            props(*frame)->show();
            frame->XmlPane()->show();
            WriteWindowLayout({frame->saveGeometry(), frame->saveState(1)});
        }
        auto frame = NewFrame();
        frame->show();
        QCOMPARE(frame->dockWidgetArea(props(*frame)), Qt::LeftDockWidgetArea);
        QVERIFY(!frame->tabifiedDockWidgets(props(*frame)).contains(frame->XmlPane()));
        QVERIFY(props(*frame)->isVisible());
        QVERIFY(frame->XmlPane()->isVisible());
        QVERIFY(frame->OutputPane()->isVisible());
        QVERIFY(frame->close());
    }

    // F6 and Shift+F6 go round every visible pane: tree, properties, editor, test text, output.
    void f6VisitsEveryPane() {
        WriteWindowLayout({});  // the default docks, whatever earlier tests left
        auto frame = NewFrame();
        frame->show();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        ParserDocRef parser = FreshProject();
        ParserEditorWindow* editor = frame->OpenParserEditor(document::ItemRef(parser)->Identity());
        QVERIFY(editor);
        auto* props = frame->findChild<QDockWidget*>(QStringLiteral("propertiesPane"));
        frame->ProjectPane()->Tree()->setFocus();
        QTRY_VERIFY(frame->ProjectPane()->isAncestorOf(QApplication::focusWidget()));
        const QList<QWidget*> order = {props, editor, frame->TestTextPane(), frame->OutputPane(),
                                       frame->ProjectPane()};
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
            QTRY_VERIFY2(next->isAncestorOf(QApplication::focusWidget()),
                         qPrintable(next->objectName()));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
        QTRY_VERIFY(frame->OutputPane()->isAncestorOf(QApplication::focusWidget()));
    }

    // With no desktop to open the page (the offscreen platform has none), Help says where the
    // page is; without the page it says that it is missing.
    void helpSaysWhereThePageIsWhenNothingCanOpenIt() {
        auto frame = NewFrame();
        frame->Execute(ID_HELP);
        QCOMPARE(prompt_.shown.size(), 1);
        QVERIFY(prompt_.shown.last().contains(QStringLiteral("見つかりません")));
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
        QCOMPARE(beside->TestCodePath(), Path("testcode.txt"));
        MainWindow installed(&prompt_, QStringLiteral("/nonexistent-gorva-program-folder"));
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
            frame->SetLook(217);
            prompt_.savePaths = {Path("last.gvr")};
            QVERIFY(frame->SaveAs());
            frame->close();
        }
        QSettings::setDefaultFormat(QSettings::NativeFormat);
        auto again = NewFrame();
        QCOMPARE(again->Editor().editorPath, QStringLiteral("/usr/bin/vim"));
        QCOMPARE(again->Editor().editorArgsRow, QStringLiteral("+%row %file"));
        QCOMPARE(again->Editor().editorEncode, kEncodingShiftJis);
        QCOMPARE(ReadLastFile(), Path("last.gvr"));
        QVERIFY(again->Commands()->Action(217)->isChecked());
        QVERIFY(!again->Commands()->Action(215)->isChecked());
    }

    void undoAndRedoFollowTheHistory() {
        auto frame = NewFrame();
        FreshProject();
        QVERIFY(!frame->Commands()->Action(ID_EDIT_UNDO)->isEnabled());
        ParserDocRef p = NewParser(Doc()->GetRoot(), u"P", Doc()->BeginUndo());
        document::Post(*Doc(), document::NotifyKind::kItemAdded, p);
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
                 S(gorva::kStrErrorCaption) + '|' + S(gorva::kStrExportFailed));
    }
};

GORVA_QT_TEST_MAIN(MainWindowTest)

#include "main_window_test.moc"

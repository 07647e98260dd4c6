#include "app/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/dialogs/about_dialog.h"
#include "app/dialogs/settings_dialogs.h"
#include "app/dialogs/window_list_dialog.h"
#include "app/external_editor.h"
#include "app/live_run.h"
#include "app/looks.h"
#include "app/panes/output_dock.h"
#include "app/panes/project_tree.h"
#include "app/panes/properties_pane.h"
#include "app/panes/replay_bar.h"
#include "app/panes/samples_dock.h"
#include "app/panes/test_text_dock.h"
#include "app/panes/xml_dock.h"
#include "app/parser_editor.h"
#include "app/prompt.h"
#include "app/run_pipeline.h"
#include "app/strings.h"
#include "app/toolbar_customize.h"
#include "app/trace_sync.h"
#include "base/file_stream.h"
#include "project/build.h"
#include "runtime/parser_file.h"

namespace gorva {

namespace {

const QString kProjectFilter =
    QStringLiteral("Gorva プロジェクト (*.gvr)|*.gvr|すべてのファイル (*.*)|*.*||");
const QString kParserFilter =
    QStringLiteral("Gorva パーサーファイル (*.gvp)|*.gvp|すべてのファイル (*.*)|*.*||");

std::u16string U16(const QString& s) { return s.toStdU16String(); }

// Bumped when docks or toolbars change. Version 1 kept the properties pane in a tab behind
// the XML pane, which every run raised; such a layout is restored and then mended.
constexpr int kLayoutVersion = 2;
constexpr int kLayoutPropertiesBehindXml = 1;

}  // namespace

MainWindow::MainWindow(IPrompt* prompt, const QString& programDir, QWidget* parent)
    : QMainWindow(parent), prompt_(prompt), programDir_(programDir) {
    setObjectName(QStringLiteral("mainFrame"));
    doc_ = document::GetDocument();
    listener_ = document::ScopedListener(this, doc_);
    look_ = ReadLook();
    ApplyLook(look_);
    editor_ = ReadEditorSettings();

    mdi_ = new QMdiArea(this);
    mdi_->setViewMode(QMdiArea::TabbedView);
    mdi_->setTabsClosable(true);
    mdi_->setDocumentMode(true);
    // The replay bar sits over the graphs it steps through.
    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    replayBar_ = new ReplayBar(central);
    centralLayout->addWidget(replayBar_);
    centralLayout->addWidget(mdi_, 1);
    setCentralWidget(central);
    // The active editor is offered every command before the frame.
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
        if (activeEditor_) commands_.RemoveTarget(activeEditor_);
        activeEditor_ = qobject_cast<ParserEditorWindow*>(w);
        if (activeEditor_) commands_.AddTarget(activeEditor_);
        commands_.UpdateAll();
    });

    pipeline_ = new RunPipeline(doc_.get(), this);
    live_ = new LiveRunner(
        pipeline_, [this] { return TextForRun(); }, this);
    CreateCommands();
    CreateMenus();
    CreateToolBars();
    CreateDocks();

    runStatus_ = new QLabel(this);
    runCancel_ = new QPushButton(QStringLiteral("中止"), this);
    runCancel_->setObjectName(QStringLiteral("runCancel"));
    runCancel_->hide();
    statusBar()->addPermanentWidget(runStatus_);
    statusBar()->addPermanentWidget(runCancel_);
    connect(runCancel_, &QPushButton::clicked, pipeline_, &RunPipeline::Cancel);
    connect(pipeline_, &RunPipeline::started, this, [this] {
        runStatus_->setText(QStringLiteral("実行中... (Escで中止)"));
        runCancel_->show();
        commands_.UpdateAll();
    });
    connect(pipeline_, &RunPipeline::phase, this, [this](int phase) {
        if (phase == RunPipeline::kPhaseXml)
            runStatus_->setText(QStringLiteral("XML を生成中... (Escで中止)"));
    });
    connect(pipeline_, &RunPipeline::progress, this, [this](qint64 done, qint64 total) {
        if (total > 0)
            runStatus_->setText(
                QStringLiteral("実行中... %1%").arg(static_cast<int>(100 * done / total)));
    });
    // A new run takes the last one's marks away; a failed one shows where it stopped (a live
    // one only on the graphs already open: it never takes the focus from the user's typing).
    connect(pipeline_, &RunPipeline::started, this, [this] { ClearRunMarks(); });
    connect(pipeline_, &RunPipeline::stopped, this, [this] {
        if (pipeline_->LastMode() == RunMode::kFull) ShowRunMarks();
    });
    connect(pipeline_, &RunPipeline::finished, this, [this](int outcome) {
        runStatus_->clear();
        runCancel_->hide();
        ShowRunResult(outcome);
        commands_.UpdateAll();
        emit runFinished(outcome);
    });

    caretStatus_ = new QLabel(this);
    caretStatus_->setObjectName(QStringLiteral("caretStatus"));
    statusBar()->addPermanentWidget(caretStatus_);
    connect(testText_, &TestTextDock::caretMoved, this, [this](int row, int column) {
        caretStatus_->setText(QStringLiteral("%1 行、%2 文字目").arg(row + 1).arg(column + 1));
    });
    connect(testText_, &TestTextDock::edited, live_, &LiveRunner::Edited);
    sync_ = new TraceSync(this, replayBar_);
    connect(testText_, &TestTextDock::modifiedChanged, this, [this] { commands_.UpdateAll(); });
    OpenTestText();

    // Cut, copy, paste and delete follow the focus (tree or canvas) and paste follows the
    // clipboard, which other programs change too.
    connect(qApp, &QApplication::focusChanged, this, [this] { commands_.UpdateAll(); });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
            [this] { commands_.UpdateAll(); });
    setAcceptDrops(true);
    resize(1200, 800);
    // Where the user left the window, its docks and its toolbars (all carry object names).
    const WindowLayout layout = ReadWindowLayout();
    if (!layout.geometry.isEmpty()) restoreGeometry(layout.geometry);
    if (!layout.state.isEmpty() && !restoreState(layout.state, kLayoutVersion) &&
        restoreState(layout.state, kLayoutPropertiesBehindXml) &&
        tabifiedDockWidgets(propertiesPane_).contains(xml_))
        PlacePropertiesUnderTree();
    UpdateTitle();
    commands_.UpdateAll();
}

MainWindow::~MainWindow() {
    // Hiding the window on its way out moves the focus; the command table is gone by then.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(QApplication::clipboard(), nullptr, this, nullptr);
    // The editors go first, while the command table they unregister from still exists (the
    // window layer would delete them only after the frame's members).
    // Closed ones awaiting deletion are no longer listed by the area, hence findChildren.
    const QList<ParserEditorWindow*> editors = findChildren<ParserEditorWindow*>();
    for (ParserEditorWindow* w : editors) delete w;
}

// ---- commands, menus, bars, docks

void MainWindow::CreateCommands() {
    CommandTable& c = commands_;
    c.handler = [this](int id) { return HandleCommand(id); };
    c.updater = [this](int id, bool* enabled) { return UpdateCommand(id, enabled); };
    c.Add(ID_FILE_NEW, QStringLiteral("新規作成(&N)"), QStringLiteral("Ctrl+N"));
    c.Add(ID_FILE_OPEN, QStringLiteral("開く(&O)..."), QStringLiteral("Ctrl+O"));
    c.Add(ID_FILE_CLOSE, QStringLiteral("閉じる(&C)"), QStringLiteral("Ctrl+W"));
    c.Add(ID_FILE_SAVE, QStringLiteral("上書き保存(&S)"), QStringLiteral("Ctrl+S"));
    c.Add(ID_FILE_SAVE_AS, QStringLiteral("名前をつけて保存(&A)..."));
    c.Add(ID_FILE_EXPORT_PARSER, QStringLiteral("パーサーファイルの保存(&T)"));
    c.Add(ID_SETTINGS, QStringLiteral("環境設定(&E)..."));  // &O belongs to 開く
    c.Add(ID_APP_EXIT, QStringLiteral("アプリケーションの終了(&X)"));
    c.Add(ID_EDIT_UNDO, QStringLiteral("元に戻す(&U)"), QStringLiteral("Ctrl+Z"));
    c.Add(ID_EDIT_REDO, QStringLiteral("やり直し(&R)"), QStringLiteral("Ctrl+Y"));
    c.Add(ID_EDIT_CUT, QStringLiteral("切り取り(&T)"), QStringLiteral("Ctrl+X"));
    c.Add(ID_EDIT_COPY, QStringLiteral("コピー(&C)"), QStringLiteral("Ctrl+C"));
    c.Add(ID_EDIT_PASTE, QStringLiteral("貼り付け(&P)"), QStringLiteral("Ctrl+V"));
    c.Add(ID_EDIT_SELECT_ALL, QStringLiteral("全て選択"), QStringLiteral("Ctrl+A"));
    c.Add(ID_EDIT_DELETE, QStringLiteral("削除(&D)"), QStringLiteral("Ctrl+Delete"));
    c.Add(ID_LINK_PRIORITY_UP, QStringLiteral("優先度を上げる"), QStringLiteral("Ctrl+Up"));
    c.Add(ID_LINK_PRIORITY_DOWN, QStringLiteral("優先度を下げる"), QStringLiteral("Ctrl+Down"));
    auto* nodeMenu = new QMenu(this);
    int section = -1;
    for (const document::NodeCommandInfo* n : document::MenuCommands()) {
        const int id = kNodeAddIds[n->command].add;
        c.Add(id, QString::fromStdU16String(n->name));
        if (section >= 0 && n->menuSection != section) nodeMenu->addSeparator();
        section = n->menuSection;
        nodeMenu->addAction(c.Action(id));
    }
    c.Add(ID_NODE_ADD_MENU, QStringLiteral("ノードの追加(&N)"))->setMenu(nodeMenu);
    c.Add(ID_RUN, QStringLiteral("実行(&R)"), QStringLiteral("Ctrl+F5"));
    c.Add(ID_RUN_CANCEL, QStringLiteral("実行の中止(&C)"), QStringLiteral("Esc"));
    c.Add(ID_RUN_SHOW_PATH, QStringLiteral("実行経路の表示(&W)"));
    c.Add(ID_RUN_CLEAR_MARKS, QStringLiteral("実行マークの消去(&M)"));
    c.Add(ID_RUN_LIVE, Str(kStrLiveRun) + QStringLiteral("(&L)"))->setCheckable(true);
    c.Add(ID_EDIT_TESTCODE, QStringLiteral("テストコードの編集(&E)"), QStringLiteral("Ctrl+E"));
    c.Add(ID_TEST_TEXT_SAVE, QStringLiteral("テストテキストの保存(&T)"));
    c.Add(ID_SAMPLES_RUN, QStringLiteral("サンプルの実行(&M)"));
    c.Add(ID_SAMPLE_ADD, QStringLiteral("テストテキストをサンプルに追加"));
    c.Add(ID_SAMPLE_ACCEPT, QStringLiteral("出力を期待値として保存"));
    c.Add(ID_COVERAGE_SHOW, QStringLiteral("カバレッジ表示(&V)"))->setCheckable(true);
    c.Add(ID_REPLAY, QStringLiteral("実行の再生(&P)"))->setCheckable(true);
    c.Add(ID_REPLAY_NEXT, QStringLiteral("次のステップ"), QStringLiteral("F10"));
    c.Add(ID_REPLAY_PREV, QStringLiteral("前のステップ"), QStringLiteral("Shift+F10"));
    c.Add(ID_REPLAY_TO_CARET, QStringLiteral("カーソル位置まで再生"), QStringLiteral("Ctrl+F10"));
    c.Add(ID_SPAN_NEXT, QStringLiteral("ノードの次の出力範囲"), QStringLiteral("F3"));
    c.Add(ID_SPAN_PREV, QStringLiteral("ノードの前の出力範囲"), QStringLiteral("Shift+F3"));
    c.Add(ID_PROJECT_SETTINGS, QStringLiteral("プロジェクトの設定(&P)"));
    c.Add(ID_VIEW_STATUS_BAR, QStringLiteral("ステータス バー(&S)"))->setCheckable(true);
    auto* looks = new QActionGroup(this);
    for (int i = 0; i < 9; ++i) {
        QAction* a = c.Add(Looks()[i].id, Looks()[i].menuText);
        a->setCheckable(true);
        a->setChecked(Looks()[i].id == look_);
        looks->addAction(a);
    }
    c.Add(ID_HELP, QStringLiteral("ヘルプ"), QStringLiteral("Ctrl+F1"));
    c.Add(ID_APP_ABOUT, QStringLiteral("バージョン情報(&A)..."));
    c.Add(ID_TOOLBAR_CUSTOMIZE, Str(kStrCustomize));
    c.Add(ID_WINDOW_MANAGER, QStringLiteral("ウィンドウ(&W)..."));
    c.Add(ID_NEXT_PANE, QStringLiteral("次のペイン"), QStringLiteral("F6"));
    c.Add(ID_PREV_PANE, QStringLiteral("前のペイン"), QStringLiteral("Shift+F6"));
    for (int id : c.Ids()) addAction(c.Action(id));  // shortcuts work without the menus
}

void MainWindow::CreateMenus() {
    auto add = [this](QMenu* m, std::initializer_list<int> ids) {
        for (int id : ids) {
            if (id == 0)
                m->addSeparator();
            else
                m->addAction(commands_.Action(id));
        }
        connect(m, &QMenu::aboutToShow, this, [this] { commands_.UpdateAll(); });
    };
    add(menuBar()->addMenu(QStringLiteral("ファイル(&F)")),
        {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_CLOSE, ID_FILE_SAVE, ID_FILE_SAVE_AS, 0,
         ID_FILE_EXPORT_PARSER, 0, ID_SETTINGS, 0, ID_APP_EXIT});
    QMenu* edit = menuBar()->addMenu(QStringLiteral("編集(&E)"));
    add(edit, {ID_EDIT_UNDO, ID_EDIT_REDO, 0, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE,
               ID_EDIT_SELECT_ALL, ID_EDIT_DELETE, 0, ID_LINK_PRIORITY_UP, ID_LINK_PRIORITY_DOWN});
    QMenu* view = menuBar()->addMenu(QStringLiteral("表示(&V)"));
    viewMenu_ = view->addMenu(QStringLiteral("ツールバーとドッキング ウィンドウ(&T)"));
    add(view, {ID_VIEW_STATUS_BAR});
    add(view->addMenu(QStringLiteral("アプリケーションの外観(&A)")),
        {210, 211, 212, 213, 214, 215, 216, 217, 218});
    add(menuBar()->addMenu(QStringLiteral("プロジェクト(&P)")), {ID_RUN,
                                                                 ID_RUN_CANCEL,
                                                                 ID_RUN_LIVE,
                                                                 0,
                                                                 ID_EDIT_TESTCODE,
                                                                 ID_TEST_TEXT_SAVE,
                                                                 0,
                                                                 ID_SAMPLES_RUN,
                                                                 ID_SAMPLE_ADD,
                                                                 ID_SAMPLE_ACCEPT,
                                                                 ID_COVERAGE_SHOW,
                                                                 0,
                                                                 ID_RUN_SHOW_PATH,
                                                                 ID_RUN_CLEAR_MARKS,
                                                                 0,
                                                                 ID_REPLAY,
                                                                 ID_REPLAY_NEXT,
                                                                 ID_REPLAY_PREV,
                                                                 ID_REPLAY_TO_CARET,
                                                                 ID_SPAN_NEXT,
                                                                 ID_SPAN_PREV,
                                                                 0,
                                                                 ID_NODE_ADD_MENU,
                                                                 0,
                                                                 ID_PROJECT_SETTINGS});
    connect(commands_.Action(ID_NODE_ADD_MENU)->menu(), &QMenu::aboutToShow, this,
            [this] { commands_.UpdateAll(); });
    // The Window menu also lists the project's parsers, each opening its editor.
    QMenu* windows = menuBar()->addMenu(QStringLiteral("ウィンドウ(&W)"));
    add(windows, {ID_WINDOW_MANAGER});
    connect(windows, &QMenu::aboutToShow, this, [this, windows] { FillWindowMenu(windows); });
    add(menuBar()->addMenu(QStringLiteral("ヘルプ(&H)")), {ID_HELP, 0, ID_APP_ABOUT});
}

void MainWindow::CreateToolBars() {
    standardBar_ = new CustomToolBar(
        Str(kStrStandardToolbar), QStringLiteral("standardBar"), &commands_,
        {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, 0, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, 0,
         ID_EDIT_UNDO, ID_EDIT_REDO, 0, ID_RUN, ID_RUN_LIVE, ID_EDIT_TESTCODE, 0, ID_APP_ABOUT},
        this);
    editBar_ = new CustomToolBar(Str(kStrEditToolbar), QStringLiteral("editBar"), &commands_,
                                 {ID_NODE_ADD_MENU, 0, ID_EDIT_DELETE}, this);
    // Icons for the buttons that have a natural one.
    const std::pair<int, QStyle::StandardPixmap> icons[] = {
        {ID_FILE_NEW, QStyle::SP_FileIcon},
        {ID_FILE_OPEN, QStyle::SP_DialogOpenButton},
        {ID_FILE_SAVE, QStyle::SP_DialogSaveButton},
        {ID_EDIT_UNDO, QStyle::SP_ArrowBack},
        {ID_EDIT_REDO, QStyle::SP_ArrowForward},
        {ID_RUN, QStyle::SP_MediaPlay},
        {ID_RUN_LIVE, QStyle::SP_BrowserReload},
        {ID_EDIT_TESTCODE, QStyle::SP_FileDialogDetailedView},
        {ID_APP_ABOUT, QStyle::SP_MessageBoxInformation},
        {ID_EDIT_DELETE, QStyle::SP_TrashIcon}};
    for (auto [id, icon] : icons) commands_.Action(id)->setIcon(style()->standardIcon(icon));
    for (CustomToolBar* bar : {standardBar_, editBar_}) {
        bar->SetCustomizeAction(commands_.Action(ID_TOOLBAR_CUSTOMIZE));
        addToolBar(Qt::TopToolBarArea, bar);
        viewMenu_->addAction(bar->toggleViewAction());
    }
}

void MainWindow::CreateDocks() {
    auto dock = [this](QDockWidget* d, Qt::DockWidgetArea area) {
        addDockWidget(area, d);
        viewMenu_->addAction(d->toggleViewAction());
    };
    projectPane_ = new QDockWidget(Str(kStrProjectPaneCaption), this);
    projectPane_->setObjectName(QStringLiteral("projectPane"));
    projectPane_->setMinimumWidth(200);
    projectView_ = new ProjectTreePane(prompt_, projectPane_);
    projectPane_->setWidget(projectView_);
    projectView_->Tree()->openParser = [this](document::ItemId id) { OpenParserEditor(id); };
    // Asked before the active editor: cut, copy, paste and delete go to the tree while it has
    // the focus, to the editor otherwise.
    commands_.AddTarget(projectView_->Tree());
    // Paste, delete and the tree's own commands follow the selected entry.
    connect(projectView_->Tree(), &QTreeWidget::currentItemChanged, this,
            [this] { UpdateCommandsSoon(); });
    dock(projectPane_, Qt::LeftDockWidgetArea);
    output_ = new OutputDock(this);
    output_->List()->openPosition = [this](int row, int column) { ShowTestTextAt(row, column); };
    output_->List()->openPlace = [this](document::ItemId parser, document::ItemId item) {
        ShowPlace(parser, item);
    };
    dock(output_, Qt::BottomDockWidgetArea);
    // Beside the output pane: the text, the messages about it and the XML in one view.
    testText_ = new TestTextDock(prompt_, this);
    dock(testText_, Qt::BottomDockWidgetArea);
    splitDockWidget(testText_, output_, Qt::Horizontal);
    resizeDocks({testText_, output_}, {3, 2}, Qt::Horizontal);
    resizeDocks({testText_}, {200}, Qt::Vertical);
    propertiesPane_ = new QDockWidget(Str(kStrPropertiesCaption), this);
    propertiesPane_->setObjectName(QStringLiteral("propertiesPane"));
    propertiesPane_->setMinimumWidth(260);
    propertiesPane_->setWidget(new PropertiesPane(propertiesPane_));
    // Under the project tree, where no run covers it.
    dock(propertiesPane_, Qt::LeftDockWidgetArea);
    splitDockWidget(projectPane_, propertiesPane_, Qt::Vertical);
    xml_ = new XmlDock(this);
    xml_->xmlBytes = [this]() -> const std::string& { return pipeline_->LastXml(); };
    xml_->xmlText = [this] { return pipeline_->LastXmlText(); };
    xml_->refusal = [this] { return pipeline_->LastXmlRefusal(); };
    xml_->askSavePath = [this] {
        return prompt_->SaveFileName(
            this, QStringLiteral("XML ファイル (*.xml)|*.xml|すべてのファイル (*.*)|*.*||"),
            QStringLiteral("xml"));
    };
    xml_->reportError = [this](int message, const QString& detail) {
        ShowError(Str(message), Str(kStrErrorCaption), detail);
    };
    xml_->Tree()->openStop = [this](int row, int column) { ShowTestTextAt(row, column); };
    xml_->showResult = [this] { return pipeline_->LastMode() == RunMode::kFull; };
    samples_ = new SamplesDock(prompt_, this);
    samples_->encoding = [this] { return editor_.editorEncode; };
    samples_->openAsTestText = [this](const korvel::string& text) {
        testText_->ReplaceText(text);
        testText_->show();
        testText_->raise();
    };
    connect(samples_, &SamplesDock::finished, this, [this] { ShowCoverage(); });
    dock(samples_, Qt::BottomDockWidgetArea);
    tabifyDockWidget(output_, samples_);
    output_->raise();
    dock(xml_, Qt::RightDockWidgetArea);
    xml_->hide();
}

void MainWindow::PlacePropertiesUnderTree() {
    removeDockWidget(propertiesPane_);
    addDockWidget(Qt::LeftDockWidgetArea, propertiesPane_);
    splitDockWidget(projectPane_, propertiesPane_, Qt::Vertical);
    propertiesPane_->show();  // it had a tab of its own: keep it within reach
}

bool MainWindow::HandleCommand(int id) {
    if (id >= ID_LOOK_FIRST && id <= ID_LOOK_LAST) {
        SetLook(id);
        return true;
    }
    switch (id) {
        case ID_FILE_NEW:
            FileNew();
            return true;
        case ID_FILE_OPEN:
            FileOpen();
            return true;
        case ID_FILE_SAVE:
            // The document with the focus: the test text while its pane has it.
            if (testText_->Editor()->hasFocus() && testText_->IsModified())
                testText_->Save();
            else
                Save();
            return true;
        case ID_TEST_TEXT_SAVE:
            testText_->Save();
            return true;
        case ID_SAMPLES_RUN:
            samples_->show();
            samples_->raise();
            samples_->RunAll();
            return true;
        case ID_SAMPLE_ADD:
            samples_->AddSample(testText_->RunText());
            return true;
        case ID_SAMPLE_ACCEPT:
            samples_->AcceptSelectedOutput();
            return true;
        case ID_COVERAGE_SHOW:
            showCoverage_ = !showCoverage_;
            if (!showCoverage_)
                ClearRunMarks();
            else if (samples_->CoverageMarks().empty() && !samples_->Samples().empty())
                samples_->RunAll();  // shown when the samples have run
            else
                ShowCoverage();
            commands_.UpdateAll();
            return true;
        case ID_RUN_LIVE:
            SetLiveRuns(!live_->Enabled());
            return true;
        case ID_REPLAY:
            if (sync_->Replaying())
                sync_->EndReplay();
            else
                sync_->ReplayTo(0);
            commands_.UpdateAll();
            return true;
        case ID_REPLAY_NEXT:
        case ID_REPLAY_PREV:
            sync_->ReplayBy(id == ID_REPLAY_NEXT ? 1 : -1);
            return true;
        case ID_REPLAY_TO_CARET:
            sync_->ReplayToCaret();
            return true;
        case ID_SPAN_NEXT:
        case ID_SPAN_PREV:
            sync_->NextSpan(id == ID_SPAN_PREV);
            return true;
        case ID_FILE_SAVE_AS:
            SaveAs();
            return true;
        case ID_FILE_EXPORT_PARSER:
            ExportParser();
            return true;
        case ID_SETTINGS:
            EnvironmentSettings();
            return true;
        case ID_APP_EXIT:
            close();
            return true;
        case ID_EDIT_UNDO:
            if (doc_->Undo()) Notify(document::NotifyKind::kUndo);
            commands_.UpdateAll();
            return true;
        case ID_EDIT_REDO:
            if (doc_->Redo()) Notify(document::NotifyKind::kRedo);
            commands_.UpdateAll();
            return true;
        case ID_RUN:
            RunProject();
            return true;
        case ID_RUN_CANCEL:
            pipeline_->Cancel();
            return true;
        case ID_RUN_SHOW_PATH:
            ShowRunMarks();
            return true;
        case ID_RUN_CLEAR_MARKS:
            ClearRunMarks();
            return true;
        case ID_EDIT_TESTCODE:
            EditTestCode(-1, -1);
            return true;
        case ID_PROJECT_SETTINGS:
            ProjectSettings();
            return true;
        case ID_VIEW_STATUS_BAR:
            statusBar()->setVisible(!statusBar()->isVisible());
            return true;
        case ID_HELP:
            ShowHelp();
            return true;
        case ID_APP_ABOUT: {
            AboutDialog about(this);
            about.exec();
            return true;
        }
        case ID_TOOLBAR_CUSTOMIZE: {
            ToolbarCustomizeDialog dlg({standardBar_, editBar_}, &commands_, this);
            dlg.exec();
            return true;
        }
        case ID_WINDOW_MANAGER: {
            WindowListDialog dlg(mdi_, this);
            dlg.exec();
            if (QMdiSubWindow* chosen = dlg.Chosen()) mdi_->setActiveSubWindow(chosen);
            return true;
        }
        case ID_NEXT_PANE:
        case ID_PREV_PANE: {
            // Every pane, left to right and top to bottom as they stand by default; a pane that
            // is hidden (or in a tab behind another) is passed over.
            const QList<QWidget*> panes = {projectPane_, propertiesPane_, mdi_,
                                           xml_,         testText_,       output_};
            int at = -1;
            for (int i = 0; i < panes.size(); ++i)
                if (panes[i]->isAncestorOf(QApplication::focusWidget()) ||
                    panes[i] == QApplication::focusWidget())
                    at = i;
            if (at < 0) at = id == ID_NEXT_PANE ? int(panes.size()) - 1 : 0;
            const int step = id == ID_NEXT_PANE ? 1 : int(panes.size()) - 1;
            for (int k = 1; k <= panes.size(); ++k) {
                QWidget* w = panes[(at + k * step) % panes.size()];
                if (!w->isVisible()) continue;
                // A dock's content takes the focus (a dock may name it as its focus proxy);
                // the editors' area gives it to the active editor.
                auto* dock = qobject_cast<QDockWidget*>(w);
                if (dock && !dock->focusProxy() && dock->widget())
                    w = dock->widget();
                else if (w == mdi_ && mdi_->activeSubWindow())
                    w = mdi_->activeSubWindow();
                w->setFocus(Qt::TabFocusReason);
                break;
            }
            return true;
        }
        default:
            return false;
    }
}

bool MainWindow::UpdateCommand(int id, bool* enabled) {
    const bool running = pipeline_->IsRunning();
    switch (id) {
        case ID_FILE_SAVE:
            *enabled =
                doc_->IsModified() || (testText_->Editor()->hasFocus() && testText_->IsModified());
            return true;
        case ID_TEST_TEXT_SAVE:
            *enabled = testText_->IsModified() && !testText_->IsReadOnly();
            return true;
        case ID_COVERAGE_SHOW:
            commands_.Action(id)->setChecked(showCoverage_);
            *enabled = true;
            return true;
        case ID_SAMPLES_RUN:
        case ID_SAMPLE_ADD:
        case ID_SAMPLE_ACCEPT:
            *enabled = true;
            return true;
        case ID_RUN_LIVE:
            commands_.Action(id)->setChecked(live_->Enabled());
            *enabled = true;
            return true;
        case ID_REPLAY:
            commands_.Action(id)->setChecked(sync_->Replaying());
            *enabled = sync_->Replaying() || (!running && sync_->CanReplay());
            return true;
        case ID_REPLAY_NEXT:
        case ID_REPLAY_PREV:
        case ID_REPLAY_TO_CARET:
            *enabled = !running && sync_->CanReplay();
            return true;
        case ID_SPAN_NEXT:
        case ID_SPAN_PREV:
            *enabled = sync_->HasSpans();
            return true;
        case ID_EDIT_UNDO:
            *enabled = doc_->CanUndo();
            return true;
        case ID_EDIT_REDO:
            *enabled = doc_->CanRedo();
            return true;
        case ID_RUN:
            *enabled = !running;
            return true;
        case ID_RUN_CANCEL:
            *enabled = running;
            return true;
        case ID_RUN_SHOW_PATH:
            *enabled = !running && !pipeline_->LastRunFailed() && !pipeline_->LastMarks().empty();
            return true;
        case ID_RUN_CLEAR_MARKS:
            *enabled = AnyRunMarks();
            return true;
        case ID_NODE_ADD_MENU:  // the node commands themselves belong to the active editor
            *enabled = mdi_->activeSubWindow() != nullptr;
            return true;
        case ID_VIEW_STATUS_BAR:
            commands_.Action(id)->setChecked(statusBar()->isVisible());
            *enabled = true;
            return true;
        // Replacing the project, or checking and building it for an export (which clears the
        // output panes), waits for the end of a run: Esc cancels it.
        case ID_FILE_NEW:
        case ID_FILE_OPEN:
        case ID_FILE_EXPORT_PARSER:
            *enabled = !running;
            return true;
        case ID_FILE_SAVE_AS:
        case ID_SETTINGS:
        case ID_APP_EXIT:
        case ID_EDIT_TESTCODE:
        case ID_PROJECT_SETTINGS:
        case ID_HELP:
        case ID_APP_ABOUT:
        case ID_TOOLBAR_CUSTOMIZE:
        case ID_WINDOW_MANAGER:
        case ID_NEXT_PANE:
        case ID_PREV_PANE:
            *enabled = true;
            return true;
        default:
            if (id >= ID_LOOK_FIRST && id <= ID_LOOK_LAST) {
                *enabled = true;
                return true;
            }
            return false;  // editing commands belong to the editors and the project tree
    }
}

// ---- notifications and title

void MainWindow::OnNotify(const document::Notification& n) {
    using document::NotifyKind;
    // Messages and generated documents change neither the project nor a command's state;
    // every other announcement may have changed whether the project is modified.
    if (n.Is(NotifyKind::kOutput) || n.Is(NotifyKind::kXml)) return;
    UpdateTitle();
    commands_.UpdateAll();
}

void MainWindow::Notify(document::NotifyKind kind) { document::Post(*doc_, kind); }

void MainWindow::UpdateTitle() {
    const QString path = QString::fromStdU16String(doc_->GetPath());
    // "[*]" is where Qt shows the modified mark ("*") while the project has unsaved changes.
    setWindowTitle(Str(kStrProductName) + QStringLiteral(" - ") +
                   (path.isEmpty() ? Str(kStrNewTitle) : path) + QStringLiteral("[*]"));
    setWindowModified(doc_->IsModified());
}

void MainWindow::ShowError(const QString& text, const QString& caption, const QString& detail) {
    prompt_->Message(this, text, caption, IPrompt::kOk, IPrompt::kError, detail);
}

// ---- files

bool MainWindow::ConfirmDiscard() {
    return !doc_->IsModified() ||
           AskToSave(prompt_, this, Str(kStrConfirmSave), Str(kStrProductName), QString(),
                     [this] { return Save(); });
}

void MainWindow::FileNew() {
    if (pipeline_->IsRunning() || !ConfirmDiscard()) return;
    doc_->New();
    Notify(document::NotifyKind::kNew);
}

void MainWindow::FileOpen() {
    if (pipeline_->IsRunning() || !ConfirmDiscard()) return;
    const QString path = prompt_->OpenFileName(this, kProjectFilter);
    if (path.isEmpty()) return;
    QString reason;
    if (!LoadProjectFile(path, &reason))
        ShowError(Str(kStrLoadFailed), Str(kStrErrorCaption), reason);
}

namespace {

// Why a project file does not load, for the message box: the file and the reason.
QString LoadFailureDetail(const QString& path, document::ProjectFileError error) {
    QString reason;
    const QFileInfo info(path);
    if (!info.exists())
        reason = QStringLiteral("ファイルが見つかりません。");
    else if (info.isDir())
        reason = QStringLiteral("フォルダーです。");
    else if (!info.isReadable())
        reason = QStringLiteral("読み取りの権限がありません。");
    else
        switch (error) {
            case document::ProjectFileError::kWrongMagic:
                reason = QStringLiteral("Gorva のプロジェクト ファイルではありません。");
                break;
            case document::ProjectFileError::kWrongVersion:
                reason = QStringLiteral("対応していないバージョンのプロジェクト ファイルです。");
                break;
            case document::ProjectFileError::kDamaged:
                reason = QStringLiteral("ファイルが途中で切れているか、壊れています。");
                break;
            case document::ProjectFileError::kNone:
                reason = QStringLiteral("ファイルを読み込めません。");
                break;
        }
    // The loader may know more of a damaged file (groups nested beyond what a project holds).
    const char* detail =
        error == document::ProjectFileError::kDamaged ? document::ProjectDamageDetail() : nullptr;
    return path + QLatin1Char('\n') + reason + QStringLiteral(" (") +
           QString::fromLatin1(detail ? detail : document::ProjectFileErrorText(error)) +
           QLatin1Char(')');
}

}  // namespace

bool MainWindow::LoadProjectFile(const QString& path, QString* reason) {
    korvel::FileReader r;
    const std::u16string p = U16(path);
    document::ProjectFileError error = document::ProjectFileError::kNone;
    if (!r.Open(p.c_str()) || !document::LoadProject(*doc_, p, r, error)) {
        if (reason) *reason = LoadFailureDetail(path, error);
        return false;
    }
    Notify(document::NotifyKind::kLoaded);
    // A new user sees the start parser's graph at once.
    if (document::ParserDocRef start = doc_->GetStartParser())
        if (document::ItemRef item = start) OpenParserEditor(item->Identity());
    return true;
}

ParserEditorWindow* MainWindow::OpenParserEditor(document::ItemId parser) {
    for (QMdiSubWindow* w : mdi_->subWindowList())
        if (auto* editor = qobject_cast<ParserEditorWindow*>(w);
            editor && editor->Parser() == parser) {
            mdi_->setActiveSubWindow(editor);
            return editor;
        }
    if (!document::ParserDocRef(doc_->FindItem(parser))) return nullptr;
    auto* editor = new ParserEditorWindow(parser);
    // A selection can change without any announcement (a Shift-click).
    editor->Canvas()->shownChanged = [this] { UpdateCommandsSoon(); };
    editor->Canvas()->reportError = [this](int id) {
        prompt_->Message(this, Str(id), Str(kStrProductName), IPrompt::kOk, IPrompt::kError);
    };
    // A closed editor must not stay a command target: the table holds plain pointers.
    ICommandTarget* asTarget = editor;
    connect(editor, &QObject::destroyed, this, [this, asTarget] {
        commands_.RemoveTarget(asTarget);
        if (activeEditor_ == asTarget) activeEditor_ = nullptr;
    });
    mdi_->addSubWindow(editor);
    editor->show();
    mdi_->setActiveSubWindow(editor);
    ShowCoverage();  // a graph opened while coverage is shown shows its own
    return editor;
}

void MainWindow::UpdateCommandsSoon() {
    // Once the event at hand is handled, and once for a burst (every frame of a drag asks).
    if (commandsPending_) return;
    commandsPending_ = true;
    QTimer::singleShot(0, this, [this] {
        commandsPending_ = false;
        commands_.UpdateAll();
    });
}

void MainWindow::ShowRunMarks(bool toFront) {
    const std::vector<canvas::RunMarks>& marks = pipeline_->LastMarks();
    if (marks.empty()) return;
    // The parser where a failed run stopped (or the start parser of a path) comes to the
    // front; every open editor of a marked parser shows its marks.
    if (toFront) OpenParserEditor(marks.front().parser);
    MarkOpenGraphs(marks);
}

void MainWindow::MarkOpenGraphs(const std::vector<canvas::RunMarks>& marks) {
    for (QMdiSubWindow* w : mdi_->subWindowList())
        if (auto* editor = qobject_cast<ParserEditorWindow*>(w))
            for (const canvas::RunMarks& m : marks)
                if (m.parser == editor->Parser()) {
                    editor->Canvas()->SetRunMarks(m);
                    break;
                }
    commands_.UpdateAll();
}

void MainWindow::ShowPlace(document::ItemId parser, document::ItemId item) {
    ParserEditorWindow* editor = OpenParserEditor(parser);
    if (!editor) return;  // the parser has gone since the check
    CanvasWidget* canvas = editor->Canvas();
    document::ParserDocRef doc = canvas->ParserDoc();
    const document::ParserItemRef found =
        item && doc ? doc->FindItem(item) : document::ParserItemRef();
    if (!found) return;
    // Selected (so the properties pane shows it) and marked as a run failure marks it.
    canvas::RunMarks marks;
    marks.parser = parser;
    marks.stopped = true;
    if (document::ParserNodeRef(found))
        marks.nodes.push_back(item);
    else
        marks.links.push_back({item, canvas::RunMarks::kNoMatch, 0});
    canvas->SetSelection({item});
    canvas->SetRunMarks(std::move(marks));
    canvas->RevealItem(item);
    editor->ReportSelection();
    canvas->setFocus();
    commands_.UpdateAll();
}

void MainWindow::ShowCoverage() {
    if (!showCoverage_) return;
    // The samples' counts, and the last successful run's path on top: what the test text
    // passed is covered too.
    std::vector<canvas::RunMarks> coverage = samples_->CoverageMarks();
    if (!pipeline_->LastRunFailed())
        for (const canvas::RunMarks& run : pipeline_->LastMarks())
            for (canvas::RunMarks& shown : coverage) {
                if (shown.parser != run.parser) continue;
                for (const canvas::RunMarks::Link& passed : run.links)
                    for (canvas::RunMarks::Link& l : shown.links)
                        if (l.id == passed.id) {
                            l.mark = canvas::RunMarks::kPassed;
                            l.count += passed.count;
                        }
                std::erase_if(shown.unreached, [&](document::ItemId id) {
                    return std::find(run.nodes.begin(), run.nodes.end(), id) != run.nodes.end();
                });
            }
    ClearRunMarks();  // a graph the samples never reached shows nothing
    MarkOpenGraphs(coverage);
}

void MainWindow::ClearRunMarks() {
    for (QMdiSubWindow* w : mdi_->subWindowList())
        if (auto* editor = qobject_cast<ParserEditorWindow*>(w)) editor->Canvas()->SetRunMarks({});
    commands_.UpdateAll();
}

bool MainWindow::AnyRunMarks() const {
    for (QMdiSubWindow* w : mdi_->subWindowList())
        if (auto* editor = qobject_cast<ParserEditorWindow*>(w)) {
            const canvas::RunMarks& m = editor->Canvas()->Scene().Marks();
            if (!m.nodes.empty() || !m.links.empty()) return true;
        }
    return false;
}

void MainWindow::FillWindowMenu(QMenu* menu) {
    for (QAction* a : menu->actions())
        if (a->property("parserEntry").toBool()) {
            menu->removeAction(a);
            a->deleteLater();
        }
    bool first = true;
    document::FindInTree(doc_->GetRoot(), [&](treedata::TreeNodeRef& node) {
        document::ItemRef item = node;
        document::ParserDocRef parser = node;
        if (!item || !parser) return false;
        if (first) {
            menu->addSeparator()->setProperty("parserEntry", true);
            first = false;
        }
        const QString name = QString::fromStdU16String(parser->GetName());
        QAction* a = menu->addAction(name.isEmpty() ? QStringLiteral("---") : name);
        a->setProperty("parserEntry", true);
        const document::ItemId id = item->Identity();
        connect(a, &QAction::triggered, this, [this, id] { OpenParserEditor(id); });
        return false;
    });
}

bool MainWindow::OpenProject(const QString& path, bool dropped) {
    if (pipeline_->IsRunning() || !ConfirmDiscard()) return false;
    QString reason;
    if (!LoadProjectFile(path, &reason)) {
        ShowError(Str(kStrLoadFailed), Str(dropped ? kStrProductName : kStrErrorCaption), reason);
        return false;
    }
    return true;
}

// Writes through a temporary file renamed over the old one, so a failed save never loses the
// previous file; the project counts as saved only once the file is complete.
bool MainWindow::WriteProject(korvel::AtomicFileWriter& w, const QString& path) {
    const std::u16string p = U16(path);
    document::FolderItemRef root = doc_->GetRoot();
    if (!root || !document::WriteProject(w, doc_->GetSettings(), *root) || !w.Commit())
        return false;
    // Record the save in the document (path, modified flag); the bytes are already on disk.
    struct Discard : korvel::IStreamWrite {
        bool Write(const void*, int, int, bool) override { return true; }
    } discard;
    return doc_->Save(p, &discard);
}

bool MainWindow::Save() {
    const QString path = QString::fromStdU16String(doc_->GetPath());
    if (path.isEmpty()) return SaveAs();
    // A file that cannot be written any more (made read-only, folder locked) is saved elsewhere.
    korvel::AtomicFileWriter w;
    if (!w.Open(U16(path).c_str())) return SaveAs();
    if (!WriteProject(w, path)) {
        ShowError(Str(kStrSaveFailed), Str(kStrErrorCaption));
        return false;
    }
    Notify(document::NotifyKind::kSaved);
    return true;
}

bool MainWindow::SaveAs() {
    const QString path = prompt_->SaveFileName(this, kProjectFilter, QStringLiteral("gvr"));
    if (path.isEmpty()) return false;
    korvel::AtomicFileWriter w;
    if (!w.Open(U16(path).c_str())) {
        ShowError(Str(kStrCannotOpenFile), Str(kStrErrorCaption));
        return false;
    }
    if (!WriteProject(w, path)) {
        ShowError(Str(kStrSaveFailed), Str(kStrErrorCaption));
        return false;
    }
    Notify(document::NotifyKind::kSaved);
    return true;
}

void MainWindow::ExportParser() {
    if (pipeline_->IsRunning()) return;
    const QString path = prompt_->SaveFileName(this, kParserFilter, QStringLiteral("gvp"));
    if (path.isEmpty()) return;
    auto engine = CheckAndBuild(*doc_);
    bool ok = false;
    if (engine) {
        korvel::AtomicFileWriter w;
        const std::u16string p = U16(path);
        ok = w.Open(p.c_str()) &&
             korvel::WriteParserFile(w, doc_->GetSettings(), document::EngineOf(engine)) &&
             w.Commit();
    }
    if (!ok) ShowError(Str(kStrExportFailed), Str(kStrErrorCaption));
}

// ---- help

void MainWindow::ShowHelp() {
    const QString page =
        QFileInfo(QDir(programDir_).filePath(QStringLiteral("Help/index.htm"))).absoluteFilePath();
    if (!QFileInfo::exists(page)) {
        ShowError(QStringLiteral("ヘルプ ページが見つかりません: %1").arg(page),
                  Str(kStrErrorCaption));
        return;
    }
    // Without a desktop that knows how to open a page, say where it is instead.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(page)))
        prompt_->Message(this,
                         QStringLiteral("ヘルプ ページを開くプログラムが見つかりません。"
                                        "ブラウザーで次のファイルを開いてください:\n%1")
                             .arg(page),
                         Str(kStrProductName), IPrompt::kOk, IPrompt::kInformation);
}

// ---- run and test code

QString MainWindow::TestCodePath() const {
    // Beside the program, as the workbench has always kept it; an installed program's folder
    // is not the user's to write, so there the test text lives in the user's data folder.
    const QString beside = QDir(programDir_).filePath(QStringLiteral("testcode.txt"));
    if (QFileInfo(beside).isWritable() ||
        (!QFileInfo::exists(beside) && QFileInfo(programDir_).isWritable()))
        return beside;
    const QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    data.mkpath(QStringLiteral("."));
    return data.filePath(QStringLiteral("testcode.txt"));
}

void MainWindow::RunProject() {
    if (pipeline_->IsRunning()) return;
    testText_->SyncWithFile();
    // A file that cannot be read is reported as such by a run of the file itself, not run as
    // an empty text.
    if (testText_->Unreadable() && !testText_->IsModified())
        pipeline_->Start(TestCodePath(), editor_.editorEncode);
    else
        pipeline_->StartText(TextForRun(), RunMode::kFull);
}

korvel::string MainWindow::TextForRun() {
    korvel::string text = testText_->RunText();  // may wait for a large text's decoding
    sync_->NoteRunText();
    return text;
}

void MainWindow::OpenTestText() {
    testText_->Open(TestCodePath(), editor_.editorEncode);
    // Unless the user chose, live runs are on for texts a run reads at typing speed.
    const LiveSetting chosen = ReadLiveSetting();
    live_->SetEnabled(chosen == kLiveAuto ? testText_->RunText().size() < (1u << 20)
                                          : chosen == kLiveOn);
    commands_.UpdateAll();
}

void MainWindow::SetEditor(const EditorSettings& e) {
    const bool reopen = e.editorEncode != editor_.editorEncode && !testText_->IsModified();
    editor_ = e;
    if (reopen) OpenTestText();
}

void MainWindow::SetLiveRuns(bool on) {
    WriteLiveSetting(on ? kLiveOn : kLiveOff);
    live_->SetEnabled(on);
    commands_.UpdateAll();
}

void MainWindow::ShowTestTextAt(int row, int column) {
    testText_->show();
    testText_->raise();
    testText_->Editor()->GoTo(row, column);
}

void MainWindow::ShowRunResult(int outcome) {
    const RunStop& stop = pipeline_->LastStop();
    TestTextEditor* text = testText_->Editor();
    if (stop.position >= 0 && outcome != RunPipeline::kCancelled)
        text->SetStopMark(stop.row, stop.column, stop.why);
    else
        text->SetStopMark(-1, 0, QString());
    if (pipeline_->LastMode() != RunMode::kLive) return;
    // With live runs, the samples follow the test text (and the coverage both).
    if (samples_->isVisible() && !samples_->Samples().empty()) samples_->RunAll();
    if (showCoverage_) {
        ShowCoverage();
        return;
    }
    // A live run's marks replace the last ones on the graphs that are open; a failed check
    // marks the nodes and links its problems name.
    ClearRunMarks();
    if (outcome == RunPipeline::kBuildFailed) {
        std::vector<canvas::RunMarks> marks;
        for (const document::CheckPlace& place : pipeline_->LastProblemPlaces()) {
            if (!place.parser || !place.item) continue;
            auto it = std::find_if(marks.begin(), marks.end(), [&](const canvas::RunMarks& m) {
                return m.parser == place.parser;
            });
            if (it == marks.end()) {
                marks.push_back({});
                it = marks.end() - 1;
                it->parser = place.parser;
                it->stopped = true;
            }
            korvel::GraphLinkRef asLink = doc_->FindParserItem(place.parser, place.item);
            if (asLink)
                it->links.push_back({place.item, canvas::RunMarks::kNoMatch, 0});
            else
                it->nodes.push_back(place.item);
        }
        MarkOpenGraphs(marks);
    } else if (outcome == RunPipeline::kRunFailed) {
        ShowRunMarks(false);
    }
}

void MainWindow::EditTestCode(int row, int column) {
    // The external editor reads the file: the pane's edits go there first, if the user wants.
    if (!testText_->ConfirmDiscard()) return;
    const QString path = TestCodePath();
    EnsureFileExists(path);
    const QString file = QFileInfo(path).absoluteFilePath();
    if (StartEditor(editor_, file, row, column)) return;
    const EditorCommand cmd = MakeEditorCommand(editor_, file, row, column);
    const QString where =
        QStringLiteral("外部エディターは [ファイル] - [環境設定] で設定できます。");
    ShowError(
        Str(kStrEditorFailed), Str(kStrProductName),
        cmd.program.isEmpty()
            ? QStringLiteral("外部エディターが設定されていません。\n") + where
            : QStringLiteral("起動できなかったコマンド: %1\n%2")
                  .arg((QStringList{cmd.program} + cmd.arguments).join(QLatin1Char(' ')), where));
}

// ---- settings

void MainWindow::EnvironmentSettings() {
    SettingsDialog dlg(prompt_, editor_, this);
    if (dlg.exec() != QDialog::Accepted) return;
    const TestEncoding was = editor_.editorEncode;
    editor_ = dlg.Values();
    // The text reads differently in another encoding: the pane opens it again (its edits, if
    // the user keeps them, are saved in the old one first).
    if (editor_.editorEncode != was && testText_->ConfirmDiscard()) OpenTestText();
}

void MainWindow::ProjectSettings() {
    ProjectSettingsDialog dlg(prompt_, doc_->GetSettings(), this);
    if (dlg.exec() == QDialog::Accepted) {
        doc_->SetSettings(dlg.Values());
        live_->Edited();  // the document tag and encoding shape the result
    }
    commands_.UpdateAll();
}

void MainWindow::SetLook(int id) {
    look_ = id;
    ApplyLook(id);
    WriteLook(id);
    if (QAction* a = commands_.Action(id)) a->setChecked(true);
}

// ---- start-up and shut-down

void MainWindow::StartUp() {
    const QString last = ReadLastFile();
    if (!last.isEmpty()) {
        LoadProjectFile(last);  // one that no longer loads leaves a new project, without a word
        return;
    }
    // First start: the bundled CSV example, with its input as the test code when there is
    // none yet, so that Ctrl+F5 shows a result at once. The project opened is the user's own
    // copy in the data folder: the bundled files stay as shipped, whatever the user saves.
    const QDir examples(QDir(programDir_).filePath(QStringLiteral("examples")));
    if (!QFileInfo::exists(TestCodePath()) && !testText_->IsModified() &&
        QFile::copy(examples.filePath(QStringLiteral("csv.txt")), TestCodePath()))
        OpenTestText();
    const QString project = UserExampleCopy(examples.filePath(QStringLiteral("csv.gvr")));
    if (!project.isEmpty()) LoadProjectFile(project);
}

QString UserExampleCopy(const QString& bundled) {
    const QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    const QString copy = data.filePath(QStringLiteral("examples/") + QFileInfo(bundled).fileName());
    if (QFileInfo::exists(copy)) return copy;  // the user's, perhaps edited: never replaced
    if (!QFileInfo::exists(bundled) || !data.mkpath(QStringLiteral("examples")) ||
        !QFile::copy(bundled, copy))
        return QString();
    // The bundled file may be read-only (installed); the user's copy is theirs to save.
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::WriteOwner);
    return copy;
}

void MainWindow::closeEvent(QCloseEvent* e) {
    if (!ConfirmDiscard() || !testText_->ConfirmDiscard()) {
        e->ignore();
        return;
    }
    pipeline_->Cancel();
    WriteEditorSettings(editor_);
    WriteWindowLayout({saveGeometry(), saveState(kLayoutVersion)});
    WriteLastFile(QString::fromStdU16String(doc_->GetPath()));
    e->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
    // A dropped project would replace the one a run is working for: refused while running.
    if (e->mimeData()->hasUrls() && !pipeline_->IsRunning()) e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* e) {
    const QList<QUrl> urls = e->mimeData()->urls();
    if (pipeline_->IsRunning() || urls.isEmpty() || !urls.first().isLocalFile()) return;
    e->acceptProposedAction();
    OpenProject(urls.first().toLocalFile(), true);
}

}  // namespace gorva

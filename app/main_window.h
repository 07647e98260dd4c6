// The main window: menus, two toolbars, the status bar, four docks and the tabbed parser
// editor area; the project-level commands (new, open, save, export, undo, redo, run, test
// code, settings, help, looks); the unsaved-changes question; the settings it persists.
#pragma once

#include <QMainWindow>
#include <QString>
#include <memory>
#include <vector>

#include "app/canvas/scene.h"
#include "app/commands.h"
#include "app/settings_store.h"
#include "base/file_stream.h"
#include "base/kstring.h"
#include "project/notify.h"

class QLabel;
class QMenu;
class QMdiArea;
class QPushButton;

namespace gorva {

class IPrompt;
class LiveRunner;
class OutputDock;
class SamplesDock;
class TestTextDock;
class XmlDock;
class CustomToolBar;
class ParserEditorWindow;
class ProjectTreePane;
class ReplayBar;
class RunPipeline;
class TraceSync;

class MainWindow : public QMainWindow, public document::ICallback {
    Q_OBJECT
public:
    // programDir holds testcode.txt, Help/index.htm and the bundled examples.
    MainWindow(IPrompt* prompt, const QString& programDir, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Reopens the last project, or, on a first start, the user's copy of the bundled CSV
    // example (see UserExampleCopy) with its input as the test code.
    void StartUp();

    void OnNotify(const document::Notification& n) override;

    // Commands (public for tests and for windows that route to the frame).
    CommandTable* Commands() { return &commands_; }
    bool Execute(int id) { return commands_.Execute(id); }
    void FileNew();
    void FileOpen();
    bool Save();
    bool SaveAs();
    void ExportParser();
    void RunProject();
    // Opens the test text in the external editor, at a 0-based row and column when both are
    // >= 0 (unsaved edits of the pane are offered for saving first).
    void EditTestCode(int row, int column);
    // Puts the caret of the test-text pane at a 0-based row and column.
    void ShowTestTextAt(int row, int column);
    // Live runs on or off; stored in the settings as the user's choice.
    void SetLiveRuns(bool on);
    void EnvironmentSettings();
    void ProjectSettings();
    void SetLook(int id);
    // Loads a project after the unsaved-changes question (open and dropped files).
    bool OpenProject(const QString& path, bool dropped = false);
    // True when the caller may discard the project (saved, or the user said No).
    bool ConfirmDiscard();
    // Activates the editor of a parser item (its tree identity), creating it when none is
    // open; null when the item is not a parser of the project.
    ParserEditorWindow* OpenParserEditor(document::ItemId parser);
    // The last run's marks on the graphs: shown (opening the parser they start in), cleared.
    // The samples' coverage on every open graph while "カバレッジ表示" is on.
    void ShowCoverage();
    // `toFront` false leaves the editors as they are (a live run never takes the focus).
    void ShowRunMarks(bool toFront = true);
    // Every open editor of a parser in `marks` shows that parser's marks; the others keep theirs.
    void MarkOpenGraphs(const std::vector<canvas::RunMarks>& marks);
    void ClearRunMarks();
    // The place a check message points at: the parser's editor in front, the node or link
    // selected, marked and scrolled into view.
    void ShowPlace(document::ItemId parser, document::ItemId item);
    bool AnyRunMarks() const;
    QMdiArea* EditorArea() const { return mdi_; }

    QString TestCodePath() const;
    const EditorSettings& Editor() const { return editor_; }
    // Another test encoding opens the test text again (unless the pane holds edits).
    void SetEditor(const EditorSettings& e);
    RunPipeline* Pipeline() const { return pipeline_; }
    OutputDock* OutputPane() const { return output_; }
    ProjectTreePane* ProjectPane() const { return projectView_; }
    XmlDock* XmlPane() const { return xml_; }
    TestTextDock* TestTextPane() const { return testText_; }
    SamplesDock* SamplesPane() const { return samples_; }
    LiveRunner* Live() const { return live_; }
    TraceSync* Sync() const { return sync_; }
    ReplayBar* Replay() const { return replayBar_; }

signals:
    void runFinished(int outcome);

protected:
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // Refreshes the enabled state of every command soon (coalesced).
    void UpdateCommandsSoon();
    void CreateCommands();
    void CreateMenus();
    void CreateToolBars();
    void CreateDocks();
    // Moves the properties pane out of a tab behind the XML pane (where an older layout kept
    // it) to under the project tree.
    void PlacePropertiesUnderTree();
    bool HandleCommand(int id);
    bool UpdateCommand(int id, bool* enabled);
    void UpdateTitle();
    // Writes the project through `w`, opened on path, and records the save in the document.
    bool WriteProject(korvel::AtomicFileWriter& w, const QString& path);
    // Loads a project file into the document and announces it; false, with the document
    // unchanged, when the file cannot be read or is not a project.
    // `reason`, when given, receives the file and why it does not load.
    bool LoadProjectFile(const QString& path, QString* reason = nullptr);
    void FillWindowMenu(QMenu* menu);
    void ShowError(const QString& text, const QString& caption, const QString& detail = QString());
    void Notify(document::NotifyKind kind);
    // Opens the help page in the desktop's browser, or says where it is.
    void ShowHelp();
    // The test-text pane's text for a run that starts now (noted for following the run).
    korvel::string TextForRun();
    // (Re)opens the test text file in the pane, in the encoding of the settings.
    void OpenTestText();
    // After a run: where it stopped, on the test text; a live run's marks and problems on the
    // open graphs.
    void ShowRunResult(int outcome);

    IPrompt* prompt_;
    QString programDir_;
    document::DocumentRef doc_;
    document::ScopedListener listener_;
    EditorSettings editor_;
    CommandTable commands_;
    QMdiArea* mdi_ = nullptr;
    ICommandTarget* activeEditor_ = nullptr;  // the active parser editor, a command target
    QMenu* viewMenu_ = nullptr;
    ProjectTreePane* projectView_ = nullptr;
    bool commandsPending_ = false;  // a refresh of the command states is queued (below)
    QDockWidget* projectPane_ = nullptr;
    QDockWidget* propertiesPane_ = nullptr;
    OutputDock* output_ = nullptr;
    XmlDock* xml_ = nullptr;
    CustomToolBar* standardBar_ = nullptr;
    CustomToolBar* editBar_ = nullptr;
    QLabel* runStatus_ = nullptr;
    QPushButton* runCancel_ = nullptr;
    RunPipeline* pipeline_ = nullptr;
    TestTextDock* testText_ = nullptr;
    SamplesDock* samples_ = nullptr;
    bool showCoverage_ = false;
    LiveRunner* live_ = nullptr;
    ReplayBar* replayBar_ = nullptr;  // over the editors' area
    TraceSync* sync_ = nullptr;
    QLabel* caretStatus_ = nullptr;
    int look_ = 215;
};

// The user's copy of a bundled example in the data folder (examples/<name>), made from the
// bundled file when there is none yet; an existing copy is kept as it is. Empty when the copy
// cannot be made.
QString UserExampleCopy(const QString& bundled);

}  // namespace gorva

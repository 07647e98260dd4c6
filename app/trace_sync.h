// The test text, the XML tree and the graphs in step, after a recorded run (RunTrace):
// - an XML item selects the text it came from, and brings its node to the front, selected
//   and marked;
// - the caret in the text selects the innermost XML element holding it, and marks the link
//   that consumed the character on its parser's graph when that is open;
// - a node selected on a graph marks every span it produced in the text, with their count in
//   the status bar; F3 and Shift+F3 go from one to the next;
// - a replay steps through the run's path, one passing link per step: the graph marks the step's
//   node and link, the text selects what the link consumed, and the XML tree shows what the
//   records up to that step made.
//
// All of it follows the last run only while the test text is the one it read: an edit stops
// it (and ends a replay) until the next run's result. Whatever this class selects itself does
// not echo back (a selected span does not select its item again), and it never takes the
// keyboard focus from the pane the user works in.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstddef>

#include "app/run_trace.h"
#include "project/notify.h"

class QLabel;
class QTextDocument;
class QTreeWidgetItem;

namespace gorva {

class MainWindow;
class ReplayBar;

class TraceSync : public QObject, public document::ICallback {
    Q_OBJECT
public:
    TraceSync(MainWindow* window, ReplayBar* bar);

    void OnNotify(const document::Notification& n) override;

    // A run is taking the test-text pane's text as it stands now.
    void NoteRunText();
    // The last run's trace while the test text is still the one it read; null otherwise.
    const RunTrace* Trace() const;

    // The spans of the node selected last (editor positions), and going through them.
    bool HasSpans() const;
    void NextSpan(bool back);

    // Replay. Positions as RunTrace counts them (0 to Steps()).
    bool CanReplay() const { return Trace() != nullptr; }
    bool Replaying() const noexcept { return replaying_; }
    size_t ReplayPosition() const noexcept { return step_; }
    // Starts a replay at `step` (clamped), or moves one that is going there.
    void ReplayTo(size_t step);
    void ReplayBy(int delta);
    // To the first step that consumed the character at the text's caret.
    void ReplayToCaret();
    void EndReplay();

    QLabel* Status() const { return status_; }

private:
    void OnTreeItem(QTreeWidgetItem* item);
    void OnCaret();
    void OnRunShown();
    void OnTextEdited();
    void ShowNodeSpans(document::ItemId parser, document::ItemId item);
    void ShowStep();
    // The parser's graph in front (the focus stays), `node` marked and revealed, and with
    // `select` selected; `link` marked too when >= 0.
    void ShowInGraph(const RunTrace& trace, int parser, int node, int link, bool select);
    // The text's editor positions of run positions, and back.
    int EditorPosition(const RunTrace& trace, int position) const;
    int RunPosition(const RunTrace& trace, int editorPosition) const;
    // "Parser: node — link", for the status bar and the replay bar.
    QString Describe(const RunTrace& trace, int parser, int node, int link) const;
    // "2:7–2:9": a span's rows and columns, 1-based.
    static QString Where(const RunTrace& trace, RunTrace::Span span);

    MainWindow* window_;
    ReplayBar* bar_;
    QLabel* status_;
    // The test text's document and revision when the last run took it.
    const QTextDocument* runDocument_ = nullptr;
    int runRevision_ = 0;
    bool syncing_ = false;  // this class moves a selection: no echo
    bool replaying_ = false;
    size_t step_ = 0;
    QString spansWhat_;  // the spans' node and count, for the status bar
    QTimer barRequest_;  // slider moves, shown at most once per event loop turn
    size_t requested_ = 0;
    document::ScopedListener listener_;
};

}  // namespace gorva

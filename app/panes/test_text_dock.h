// The test-text pane: the text a run reads, edited inside the workbench.
//
// The file. The pane edits the test text file in the encoding of the settings. A file whose
// bytes would not come back from its text (bytes that do not decode, a NUL, mixed line ends)
// opens read-only with the reason shown above the text, and is never written. A save encodes
// the text and replaces the file atomically (a crash leaves the old file or the new one). The
// pane watches the file: a change made outside while the pane holds no edits reloads it; with
// edits, the user is asked. The pane's own saves are told apart by their bytes.
//
// The text a run reads. Until the first edit, exactly the file's decoded text; after it, the
// editor's lines joined by the file's line end ("\n", or "\r\n" when the file used it). Either
// way it ends at the first NUL, as the file's text does for a run of the file.
//
// Positions. Runs count positions in UTF-16 units; rows and columns follow korvel::RowColumnAt
// (rows end at "\n"), which are the editor's blocks and the units within a block.
#pragma once

#include <QDockWidget>
#include <QFileSystemWatcher>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/text_decode.h"
#include "base/kstring.h"

class QLabel;

namespace gorva {

class IPrompt;

class TestTextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TestTextEditor(QWidget* parent = nullptr);

    // The caret's 0-based row and column.
    int CaretRow() const;
    int CaretColumn() const;
    // Puts the caret at a 0-based row and column (clamped to the text); with `focus`, also
    // scrolls it to the middle and gives the editor the focus.
    void GoTo(int row, int column, bool focus = true);
    // Marks from (row, column) to the end of that line with a red wavy underline, `why` as its
    // tooltip; a negative row takes the mark away.
    void SetStopMark(int row, int column, const QString& why);
    bool HasStopMark() const { return stopRow_ >= 0; }
    int StopRow() const { return stopRow_; }
    int StopColumn() const { return stopColumn_; }
    const QString& StopReason() const { return stopWhy_; }

    // Marks spans of the text (editor positions [from, to), sorted by start) with a light
    // background, as a node's output is shown. Only the spans in view are laid out, so that
    // any number of them costs what the view shows.
    void SetSpans(std::vector<std::pair<int, int>> spans);
    const std::vector<std::pair<int, int>>& Spans() const noexcept { return spans_; }
    // Selects [from, to) (editor positions) with the caret at `to` and scrolls it into view
    // (to the middle when it was out of view), leaving the focus where it is.
    void SelectSpan(int from, int to);

    int GutterWidth() const;
    // Makes room for the line numbers of the text as it stands.
    void FitGutter() { setViewportMargins(GutterWidth(), 0, 0, 0); }
    void PaintGutter(QPaintEvent* e);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    void UpdateMarks();

    QWidget* gutter_;
    std::vector<std::pair<int, int>> spans_;
    int stopRow_ = -1;
    int stopColumn_ = 0;
    QString stopWhy_;
};

class TestTextDock : public QDockWidget {
    Q_OBJECT
public:
    explicit TestTextDock(IPrompt* prompt, QWidget* parent = nullptr);
    ~TestTextDock() override;

    // Opens the file (created empty when missing) in `encoding`, replacing what the pane holds
    // without a question (ask ConfirmDiscard first). False when it cannot be read; the pane is
    // then empty and read-only, with the reason.
    bool Open(const QString& path, TestEncoding encoding);
    const QString& Path() const { return path_; }
    TestEncoding Encoding() const { return encoding_; }
    // Encodes the text and replaces the file atomically; false, after saying why, when the
    // text cannot be encoded or written (the edits stay in the pane).
    bool Save();
    bool IsModified() const;
    // Read-only for a reason (the text stays so); while a large text is decoded, the editor
    // is read-only too, for a moment.
    bool IsReadOnly() const { return !readOnlyReason_.isEmpty(); }
    bool IsLoading() const { return loading_; }
    // The file exists but could not be read when last looked at.
    bool Unreadable() const { return unreadable_; }
    const QString& ReadOnlyReason() const { return readOnlyReason_; }
    // What a run reads (see above); while a large text is still being decoded, waits for it.
    korvel::string RunText();
    // Replaces the editor's text by `text`, as an edit (undoable, saved only when asked).
    void ReplaceText(const korvel::string& text);
    // Catches up with the file now, as the watcher would a moment later (a run started just
    // after a change outside must read the new text); creates the file empty when missing.
    void SyncWithFile();
    // Asks whether to save unsaved edits: true when the caller may go on (saved, or the user
    // said No, which drops them), false on Cancel or a failed save.
    bool ConfirmDiscard();
    TestTextEditor* Editor() const { return editor_; }

    // Called after the new bytes were written and before they replace the file (tests inject
    // a fault there).
    std::function<void()> beforeReplace;

signals:
    // The text changed: typed, or reloaded from the file.
    void edited();
    // IsModified may have changed.
    void modifiedChanged();
    void caretMoved(int row, int column);

public:
    // A file's bytes, decoded, and the text the editor shows of them.
    struct Prepared {
        EditableText text;
        std::string bytes;
        bool crlf = false;
        std::unique_ptr<QTextDocument> document;  // the editor's next document
    };

private:
    // Shows a file's bytes: at once, or once a thread has decoded them.
    void Begin(std::string bytes);
    // Shows the decoded text, if a thread was decoding one (waiting for it if need be).
    void TakeDecoded();
    // The editor's lines joined by the file's line end.
    korvel::string EditorText() const;
    // Shows a decoded file and remembers its bytes as what the file holds.
    void Show(Prepared&& prepared);
    void SetReadOnlyReason(const QString& why);
    void OnFileChanged();
    void Watch();

    IPrompt* prompt_;
    QString path_;
    TestEncoding encoding_ = kEncodingUtf8;
    EditableText loaded_;  // the file's text as last opened or saved
    std::string onDisk_;   // the bytes the file holds as far as the pane knows
    bool crlf_ = false;    // lines end "\r\n"
    QString readOnlyReason_;
    TestTextEditor* editor_;
    QLabel* banner_;
    QFileSystemWatcher watcher_;
    QTimer settle_;  // lets a writer outside finish before the file is read
    bool asking_ = false;
    // A large file being decoded aside, and the timer that looks whether it is done.
    std::shared_future<Prepared> decoding_;
    QTimer decoded_;
    bool loading_ = false;
    bool unreadable_ = false;
};

}  // namespace gorva

// The parser editor windows: `ParserEditorWindow`, one tabbed MDI child per parser, and its only
// child, the canvas `CanvasWidget`.
//
// The canvas is a thin Qt skin over the editing state machine of app/canvas/ (which owns the
// scene, the view and the selection): it turns mouse, wheel, scroll-bar, resize, focus and
// timer events into the machine's events and scrolling rules, lends it the window's services
// (cursor, clipboard, the comment editor, message boxes), forwards the document's
// announcements to it, and its paint event only presents the surface, never redraws it.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTimer>
#include <functional>

#include "app/canvas/interaction.h"
#include "app/canvas/scene.h"
#include "app/canvas/view_state.h"
#include "app/commands.h"
#include "project/notify.h"

namespace gorva {

// Copies a surface of format 1 (premultiplied, bytes a, r, g, b) into `image`, resized to
// match, as Format_ARGB32_Premultiplied: each word is the byte swap of the surface's.
void PresentSurface(const korvel::surface_object& surface, QImage& image);

// The in-place editor of a comment node's text (child 100 of the canvas): plain text only, no
// context menu, the comment font and colours, and after every change a report of the size its
// text needs. While it has the focus it keeps every key for itself (KeepKeys).
class CommentEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CommentEditor(QWidget* parent);
    // The size the text needs (at least one empty line).
    QSize RequiredSize() const;

signals:
    void FocusLost();

protected:
    void focusOutEvent(QFocusEvent* e) override;
};

// The canvas: a thin Qt skin over the editing state machine, with the editing commands (add,
// delete, cut, copy, paste, select all), its context menu and its keys (arrows move the
// selection, Delete deletes it).
class CanvasWidget : public QAbstractScrollArea,
                     public document::ICallback,
                     public canvas::IInteractionHost,
                     public ICommandTarget {
    Q_OBJECT
public:
    // Attaches the canvas to the parser item `parser` (its tree identity) of the project.
    CanvasWidget(document::ItemId parser, QWidget* parent = nullptr);

    document::ItemId Parser() const noexcept { return interaction_.Parser(); }
    // The parser's document, or empty when the item is gone or not a parser.
    document::ParserDocRef ParserDoc() const { return interaction_.ParserDoc(); }
    const canvas::Selection& Selection() const noexcept { return interaction_.GetSelection(); }
    void SetSelection(canvas::Selection selection);
    const canvas::ViewState& View() noexcept { return interaction_.View(); }
    canvas::Scene& Scene() noexcept { return interaction_.GetScene(); }
    canvas::Interaction& Editing() noexcept { return interaction_; }
    CommentEditor* Comment() const noexcept { return comment_; }

    // Renders the whole scene into the surface and shows it.
    void RedrawAndPresent();
    // Draws a run's marks over the graph until the next edit, run or clearing.
    void SetRunMarks(canvas::RunMarks marks);
    // Scrolls a node or link that is out of view to the middle of the view.
    void RevealItem(document::ItemId id) { interaction_.RevealItem(id); }

    // Shows an error (a string id) to the user; a plain message box when unset.
    std::function<void(int)> reportError;
    // Called whenever what the canvas shows changed (its selection among it), so that the
    // main window can refresh which commands are enabled.
    std::function<void()> shownChanged;

    void OnNotify(const document::Notification& n) override;

    // The window's services to the editing state machine.
    void CaptureMouse() override { captured_ = true; }  // Qt grabs the mouse while pressed
    void ReleaseMouse() override { captured_ = false; }
    void StartTimer() override;
    void StopTimer() override;
    void SetCursor(canvas::CanvasCursor cursor) override;
    canvas::Point MousePosition() override;
    void Present() override;
    void OpenCommentEditor(const std::u16string& text) override;
    void PlaceCommentEditor(const canvas::Box& view) override;
    std::u16string CloseCommentEditor() override;
    bool ClipboardHasParser() override;
    bool WriteClipboard(const std::vector<uint8_t>& record) override;
    bool ReadClipboard(std::vector<uint8_t>& record) override;
    void ShowError(canvas::CanvasError error) override;

    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, bool* enabled) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void scrollContentsBy(int, int) override {}  // the scroll bars are driven by the view
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // The canvas (or its comment editor) holds the keyboard focus of its window.
    bool Focused() const;
    void UpdateScrollBars();
    void OnBarAction(bool horizontal, int action);
    // Posts a mouse event with its point and whether Shift is held.
    void PostMouse(canvas::CanvasEvent event, QMouseEvent* e);
    void ReportCommentSize();

    canvas::Interaction interaction_;
    CommentEditor* comment_;
    QTimer* timer_;
    QImage image_;  // what paint events show; rebuilt by Present
    bool updatingBars_ = false;
    bool captured_ = false;
    document::ScopedListener listener_;
};

class ParserEditorWindow : public QMdiSubWindow, public document::ICallback, public ICommandTarget {
    Q_OBJECT
public:
    explicit ParserEditorWindow(document::ItemId parser, QWidget* parent = nullptr);

    document::ItemId Parser() const noexcept { return canvas_->Parser(); }
    CanvasWidget* Canvas() const noexcept { return canvas_; }
    // The parser's name, or "---" when the item is not a parser (any more).
    QString Title() const;

    void OnNotify(const document::Notification& n) override;
    // Closing the editor; every other command goes to the canvas.
    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, bool* enabled) override;
    // Announces the canvas's selection (the properties pane follows it).
    void ReportSelection();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    // True when the item still exists in the project.
    bool ParserExists() const;

    CanvasWidget* canvas_;
    document::ScopedListener listener_;
};

}  // namespace gorva

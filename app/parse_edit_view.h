// The parser editor windows: `CParseEditFrame`, one tabbed MDI child per parser, and its only
// child, the canvas `CParseEditCtrlView` (the interaction's commands come with the derived
// `CParseEditView`).
//
// The canvas keeps the scene and the view of app/canvas/ and does three things with them: it
// redraws the scene when the document announces a change of its parser (or an undo, redo or
// deletion, after dropping vanished items from the selection), it turns scroll-bar, wheel and
// resize events into the view's scrolling rules, and its paint event only presents the
// surface, never redraws it.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QMdiSubWindow>

#include "app/canvas/scene.h"
#include "app/canvas/view_state.h"
#include "app/commands.h"
#include "project/notify.h"

namespace gorva {

// Copies a surface of format 1 (premultiplied, bytes a, r, g, b) into `image`, resized to
// match, as Format_ARGB32_Premultiplied: each word is the byte swap of the surface's.
void PresentSurface(const korvel::surface_object& surface, QImage& image);

class CParseEditCtrlView : public QAbstractScrollArea, public document::ICallback {
    Q_OBJECT
public:
    // Attaches the canvas to the parser item `parser` (its tree identity) of the project.
    CParseEditCtrlView(document::ItemId parser, QWidget* parent = nullptr);

    document::ItemId Parser() const noexcept { return parser_; }
    // The parser's document, or empty when the item is gone or not a parser.
    document::ParserDocRef ParserDoc() const;
    const canvas::Selection& Selection() const noexcept { return selection_; }
    void SetSelection(canvas::Selection selection);
    const canvas::ViewState& View() const noexcept { return view_; }
    canvas::Scene& Scene() noexcept { return scene_; }

    // Renders the whole scene into the surface and shows it.
    void RedrawAndPresent();

    void OnNotify(int kind, const korvel::object& subject, const void* data) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void scrollContentsBy(int, int) override {}  // the scroll bars are driven by the view

private:
    void Redraw();
    void UpdateScrollBars();
    void OnBarAction(bool horizontal, int action);
    // The surface as an image of the window's format (format-1 words byte-swapped).
    void Present();
    bool OwnParser(const korvel::object& subject) const;
    void DropVanished();

    document::ItemId parser_;
    canvas::Scene scene_;
    canvas::ViewState view_;
    canvas::Selection selection_;
    QImage image_;  // what paint events show; rebuilt by Present
    bool updatingBars_ = false;
    document::ScopedListener listener_;
};

class CParseEditFrame : public QMdiSubWindow, public document::ICallback, public ICommandTarget {
    Q_OBJECT
public:
    explicit CParseEditFrame(document::ItemId parser, QWidget* parent = nullptr);

    document::ItemId Parser() const noexcept { return canvas_->Parser(); }
    CParseEditCtrlView* Canvas() const noexcept { return canvas_; }
    // The parser's name, or "---" when the item is not a parser (any more).
    QString Title() const;

    void OnNotify(int kind, const korvel::object& subject, const void* data) override;
    // The frame's own command: closing the editor (the canvas's editing commands come next).
    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, bool* enabled) override;

private:
    // True when the item still exists in the project.
    bool ParserExists() const;
    void ReportSelection();

    CParseEditCtrlView* canvas_;
    document::ScopedListener listener_;
};

}  // namespace gorva

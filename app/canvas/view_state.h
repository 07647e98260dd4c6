// What part of a parser's canvas a window shows, and every way it scrolls.
//
// The extent is the scrollable area in canvas coordinates; the viewport is the client area
// placed at origin = extent's top-left + scroll position. Invariant: the scrollable area only
// grows while a window is open — every scroll that can leave the extent (arrows, wheel,
// auto-scroll, reveal, resizing) makes the extent the union of the old one and the new
// viewport, so the scroll bars never lose range the user has seen. Page, thumb and end moves of
// the scroll bars stay inside the extent and only set the scroll position.
#pragma once

#include "app/canvas/geometry.h"

namespace gorva::canvas {

enum class BarAction { kLineBack, kLineForward, kPageBack, kPageForward, kThumb, kHome, kEnd };
enum class Side { kLeft, kRight, kTop, kBottom };

class ViewState {
public:
    // The graph's bounding box (union of node bounds and label boxes; an empty graph gives an
    // empty box at the origin) grown by the opening margin, shown centred in a w × h client.
    void Open(const Box& graph, int64_t w, int64_t h);
    // A new client size keeps the viewport's centre once the view has been scrolled; before
    // that, the graph is shown as Open shows it in the new size.
    void Resize(int64_t w, int64_t h);

    // Growing scrolls.
    void ScrollBy(int64_t dx, int64_t dy);
    void HorizontalBar(BarAction action, int64_t thumbPosition = 0);
    void VerticalBar(BarAction action, int64_t thumbPosition = 0);
    // One notch is ±120: vertical wheels scroll down for negative deltas, horizontal ones right
    // for positive deltas, 20 px a notch; smaller deltas scroll in proportion, their remainders
    // carried to the next call.
    void Wheel(int delta, bool horizontal);
    // Scrolls so that `b` (canvas coordinates) stands 50 px inside the viewport's edge on `side`
    // when it crosses that edge; false when nothing moved.
    bool Reveal(const Box& b, Side side);
    // One auto-scroll tick for a mouse at `mouse` (view coordinates): 20 px towards each side
    // the mouse is beyond. False when nothing moved.
    bool AutoScroll(Point mouse);

    const Box& Extent() const noexcept { return extent_; }
    int64_t ClientWidth() const noexcept { return w_; }
    int64_t ClientHeight() const noexcept { return h_; }
    Point Scroll() const noexcept { return {sx_, sy_}; }
    Point Origin() const noexcept { return {extent_.left + sx_, extent_.top + sy_}; }
    Box Viewport() const noexcept {
        const Point o = Origin();
        return {o.x, o.y, o.x + w_, o.y + h_};
    }
    // Canvas to view coordinates and back.
    Point ToView(Point canvas) const noexcept {
        const Point o = Origin();
        return {canvas.x - o.x, canvas.y - o.y};
    }
    Point ToCanvas(Point view) const noexcept {
        const Point o = Origin();
        return {view.x + o.x, view.y + o.y};
    }

private:
    // Moves the viewport's origin there and grows the extent to hold it.
    void GrowTo(Point origin);
    // Sets a scroll position inside the extent (page, thumb and end moves).
    void SetInside(int64_t sx, int64_t sy);
    // One scroll-bar action on the horizontal or the vertical axis.
    void Bar(bool horizontal, BarAction action, int64_t thumbPosition);

    Box extent_;
    int64_t w_ = 0, h_ = 0;
    int64_t sx_ = 0, sy_ = 0;
    Box opened_;          // the graph box the view was opened on
    bool moved_ = false;  // scrolled since it opened
    // Wheel deltas not yet scrolled, in 1/120 px (less than one pixel's worth each).
    int64_t wheelRestX_ = 0, wheelRestY_ = 0;
};

}  // namespace gorva::canvas

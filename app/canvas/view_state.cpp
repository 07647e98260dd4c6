#include "app/canvas/view_state.h"

#include <algorithm>

namespace gorva::canvas {

namespace {

// One axis of opening: the extent's two ends and the scroll position. A graph larger than the
// client shows from its top-left end, where its Start node usually is, never cut off there.
void OpenAxis(int64_t lo, int64_t hi, int64_t size, int64_t& extentLo, int64_t& extentHi,
              int64_t& scroll) {
    const int64_t span = hi - lo;
    if (size < span) {
        extentLo = lo;
        extentHi = hi;
        scroll = 0;
    } else {
        const int64_t grow = (size - span) / 2;
        extentLo = lo - grow;
        extentHi = hi + grow;
        scroll = 0;
    }
}

int64_t Clamp(int64_t v, int64_t span, int64_t size) {
    return std::clamp<int64_t>(v, 0, std::max<int64_t>(0, span - size));
}

}  // namespace

void ViewState::Open(const Box& graph, int64_t w, int64_t h) {
    opened_ = graph;
    moved_ = false;
    w_ = std::max<int64_t>(0, w);
    h_ = std::max<int64_t>(0, h);
    const Box b{graph.left - kOpenMargin, graph.top - kOpenMargin, graph.right + kOpenMargin,
                graph.bottom + kOpenMargin};
    OpenAxis(b.left, b.right, w_, extent_.left, extent_.right, sx_);
    OpenAxis(b.top, b.bottom, h_, extent_.top, extent_.bottom, sy_);
}

void ViewState::Resize(int64_t w, int64_t h) {
    // Until the view has been scrolled, it shows the graph as it opened: a window that takes
    // its final size only after its first layout must not leave the graph off-centre or its
    // top-left corner out of view.
    if (!moved_) return Open(opened_, w, h);
    w = std::max<int64_t>(0, w);
    h = std::max<int64_t>(0, h);
    const Point o = Origin();
    const Point centred{o.x + (w_ - w) / 2, o.y + (h_ - h) / 2};
    w_ = w;
    h_ = h;
    GrowTo(centred);
}

void ViewState::GrowTo(Point origin) {
    extent_ = Union(extent_, {origin.x, origin.y, origin.x + w_, origin.y + h_});
    sx_ = origin.x - extent_.left;
    sy_ = origin.y - extent_.top;
}

void ViewState::SetInside(int64_t sx, int64_t sy) {
    moved_ = true;
    sx_ = Clamp(sx, extent_.Width(), w_);
    sy_ = Clamp(sy, extent_.Height(), h_);
}

void ViewState::ScrollBy(int64_t dx, int64_t dy) {
    moved_ = true;
    const Point o = Origin();
    GrowTo({o.x + dx, o.y + dy});
}

void ViewState::HorizontalBar(BarAction action, int64_t thumbPosition) {
    Bar(true, action, thumbPosition);
}

void ViewState::VerticalBar(BarAction action, int64_t thumbPosition) {
    Bar(false, action, thumbPosition);
}

void ViewState::Bar(bool horizontal, BarAction action, int64_t thumbPosition) {
    // The axis the bar moves: its scroll position, page (client) size, extent span and start.
    const int64_t at = horizontal ? sx_ : sy_;
    const int64_t page = horizontal ? w_ : h_;
    const int64_t span = horizontal ? extent_.Width() : extent_.Height();
    const int64_t start = horizontal ? extent_.left : extent_.top;
    auto line = [&](int64_t step) { horizontal ? ScrollBy(step, 0) : ScrollBy(0, step); };
    auto place = [&](int64_t v) { horizontal ? SetInside(v, sy_) : SetInside(sx_, v); };
    switch (action) {
        case BarAction::kLineBack:
            return line(-kScrollStep);
        case BarAction::kLineForward:
            return line(kScrollStep);
        case BarAction::kPageBack:
            return place(at - page);
        case BarAction::kPageForward:
            return place(at + page);
        case BarAction::kThumb:
            return place(thumbPosition - start);
        case BarAction::kHome:
            return place(0);
        case BarAction::kEnd:
            return place(span - page);
    }
}

void ViewState::Wheel(int delta, bool horizontal) {
    // Touchpads and fine-step wheels send fractions of a notch: scroll in proportion and keep
    // what does not make a whole pixel for the next event, so nothing is lost.
    int64_t& rest = horizontal ? wheelRestX_ : wheelRestY_;
    rest += int64_t(horizontal ? delta : -delta) * kScrollStep;
    const int64_t pixels = rest / 120;
    rest -= pixels * 120;
    if (horizontal)
        ScrollBy(pixels, 0);
    else
        ScrollBy(0, pixels);
}

bool ViewState::Reveal(const Box& b, Side side) {
    const Box v = Viewport();
    Point o = Origin();
    switch (side) {
        case Side::kLeft:
            if (b.left >= v.left) return false;
            o.x = b.left - kRevealMargin;
            break;
        case Side::kRight:
            if (b.right <= v.right) return false;
            o.x = b.right + kRevealMargin - w_;
            break;
        case Side::kTop:
            if (b.top >= v.top) return false;
            o.y = b.top - kRevealMargin;
            break;
        case Side::kBottom:
            if (b.bottom <= v.bottom) return false;
            o.y = b.bottom + kRevealMargin - h_;
            break;
    }
    moved_ = true;
    GrowTo(o);
    return true;
}

bool ViewState::AutoScroll(Point mouse) {
    const int64_t dx = mouse.x < 0 ? -kScrollStep : mouse.x >= w_ ? kScrollStep : 0;
    const int64_t dy = mouse.y < 0 ? -kScrollStep : mouse.y >= h_ ? kScrollStep : 0;
    if (dx == 0 && dy == 0) return false;
    ScrollBy(dx, dy);
    return true;
}

}  // namespace gorva::canvas

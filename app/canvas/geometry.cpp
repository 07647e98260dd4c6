#include "app/canvas/geometry.h"

#include <algorithm>
#include <limits>
#include <string>

namespace gorva::canvas {

namespace {

// The route rules divide truncating towards zero, as C++ integer division does.
constexpr int64_t R = kCorner;
constexpr int64_t L = kLoopOffset;

// keep(v): v when it goes the same way as dy (and is not 0), else 0. Compared by sign: the
// product could overflow for absurd stored coordinates.
int64_t Keep(int64_t v, int64_t dy) noexcept {
    return (v > 0 && dy > 0) || (v < 0 && dy < 0) ? v : 0;
}

// The loop shape's vertical parts, shared by both standard halves: `r` already holds the
// corners' horizontal parts and the horizontal run.
void LoopVertical(HalfRoute& h, int64_t dy) noexcept {
    const int64_t s = dy > 0 ? 1 : -1;
    auto keep = [dy](int64_t v) { return Keep(v, dy); };
    auto& r = h.r;
    const int64_t m = dy - 4 * s * R;
    r[3] = keep(m - s * L);
    r[9] = keep(m - r[3]);
    const int64_t q = dy - r[9] - r[3];
    r[2] = q / 4;
    const int64_t q2 = q - r[2];
    r[4] = q2 / 3;
    r[8] = (q2 - r[4]) / 2;
    r[10] = q2 - r[4] - r[8];
}

// The direct shape: one corner of `turn` into a vertical run and one back.
HalfRoute Direct(int64_t run, int64_t turn, int64_t dy) noexcept {
    HalfRoute h;
    auto& r = h.r;
    const int64_t s = dy > 0 ? 1 : -1;
    const int64_t v = dy - 2 * s * R;
    r[0] = run;
    r[1] = turn;
    r[3] = Keep(v, dy);
    r[2] = (dy - r[3]) / 2;
    r[10] = dy - r[3] - r[2];
    r[11] = turn;
    return h;
}

// The twisted shape: a run, a corner of `turn`, a vertical run, a corner of −turn, a run.
HalfRoute Twisted(int64_t dx, int64_t dy, int64_t turn, bool runFirst) noexcept {
    HalfRoute h;
    auto& r = h.r;
    const int64_t s = dy > 0 ? 1 : -1;
    const int64_t v = dy - 2 * s * R;
    r[1] = turn;
    r[5] = -turn;
    (runFirst ? r[0] : r[6]) = dx;
    r[3] = Keep(v, dy);
    r[2] = (dy - r[3]) / 2;
    r[4] = dy - r[3] - r[2];
    return h;
}

HalfRoute Straight(int64_t dx) noexcept {
    HalfRoute h;
    h.r[0] = dx;
    return h;
}

}  // namespace

int64_t Snap(int64_t v) noexcept {
    // floor((v + 2.5) / 5) × 5 in integers: floor((2v + 5) / 10) × 5.
    const int64_t n = 2 * v + 5;
    const int64_t q = n >= 0 ? n / 10 : -((-n + 9) / 10);
    return q * kGridUnit;
}

int32_t Saturate(int64_t v) noexcept {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

Box Union(const Box& a, const Box& b) noexcept {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

Size CommentSize(Size text) noexcept {
    return {std::max<int64_t>(kCommentMinContent, text.width) + 2 * kCommentPadding,
            std::max<int64_t>(kCommentMinContent, text.height) + 2 * kCommentPadding};
}

Box NodeBounds(Point at, Size size) noexcept {
    const int64_t top = at.y - size.height / 2;
    return {at.x, top, at.x + size.width, top + size.height};
}

Box InputArea(const Box& b) noexcept {
    const int64_t top = b.top + (b.Height() - kConnectorSize) / 2;
    return {b.left, top, b.left + kConnectorSize, top + kConnectorSize};
}

Box OutputArea(const Box& b) noexcept {
    const int64_t top = b.top + (b.Height() - kConnectorSize) / 2;
    return {b.right - kConnectorSize, top, b.right, top + kConnectorSize};
}

std::u16string LabelText(int condition, const std::u16string& regex,
                         const std::u16string& parserName, int outputCount, int priority) {
    std::u16string text;
    if (outputCount > 1) {
        for (char c : std::to_string(priority)) text.push_back(static_cast<char16_t>(c));
        text += u": ";
    }
    if (condition == 1)
        text += regex;
    else if (condition == 2)
        text += parserName;
    else
        text += u"-";
    return text;
}

Label LabelLayout(const LabelInput& in) noexcept {
    Label l;
    const int64_t textExtent = in.text.width + 2 * kLabelPadding;
    l.width = in.width != 0 ? in.width : textExtent;
    int64_t extent = std::max(textExtent, l.width);
    int64_t offset = 0;
    if (in.align == 1) {
        offset = (l.width - extent) / 2;
        extent += offset;
    } else if (in.align == 2) {
        offset = l.width - extent;
        extent += offset;
    }
    const Point a = in.anchor;
    l.box = {a.x + offset, a.y - std::max<int64_t>(0, in.text.height), a.x + extent, a.y};
    l.end = {a.x + l.width, a.y};
    l.textAlign = in.align == 1 || in.align == 2 ? in.align : 0;
    const int64_t x = l.textAlign == 1   ? (l.box.left + l.box.right) / 2
                      : l.textAlign == 2 ? l.box.right - kLabelPadding
                                         : l.box.left + kLabelPadding;
    l.textAt = {x, l.box.bottom};
    return l;
}

HalfRoute HalfRoute::Reversed() const noexcept {
    HalfRoute out;
    for (size_t i = 0; i < r.size(); ++i) out.r[i] = -r[r.size() - 1 - i];
    return out;
}

HalfRoute StandardFirstHalf(int64_t dx, int64_t dy) noexcept {
    if (dy == 0) return Straight(dx);
    if (dx <= -2 * R) return Direct(dx + 2 * R, -R, dy);
    HalfRoute h;
    auto& r = h.r;
    r[1] = -R;
    r[5] = R;
    r[7] = R;
    r[11] = -R;
    (dx < 0 ? r[0] : r[6]) = dx;
    LoopVertical(h, dy);
    return h;
}

HalfRoute StandardSecondHalf(int64_t dx, int64_t dy) noexcept {
    if (dy == 0) return Straight(dx);
    if (dx >= 2 * R) return Direct(dx - 2 * R, R, dy);
    HalfRoute h;
    auto& r = h.r;
    r[1] = R;
    r[5] = -R;
    r[7] = -R;
    r[11] = R;
    (dx > 0 ? r[0] : r[6]) = dx;
    LoopVertical(h, dy);
    return h;
}

HalfRoute TwistedFirstHalf(int64_t dx, int64_t dy) noexcept {
    if (dy == 0) return Straight(dx);
    return Twisted(dx, dy, R, /*runFirst=*/dx >= 0);
}

HalfRoute TwistedSecondHalf(int64_t dx, int64_t dy) noexcept {
    if (dy == 0) return Straight(dx);
    return Twisted(dx, dy, -R, /*runFirst=*/dx <= 0);
}

void WalkHalf(const HalfRoute& h, double x, double y, std::vector<RoutePiece>& out, int from) {
    // Index → what it is: runs at 0, 3, 6, 9, 12 (horizontal at even steps); corners at
    // (1, 2) horizontal→vertical as (dx, dy), (4, 5) vertical→horizontal as (dy, dx), (7, 8),
    // (10, 11).
    const auto& r = h.r;
    auto run = [&](int64_t v, bool horizontal, RoutePiece::Kind kind = RoutePiece::kRun) {
        if (v == 0) return;
        const double x1 = horizontal ? x + double(v) : x, y1 = horizontal ? y : y + double(v);
        out.push_back({kind, x, y, x1, y1, horizontal});
        x = x1;
        y = y1;
    };
    auto corner = [&](int64_t dx, int64_t dy, bool fromHorizontal) {
        if (dx == 0 && dy == 0) return;
        if (dx == 0 || dy == 0) {
            run(dx != 0 ? dx : dy, dx != 0, RoutePiece::kCornerLine);
            return;
        }
        out.push_back({RoutePiece::kCorner, x, y, x + double(dx), y + double(dy), fromHorizontal});
        x += double(dx);
        y += double(dy);
    };
    if (from <= 0) run(r[0], true);
    if (from <= 1) corner(r[1], r[2], true);
    if (from <= 3) run(r[3], false);
    if (from <= 4) corner(r[5], r[4], false);
    if (from <= 6) run(r[6], true);
    if (from <= 7) corner(r[7], r[8], true);
    if (from <= 9) run(r[9], false);
    if (from <= 10) corner(r[11], r[10], false);
    if (from <= 12) run(r[12], true);
}

namespace {

// The hit rectangle of a straight run: half-width 4 around it, truncated to integers.
Box RunRect(const RoutePiece& p) {
    const double hw = kRunHalfWidth;
    if (p.y0 == p.y1)
        return {int64_t(std::min(p.x0, p.x1)), int64_t(p.y0 - hw), int64_t(std::max(p.x0, p.x1)),
                int64_t(p.y0 + hw)};
    return {int64_t(p.x0 - hw), int64_t(std::min(p.y0, p.y1)), int64_t(p.x0 + hw),
            int64_t(std::max(p.y0, p.y1))};
}

}  // namespace

LinkRoute RouteLink(const LinkInput& in) {
    LinkRoute route;
    route.start = in.start;
    route.end = in.end;
    route.label = LabelLayout(in.label);
    const Point a = in.label.anchor, e = route.label.end, s = in.start, t = in.end;
    if (in.style == 0) {
        route.first = StandardFirstHalf(s.x - a.x, s.y - a.y).Reversed();
        route.second = StandardSecondHalf(t.x - e.x, t.y - a.y);
        route.secondStart = e;
    } else if (in.style == 1) {
        route.first = TwistedFirstHalf(s.x - e.x, s.y - a.y).Reversed();
        route.second = TwistedSecondHalf(t.x - a.x, t.y - a.y);
        route.secondStart = a;
    } else {
        route.drawn = false;
        route.hitRects.push_back(route.label.box);
        return route;
    }

    // Pieces, from pixel centres.
    const double px = double(s.x) + 0.5, py = double(s.y) + 0.5;
    const double qx = double(route.secondStart.x) + 0.5, qy = double(route.secondStart.y) + 0.5;
    WalkHalf(route.first, px, py, route.pieces);
    const size_t firstCount = route.pieces.size();
    // The label line merged with the second half's first run.
    const double cx = route.pieces.empty() ? px : route.pieces.back().x1;
    const double cy = route.pieces.empty() ? py : route.pieces.back().y1;
    const double lineEnd = qx + double(route.second.r[0]);
    if (lineEnd != cx || qy != cy) route.pieces.push_back({RoutePiece::kRun, cx, cy, lineEnd, qy});
    WalkHalf(route.second, lineEnd, qy, route.pieces, 1);

    // Hit rectangles: the first half's runs, the second half's r0 taken from Q, its other runs.
    auto add = [&](const Box& b) {
        if (route.hitRects.size() < size_t(kMaxAreaRects)) route.hitRects.push_back(b);
    };
    for (size_t i = 0; i < firstCount; ++i)
        if (route.pieces[i].kind == RoutePiece::kRun) add(RunRect(route.pieces[i]));
    if (route.second.r[0] != 0) add(RunRect({RoutePiece::kRun, qx, qy, lineEnd, qy}));
    const size_t restFrom = firstCount + (lineEnd != cx || qy != cy ? 1 : 0);
    for (size_t i = restFrom; i < route.pieces.size(); ++i)
        if (route.pieces[i].kind == RoutePiece::kRun) add(RunRect(route.pieces[i]));
    add(route.label.box);
    return route;
}

std::vector<RoutePiece> RubberLink(Point from, Point to) {
    // The first-half rule is written from the anchor back to the source: compute it from `to`
    // back to `from` and reverse it, so the curve leaves `from` heading right.
    const HalfRoute h = StandardFirstHalf(from.x - to.x, from.y - to.y).Reversed();
    std::vector<RoutePiece> out;
    WalkHalf(h, double(from.x) + 0.5, double(from.y) + 0.5, out);
    return out;
}

}  // namespace gorva::canvas

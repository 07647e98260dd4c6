// The geometry of the parser canvas: node bounds, connector points, link labels and the rounded
// orthogonal routes of links, and the hit rectangles a route gives. Pure arithmetic, without
// the windowing layer or the renderer, so the drawing, the hit test and the tests all share it.
//
// Coordinates. Canvas coordinates are integer pixels, x to the right, y down. A node's x is its
// left edge and its y its vertical centre. A link's (x, y) is the offset of its label anchor
// from its source node's (x, y). The functions here work in whatever frame their inputs are in
// (canvas or view coordinates: the canvas subtracts the viewport origin first); they compute
// in 64 bits, so absurd stored coordinates (±10 000 000) and label widths up to the int32 range
// never overflow.
//
// Routes. A link's line runs from the source's output connector S to the label's anchor line,
// along the anchor line under the label, and on to the target's input connector T. Each of the
// two halves is a `HalfRoute`: thirteen integers consumed in order from a start point heading
// horizontally — run r0, corner (r1, r2) turning to vertical, run r3, corner (r4 = dy, r5 = dx)
// turning back to horizontal, run r6, corner (r7, r8), run r9, corner (r10 = dy, r11 = dx),
// run r12. A run of 0 is skipped; a corner is a quarter ellipse with semi-axes |dx| and |dy|, a
// straight line when one part is 0 and nothing when both are. Reversing a half (negating the
// values and reversing their order) traverses the same curve the other way. The shapes: a
// direct half turns once into a vertical run and back; a loop turns round with four corners
// when the next point lies behind, so a line always leaves an output and enters an input
// heading right.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gorva::canvas {

// Fixed metrics of the canvas, in pixels.
inline constexpr int kGridUnit = 5;            // snapping step
inline constexpr int kGridSpacing = 25;        // grid line spacing
inline constexpr int kOpenMargin = 20;         // extent margin around the graph on opening
inline constexpr int kScrollStep = 20;         // arrows, one wheel notch, an auto-scroll tick
inline constexpr int kRevealMargin = 50;       // selection kept this far inside the viewport
inline constexpr int kBandWidth = 3;           // selection band
inline constexpr int kConnectorSize = 10;      // connector areas and link end handles
inline constexpr int kWidthHandleSize = 8;     // label-width handle
inline constexpr int kCorner = 10;             // R: link corner size
inline constexpr int kLoopOffset = 10;         // L: vertical run next to a node in a loop
inline constexpr int kRunHalfWidth = 4;        // half-width of a link's hit rectangles
inline constexpr int kLabelPadding = 5;        // horizontal; the vertical padding is 0
inline constexpr int kCommentPadding = 5;      // on each side of a comment box's text
inline constexpr int kCommentMinContent = 20;  // minimum text area of a comment box
inline constexpr int kFontHeight = 12;
// How far apart the labels of one source's links start: one label row, on the grid.
inline constexpr int kLabelRowStep = 20;
inline constexpr int kMaxAreaRects = 11;  // rectangles of one hit area

// Rounds to the nearest multiple of the grid unit; halves round up (Snap(2) = 0, Snap(3) = 5,
// Snap(-3) = -5).
int64_t Snap(int64_t v) noexcept;
// The nearest int32 (the stored records' coordinates and widths are int32).
int32_t Saturate(int64_t v) noexcept;

struct Point {
    int64_t x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Left ≤ x < right, top ≤ y < bottom.
struct Box {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    int64_t Width() const noexcept { return right - left; }
    int64_t Height() const noexcept { return bottom - top; }
    bool Contains(Point p) const noexcept {
        return left <= p.x && p.x < right && top <= p.y && p.y < bottom;
    }
    friend bool operator==(const Box&, const Box&) = default;
};
// The smallest box holding both (an empty box, width or height 0 at the origin, counts too).
Box Union(const Box& a, const Box& b) noexcept;

// ---- nodes

struct Size {
    int64_t width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A comment (Desc) node's size around its text's measured size.
Size CommentSize(Size text) noexcept;
// Bounds of a node whose (x, y) is left edge and vertical centre.
Box NodeBounds(Point at, Size size) noexcept;
// The 10 × 10 connector areas, vertically centred at the left and right edges.
Box InputArea(const Box& bounds) noexcept;
Box OutputArea(const Box& bounds) noexcept;

// ---- links

// The label's text: "N: " (the link's 1-based priority) when its source has more than one
// output, then "-" without a condition, the pattern for a regular expression, the parser's
// name for a call. `condition` uses the link record's values (0 none, 1 regex, 2 parser).
std::u16string LabelText(int condition, const std::u16string& regex,
                         const std::u16string& parserName, int outputCount, int priority);

struct LabelInput {
    Point anchor;       // A
    int64_t width = 0;  // the link's width property (0: text width + padding)
    int align = 0;      // 0 left, 1 centre, 2 right, others as left
    Size text;          // measured label text
};
struct Label {
    Box box;            // sits on the anchor line, above it
    int64_t width = 0;  // W: the label line's length
    Point end;          // E = (A.x + W, A.y): the label-width handle, the standard route
    Point textAt;       // the text's reference point: bottom-aligned, x per textAlign
    int textAlign = 0;  // 0 left, 1 centre, 2 right (other alignments draw as left)
};
Label LabelLayout(const LabelInput& in) noexcept;

struct HalfRoute {
    std::array<int64_t, 13> r{};
    HalfRoute Reversed() const noexcept;
    friend bool operator==(const HalfRoute&, const HalfRoute&) = default;
};

// The standard (style 0) halves. First: computed from the anchor back to S (dx = S.x − A.x,
// dy = S.y − A.y), to be reversed and drawn from S. Second: from the label end to T
// (dx = T.x − E.x, dy = T.y − A.y).
HalfRoute StandardFirstHalf(int64_t dx, int64_t dy) noexcept;
HalfRoute StandardSecondHalf(int64_t dx, int64_t dy) noexcept;
// The twisted (style 1) halves: the label line is traversed from right to left. First: from E
// back to S (dx = S.x − E.x), reversed; second: from A to T.
HalfRoute TwistedFirstHalf(int64_t dx, int64_t dy) noexcept;
HalfRoute TwistedSecondHalf(int64_t dx, int64_t dy) noexcept;

// One drawable piece of a route, in the coordinates of its start point (pixel centres: the
// caller adds 0.5).
struct RoutePiece {
    // kCornerLine: a corner with one part 0, drawn as a straight line but, being a corner, given
    // no hit rectangle.
    enum Kind { kRun, kCorner, kCornerLine } kind = kRun;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool fromHorizontal = true;  // corners: the direction they leave in
    friend bool operator==(const RoutePiece&, const RoutePiece&) = default;
};
// Walks a half from (x, y), skipping zero runs and empty corners. `from` skips the values before
// that index (1 continues after r0).
void WalkHalf(const HalfRoute& h, double x, double y, std::vector<RoutePiece>& out, int from = 0);

struct LinkRoute {
    Point start, end;  // S and T
    Label label;
    HalfRoute first;    // already reversed: drawn from S
    HalfRoute second;   // drawn from `secondStart`
    Point secondStart;  // E (standard) or A (twisted)
    bool drawn = true;  // false for an unknown style: only the label
    // The pieces from S + (0.5, 0.5) to T + (0.5, 0.5): the first half, the straight line
    // through the label merged with the second half's first run, then the rest.
    std::vector<RoutePiece> pieces;
    // The hit rectangles of the straight runs (the label line excepted) in drawing order,
    // then the label box, at most kMaxAreaRects in all.
    std::vector<Box> hitRects;
    // The label's text, when the caller that measured it keeps it here (the scene does).
    std::u16string text;
};

struct LinkInput {
    Point start;  // S: the source's output connector
    Point end;    // T: the target's input connector
    LabelInput label;
    int style = 0;  // 0 standard, 1 twisted, others draw only the label
};
LinkRoute RouteLink(const LinkInput& in);

// The curve of a link being created (the rubber link): the standard first-half rule from the
// output end `from` to the input end `to`, walked from `from` + (0.5, 0.5).
std::vector<RoutePiece> RubberLink(Point from, Point to);

}  // namespace gorva::canvas

/*
 * A reference rasteriser for comparing the engine's output against analytic shapes. Each Shape
 * answers three things: Inside tests one point exactly, Emit feeds the same geometry to an IPathTo
 * for the engine, and Bounds gives the pixel box the reference scans. CanvasScene and RandomScene
 * build seeded, repeatable scenes. DrawEngine renders them with CellPen, and DrawReference
 * supersamples each pixel 16 × 16 and blends with BlenderOverlap. Compare and Describe then
 * measure the per-channel difference between the two surfaces. Links use LinkPieces in both Inside
 * and Emit, so the two always agree on the rounded corners.
 */
#include "reference.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace korvel::testing {

namespace {

// Clamps the point into the rectangle shrunk by r; points along the straight edges clamp to
// themselves (distance 0), and only corner points are tested against the circle. For example, box
// 0..120 × 0..44 with r 8: (1, 1) clamps to (8, 8), distance² 98 > 64, so it lies outside the
// rounded corner.
bool InRoundRect(float x, float y, float x0, float y0, float x1, float y1, float r) {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    // r is clamped to zero or above, and to half the shorter side, so the clamp range below never
    // inverts.
    r = std::max(0.0f, std::min(r, std::min((x1 - x0) / 2, (y1 - y0) / 2)));
    const float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
    const float dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= r * r;
}

bool InPolygonNonZero(const std::vector<vec2f>& p, float x, float y) {
    int w = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const vec2f a = p[i], b = p[(i + 1) % p.size()];
        if (a.y <= y) {
            if (b.y > y && (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y) > 0) ++w;
        } else if (b.y <= y && (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y) < 0) {
            --w;
        }
    }
    return w != 0;
}

// Within half width of segment a→b, between its (butt) ends.
bool InSegment(vec2f a, vec2f b, float h, float x, float y) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    if (len2 == 0) return false;
    const float t = ((x - a.x) * dx + (y - a.y) * dy) / len2;
    if (t < 0 || t > 1) return false;
    const float cross = (x - a.x) * dy - (y - a.y) * dx;
    // cross² ≤ h²·len2 is the perpendicular distance ≤ h, without a square root.
    return cross * cross <= h * h * len2;
}

// A band of half width h around the circle, cut radially at both ends.
bool InArcBand(float cx, float cy, float r, float a0, float sweep, float h, float x, float y) {
    const float dx = x - cx, dy = y - cy;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (std::fabs(d - r) > h) return false;
    float rel = std::atan2(dy, dx) - a0;
    // Mirroring a negative sweep lets a single range 0..|sweep| cover both directions.
    if (sweep < 0) rel = -rel;
    rel = std::fmod(rel, 2 * kPi);
    if (rel < 0) rel += 2 * kPi;
    // rel stays below 2π, so any sweep of a full turn or more covers the whole ring.
    return rel <= std::fabs(sweep);
}

// The corners of an orthogonal link: straight pieces and quarter arcs.
struct LinkPiece {
    // Selects which fields apply: c, a0 and sweep for an arc, a and b for a straight piece.
    bool arc;
    vec2f a, b;       // straight piece
    vec2f c;          // arc centre
    float a0, sweep;  // arc angles
};
// Needs at least two points and nonzero legs. Each inner corner is cut R before the vertex along
// the incoming leg and joined by a quarter arc to R past it along the outgoing leg. For example,
// (0, 0), (50, 0), (50, 50) with R 10 gives s = (40, 0), centre (40, 10), cross 1 so +π/2, and a0
// = −π/2; the line runs (0, 0)→(40, 0), the arc ends at (50, 10), and the last line runs (50,
// 10)→(50, 50).
std::vector<LinkPiece> LinkPieces(const std::vector<vec2f>& p, float R) {
    std::vector<LinkPiece> out;
    vec2f cur = p[0];
    for (size_t i = 1; i + 1 < p.size(); ++i) {
        const vec2f in{p[i].x - p[i - 1].x, p[i].y - p[i - 1].y};
        const vec2f out2{p[i + 1].x - p[i].x, p[i + 1].y - p[i].y};
        const float li = std::hypot(in.x, in.y), lo = std::hypot(out2.x, out2.y);
        const vec2f di{in.x / li, in.y / li}, dout{out2.x / lo, out2.y / lo};
        const vec2f s{p[i].x - R * di.x, p[i].y - R * di.y};
        out.push_back({false, cur, s, {}, 0, 0});
        const vec2f c{s.x + R * dout.x, s.y + R * dout.y};
        const float cross = di.x * dout.y - di.y * dout.x;
        const float sw = cross > 0 ? kPi / 2 : -kPi / 2;
        out.push_back({true, {}, {}, c, std::atan2(s.y - c.y, s.x - c.x), sw});
        cur = {p[i].x + R * dout.x, p[i].y + R * dout.y};
    }
    out.push_back({false, cur, p.back(), {}, 0, 0});
    return out;
}

}  // namespace

bool Shape::Inside(float x, float y) const {
    // h is half the stroke width, shared by every stroke kind.
    const float h = width / 2;
    switch (kind) {
        case kPolygon:
            return InPolygonNonZero(pts, x, y);
        case kEllipse: {
            // For ellipses, x0 and y0 are the centre and x1 and y1 the radii.
            const float dx = (x - x0) / x1, dy = (y - y0) / y1;
            return dx * dx + dy * dy <= 1;
        }
        case kRoundRect:
            return InRoundRect(x, y, x0, y0, x1, y1, r);
        case kRoundRectStroke:
            // The ring is the outer rectangle grown by h minus the inner one shrunk by h. An inner
            // radius below zero is clamped to a sharp corner by InRoundRect.
            return InRoundRect(x, y, x0 - h, y0 - h, x1 + h, y1 + h, r + h) &&
                   !InRoundRect(x, y, x0 + h, y0 + h, x1 - h, y1 - h, r - h);
        case kLink: {
            // The pieces of the last link asked about, kept: Inside runs 256 times a pixel.
            thread_local const Shape* cached = nullptr;
            thread_local std::vector<vec2f> cachedPts;
            thread_local std::vector<LinkPiece> pieces;
            // Both the address and the point values are compared, so a different Shape at a reused
            // address still rebuilds the pieces; thread_local keeps threads from sharing the
            // cache.
            if (cached != this || cachedPts.size() != pts.size() ||
                !std::equal(pts.begin(), pts.end(), cachedPts.begin(),
                            [](vec2f a, vec2f b) { return a.x == b.x && a.y == b.y; })) {
                pieces = LinkPieces(pts, r);
                cached = this;
                cachedPts = pts;
            }
            for (const LinkPiece& lp : pieces)
                if (lp.arc ? InArcBand(lp.c.x, lp.c.y, r, lp.a0, lp.sweep, h, x, y)
                           : InSegment(lp.a, lp.b, h, x, y))
                    return true;
            return false;
        }
        case kArcStroke:
            return InArcBand(x0, y0, r, a0, sweep, h, x, y);
        case kPolyStroke: {
            for (size_t i = 0; i + 1 < pts.size(); ++i)
                if (InSegment(pts[i], pts[i + 1], h, x, y)) return true;
            // Bevel joins: the triangle between the two outer offsets at each inner vertex.
            for (size_t i = 1; i + 1 < pts.size(); ++i) {
                const vec2f P = pts[i];
                auto unit = [](vec2f d) {
                    const float l = std::hypot(d.x, d.y);
                    return vec2f{d.x / l, d.y / l};
                };
                const vec2f ti = unit({P.x - pts[i - 1].x, P.y - pts[i - 1].y});
                const vec2f to = unit({pts[i + 1].x - P.x, pts[i + 1].y - P.y});
                // c is the cross product of the two directions; a straight continuation gives 0
                // and needs no join, which is skipped below.
                const float c = to.y * ti.x - ti.y * to.x;
                const float sgn = c > 0 ? 1.0f : -1.0f;  // left side when turning positively
                const vec2f a{P.x + sgn * h * ti.y, P.y - sgn * h * ti.x};
                const vec2f b{P.x + sgn * h * to.y, P.y - sgn * h * to.x};
                if (c != 0 && InPolygonNonZero({P, a, b}, x, y)) return true;
            }
            return false;
        }
    }
    return false;
}

// Each case must trace the same outline that Inside tests, or the comparison measures geometry
// instead of rasterisation.
void Shape::Emit(IPathTo& p) const {
    switch (kind) {
        case kPolygon: {
            p.Move(&pts[0], nullptr, true);
            p.Lines(int(pts.size()) - 1, pts.data() + 1);
            break;
        }
        case kEllipse: {
            // The ellipse starts at its rightmost point and turns one full circle with ratio
            // y1/x1.
            const vec2f a{x0 + x1, y0}, c{x0, y0};
            p.Move(&a, nullptr, true);
            p.ArcAngle(&c, y1 / x1, 2 * kPi);
            break;
        }
        case kRoundRect:
        case kRoundRectStroke:
            // The stroke kind emits the same outline as the fill; the pen's stroke width makes the
            // ring that Inside tests.
            RoundRectTo(p, x0, y0, x1, y1, r);
            break;
        case kLink: {
            // Each arc starts where the previous straight piece ended, so ArcAngle needs only the
            // centre and sweep, and each line only its end point.
            p.Move(&pts[0], nullptr, false);
            for (const LinkPiece& lp : LinkPieces(pts, r)) {
                if (lp.arc)
                    p.ArcAngle(&lp.c, 1, lp.sweep);
                else
                    p.Line(&lp.b);
            }
            break;
        }
        case kArcStroke: {
            const vec2f s{x0 + r * std::cos(a0), y0 + r * std::sin(a0)}, c{x0, y0};
            p.Move(&s, nullptr, false);
            p.ArcAngle(&c, 1, sweep);
            break;
        }
        case kPolyStroke:
            p.Move(&pts[0], nullptr, false);
            p.Lines(int(pts.size()) - 1, pts.data() + 1);
            break;
    }
}

void Shape::Bounds(float b[4]) const {
    // One pixel more than half the width keeps antialiased edge pixels inside the scanned box.
    const float h = width / 2 + 1;
    switch (kind) {
        case kPolygon:
        case kLink:
        case kPolyStroke: {
            // The sentinels are replaced by the first point.
            b[0] = b[1] = 1e30f, b[2] = b[3] = -1e30f;
            for (const vec2f& v : pts) {
                b[0] = std::min(b[0], v.x), b[1] = std::min(b[1], v.y);
                b[2] = std::max(b[2], v.x), b[3] = std::max(b[3], v.y);
            }
            b[0] -= h, b[1] -= h, b[2] += h, b[3] += h;
            break;
        }
        case kEllipse:
            b[0] = x0 - x1, b[1] = y0 - y1, b[2] = x0 + x1, b[3] = y0 + y1;
            break;
        case kRoundRect:
        case kRoundRectStroke:
            b[0] = x0 - h, b[1] = y0 - h, b[2] = x1 + h, b[3] = y1 + h;
            break;
        case kArcStroke:
            b[0] = x0 - r - h, b[1] = y0 - r - h, b[2] = x0 + r + h, b[3] = y0 + r + h;
            break;
    }
}

// The same seed gives the same scene, since every random draw comes from one mt19937 in a fixed
// order. Any added draw therefore changes all later shapes. Boxes need w of at least 140 and h of
// at least 64 for the position ranges to be ordered.
Scene CanvasScene(int w, int h, int boxes, int links, uint32_t seed) {
    std::mt19937 rng(seed);
    auto U = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    Scene s;
    const rgba grid{255, 228, 232, 236};
    // Grid lines are filled 1 px polygons every 25 px, drawn first so later shapes blend over
    // them.
    for (int x = 0; x < w; x += 25) {
        Shape g{Shape::kPolygon};
        g.pts = {{float(x), 0}, {float(x) + 1, 0}, {float(x) + 1, float(h)}, {float(x), float(h)}};
        g.colour = grid;
        s.push_back(g);
    }
    for (int y = 0; y < h; y += 25) {
        Shape g{Shape::kPolygon};
        g.pts = {{0, float(y)}, {float(w), float(y)}, {float(w), float(y) + 1}, {0, float(y) + 1}};
        g.colour = grid;
        s.push_back(g);
    }
    std::vector<vec2f> centres;
    for (int i = 0; i < boxes; ++i) {
        // Boxes are 120 × 44, so x up to w − 130 keeps the box 10 px inside the right edge.
        const float x = U(10, float(w) - 130), y = U(10, float(h) - 54);
        Shape f{Shape::kRoundRect};
        f.x0 = x, f.y0 = y, f.x1 = x + 120, f.y1 = y + 44, f.r = 8;
        f.colour = {255, uint8_t(180 + rng() % 60), uint8_t(200 + rng() % 50),
                    uint8_t(220 + rng() % 35)};
        s.push_back(f);
        Shape st = f;
        st.kind = Shape::kRoundRectStroke;
        st.width = 1;
        st.colour = {255, 40, 60, 90};
        s.push_back(st);
        centres.push_back({x + 60, y + 22});
    }
    for (int i = 0; i < links && centres.size() > 1; ++i) {
        const vec2f a = centres[rng() % centres.size()];
        Shape l{Shape::kLink};
        l.r = 10;
        l.width = 1;
        l.colour = {255, 30, 30, 30};
        // 3 to 5 orthogonal segments, each long enough for two rounded corners, always in the
        // same horizontal and vertical direction (a staircase, as a router draws links), so a
        // link never runs back over itself.
        const int n = 3 + int(rng() % 3);
        vec2f p = a;
        l.pts.push_back(p);
        bool horizontal = rng() % 2;
        const float sx = rng() % 2 ? 1.0f : -1.0f, sy = rng() % 2 ? 1.0f : -1.0f;
        for (int k = 0; k < n; ++k) {
            float len = U(30, 200) * (horizontal ? sx : sy);
            vec2f q = horizontal ? vec2f{p.x + len, p.y} : vec2f{p.x, p.y + len};
            q.x = std::clamp(q.x, 5.0f, float(w) - 5);
            q.y = std::clamp(q.y, 5.0f, float(h) - 5);
            // Legs are axis-aligned, so this sum is the clamped leg length; 25 still exceeds the
            // 20 that two corners of radius 10 use up.
            if (std::fabs(q.x - p.x) + std::fabs(q.y - p.y) < 25) break;  // ran into the border
            l.pts.push_back(q);
            p = q;
            horizontal = !horizontal;
        }
        // Three points are needed for at least one rounded corner.
        if (l.pts.size() >= 3) s.push_back(l);
    }
    for (int i = 0; i < 6; ++i) {
        Shape e{Shape::kEllipse};
        e.x0 = U(60, float(w) - 60), e.y0 = U(60, float(h) - 60), e.x1 = U(10, 50),
        e.y1 = U(10, 50);
        e.colour = {uint8_t(120 + rng() % 100), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        s.push_back(e);
        Shape a{Shape::kArcStroke};
        a.x0 = U(60, float(w) - 60), a.y0 = U(60, float(h) - 60), a.r = U(8, 40);
        a.a0 = U(-3, 3), a.sweep = U(-5, 5), a.width = 2;
        a.colour = {255, 200, 40, 40};
        s.push_back(a);
    }
    return s;
}

// Each shape is one of four kinds picked by rng() % 4: triangles that may reach 5 px past the
// edges, star polygons, ellipses and polyline strokes of width 0.5 to 6. Colour alpha ranges over
// 128..255.
Scene RandomScene(int w, int h, int count, uint32_t seed) {
    std::mt19937 rng(seed);
    auto U = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    auto colour = [&] {
        return rgba{uint8_t(128 + rng() % 128), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    };
    Scene s;
    for (int i = 0; i < count; ++i) {
        const int kind = int(rng() % 4);
        if (kind == 0) {
            Shape t{Shape::kPolygon};
            for (int k = 0; k < 3; ++k) t.pts.push_back({U(-5, float(w) + 5), U(-5, float(h) + 5)});
            t.colour = colour();
            s.push_back(t);
        } else if (kind == 1) {
            Shape st{Shape::kPolygon};  // self-overlapping star: non-zero winding
            const float cx = U(0, float(w)), cy = U(0, float(h)), r = U(3, float(w) / 2);
            const int n = 5 + 2 * int(rng() % 2);
            for (int k = 0; k < n; ++k) {
                // A step of 4π/n visits every second vertex, so n = 5 steps 144° and the edges
                // cross, which tests non-zero filling of overlaps.
                const float a = U(-0.1f, 0.1f) + k * 2 * 2 * kPi / n;
                st.pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
            }
            st.colour = colour();
            s.push_back(st);
        } else if (kind == 2) {
            Shape e{Shape::kEllipse};
            e.x0 = U(0, float(w)), e.y0 = U(0, float(h)), e.x1 = U(1, float(w) / 3),
            e.y1 = U(1, float(h) / 3);
            e.colour = colour();
            s.push_back(e);
        } else {
            Shape p{Shape::kPolyStroke};
            const int n = 2 + int(rng() % 3);
            for (int k = 0; k < n; ++k) p.pts.push_back({U(0, float(w)), U(0, float(h))});
            p.width = U(0.5f, 6);
            p.colour = colour();
            s.push_back(p);
        }
    }
    return s;
}

// Shapes are drawn in scene order onto opaque white, as DrawReference does, so overlaps blend the
// same way.
surface_object DrawEngine(const Scene& scene, int w, int h, float precision) {
    auto surf = MakeSurface(w, h, PixelFormat::kColorAlpha, {255, 255, 255, 255});
    CellPen pen;
    pen.SetPrecision(precision);
    for (const Shape& sh : scene) {
        // The Geometry callback replays Emit each time the pen asks for the outline.
        const Geometry g = [&sh](IPathTo& p) { sh.Emit(p); };
        if (sh.IsStroke())
            pen.Stroke(surf, g, sh.width, sh.colour);
        else
            pen.Fill(surf, g, sh.colour);
    }
    return surf;
}

surface_object DrawReference(const Scene& scene, int w, int h) {
    auto surf = MakeSurface(w, h, PixelFormat::kColorAlpha, {255, 255, 255, 255});
    BlenderOverlap blend;
    int stride = 0;
    uint8_t* bits = surf->GetBits(&stride);
    for (const Shape& sh : scene) {
        float b[4];
        sh.Bounds(b);
        // The box from Bounds is widened by one more pixel, then clipped to the surface.
        const int x0 = std::max(0, int(std::floor(b[0])) - 1),
                  y0 = std::max(0, int(std::floor(b[1])) - 1);
        const int x1 = std::min(w, int(std::ceil(b[2])) + 1),
                  y1 = std::min(h, int(std::ceil(b[3])) + 1);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                int n = 0;
                for (int sy = 0; sy < 16; ++sy)
                    for (int sx = 0; sx < 16; ++sx)
                        n += sh.Inside(x + (sx + 0.5f) / 16, y + (sy + 0.5f) / 16);
                if (n == 0) continue;
                // Coverage n/256 as the engine's renderers hand it on: an 8-bit alpha.
                const int cov = std::min(255, (n * 255 + 128) / 256);
                rgba c = sh.colour;
                // Coverage scales the colour's own alpha, for example 128 × 200 / 255 = 100.
                c.a = uint8_t(cov * sh.colour.a / 255);
                if (c.a)
                    blend.FillSpan(PixelFormat::kColorAlpha, bits + intptr_t(y) * stride + 4 * x, 1,
                                   &c);
            }
    }
    return surf;
}

// A size mismatch reports a max of 256, above any possible channel difference of 255.
ImageDiff Compare(const surface_object& a, const surface_object& b) {
    ImageDiff d;
    int sa[2], sb[2];
    a->Size(sa);
    b->Size(sb);
    if (sa[0] != sb[0] || sa[1] != sb[1]) {
        d.max = 256;
        return d;
    }
    const int bpp = BytesPerPixel(a->Format());
    for (int y = 0; y < sa[1]; ++y)
        for (int x = 0; x < sa[0]; ++x) {
            const uint8_t* p = PixelAt(a, x, y);
            const uint8_t* q = PixelAt(b, x, y);
            int m = 0;
            // A pixel's difference is its largest absolute channel difference; the counters below
            // bin it against 8, 24 and 48.
            for (int c = 0; c < bpp; ++c) m = std::max(m, std::abs(int(p[c]) - int(q[c])));
            d.max = std::max(d.max, m);
            d.differing += m > 0;
            d.over[0] += m > 8;
            d.over[1] += m > 24;
            d.over[2] += m > 48;
        }
    return d;
}

// Builds a one-line summary of an ImageDiff for test failure messages.
std::string Describe(const ImageDiff& d) {
    std::ostringstream o;
    o << "max difference " << d.max << ", " << d.differing << " pixels differ, " << d.over[0]
      << " by more than 8, " << d.over[1] << " by more than 24, " << d.over[2]
      << " by more than 48";
    return o.str();
}

}  // namespace korvel::testing

// The same scenes drawn by our engine (cell pipeline, as the canvas uses it), cairo and AGG:
//  canvas     1600 × 1000 on white: a grid of 1 px lines every 25 px, 300 rounded rectangles
//             120 × 44 with radius 8 filled then stroked 1 px, 400 links of 3 to 5 orthogonal
//             segments with corners rounded at radius 6 stroked 1.5 px;
//  triangles  10,000 random anti-aliased triangles in 1000 × 1000, one colour each, alpha
//             128 to 255, drawn one by one; "small": triangles that fit in 32 px;
//  lines      10,000 random 1 px anti-aliased lines; "small": within 32 px;
//  links      1600 × 1000: the canvas's link strokes alone, 400 routes of 3 to 5 orthogonal
//             segments at whole-pixel centres, corners rounded at radius 7 to 10, stroked
//             1 px, each one shape (the stroke path: stroker, cell map, renderer).
// Every engine draws into premultiplied 32-bit pixels with bevel joins and butt caps, so the
// work is the same. Seeds are fixed. At the end the ratios (other engine time / ours) are
// printed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/least_time.h"
#include "tests/support/pixels/draw_util.h"

#if GORVA_BENCH_CAIRO
#include <cairo.h>
#endif
#if GORVA_BENCH_AGG
#include <agg_arc.h>
#include <agg_conv_stroke.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_scanline_u.h>
#endif

using namespace korvel;
using namespace korvel::testing;

namespace {

// ---- scenes as engine-neutral drawing commands ---------------------------------------------

struct Cmd {
    // One engine-neutral path step. For kArc, x and y are the centre, r is the radius, a0 is the
    // start angle in radians, and sweep is the signed turn. A positive sweep goes toward
    // increasing angle, so cairo_arc is used for it and cairo_arc_negative otherwise.
    enum Op { kMove, kLine, kArc, kClose } op;
    float x = 0, y = 0;              // move/line target; arc centre
    float r = 0, a0 = 0, sweep = 0;  // arc
};
struct Item {
    std::vector<Cmd> path;
    bool stroke;
    float width;
    rgba colour;  // straight colour
};
using Items = std::vector<Item>;

// Traces the rectangle from just after its top-left corner, along the top, right, bottom and left
// edges. Each arc turns +π/2 and starts where the previous line ended, at angles -π/2, 0, π/2 and
// π. Example: (10,10)-(130,54) with r=8 draws the top line from (18,10) to (122,10), then the
// first arc around centre (122,18) starting at -π/2, which is the point (122,10).
void AddRoundRect(std::vector<Cmd>& p, float x0, float y0, float x1, float y1, float r) {
    const float h = kPi / 2;
    p.push_back({Cmd::kMove, x0 + r, y0});
    p.push_back({Cmd::kLine, x1 - r, y0});
    p.push_back({Cmd::kArc, x1 - r, y0 + r, r, -h, h});
    p.push_back({Cmd::kLine, x1, y1 - r});
    p.push_back({Cmd::kArc, x1 - r, y1 - r, r, 0, h});
    p.push_back({Cmd::kLine, x0 + r, y1});
    p.push_back({Cmd::kArc, x0 + r, y1 - r, r, h, h});
    p.push_back({Cmd::kLine, x0, y0 + r});
    p.push_back({Cmd::kArc, x0 + r, y0 + r, r, 2 * h, h});
    p.push_back({Cmd::kClose});
}

// Grid lines sit at whole pixels plus 0.5, so each 1 px stroke covers exactly one pixel column or
// row. That gives 64 vertical lines (1600/25) and 40 horizontal lines (1000/25), all drawn before
// the rectangles.
Items CanvasItems() {
    Items items;
    const int W = 1600, H = 1000;
    // The first brace value of rgba is alpha: the triangle scenes put 128 + rng() % 128 there for
    // the alpha range of 128 to 255. So the grid is opaque.
    const rgba grid{255, 228, 232, 236};
    for (int x = 0; x < W; x += 25) {
        Item it{{}, true, 1, grid};
        it.path = {{Cmd::kMove, x + 0.5f, 0}, {Cmd::kLine, x + 0.5f, float(H)}};
        items.push_back(it);
    }
    for (int y = 0; y < H; y += 25) {
        Item it{{}, true, 1, grid};
        it.path = {{Cmd::kMove, 0, y + 0.5f}, {Cmd::kLine, float(W), y + 0.5f}};
        items.push_back(it);
    }
    std::mt19937 rng(42);
    auto U = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    std::vector<std::pair<float, float>> centres;
    for (int i = 0; i < 300; ++i) {
        // The ranges keep each 120 × 44 rectangle at least 5 px inside the canvas. For example, x
        // can be at most 1475.5, so the right edge stays at or before 1595.5.
        const float x = std::round(U(5, W - 125)) + 0.5f, y = std::round(U(5, H - 49)) + 0.5f;
        Item f{{}, false, 0, {255, uint8_t(180 + rng() % 60), uint8_t(200 + rng() % 50), 240}};
        AddRoundRect(f.path, x, y, x + 120, y + 44, 8);
        items.push_back(f);
        // The stroke item copies the fill's path, so each rectangle is filled and then outlined in
        // the same order in every engine.
        Item s = f;
        s.stroke = true;
        s.width = 1;
        s.colour = {255, 40, 60, 90};
        items.push_back(s);
        // Link routes start from these rectangle centres, so links begin inside the boxes as on a
        // real canvas.
        centres.push_back({x + 60, y + 22});
    }
    for (int i = 0; i < 400; ++i) {
        // Each route has 3 to 5 segments that alternate between horizontal and vertical. The clamp
        // keeps points 2 px inside the edges, so a segment can shrink to zero length at a border.
        auto [px, py] = centres[rng() % centres.size()];
        const int n = 3 + int(rng() % 3);
        const float sx = rng() % 2 ? 1.0f : -1.0f, sy = rng() % 2 ? 1.0f : -1.0f;
        bool horizontal = rng() % 2;
        std::vector<std::pair<float, float>> pts{{px, py}};
        for (int k = 0; k < n; ++k) {
            const float len = U(20, 160);
            if (horizontal)
                px = std::clamp(px + sx * len, 2.0f, W - 2.0f);
            else
                py = std::clamp(py + sy * len, 2.0f, H - 2.0f);
            pts.push_back({px, py});
            horizontal = !horizontal;
        }
        Item l{{}, true, 1.5f, {255, 30, 30, 30}};
        l.path.push_back({Cmd::kMove, pts[0].first, pts[0].second});
        const float R = 6;
        // Rounds each interior corner. If either adjoining segment is shorter than 2R, the corner
        // stays sharp. This also covers zero-length segments and keeps the arcs of neighbouring
        // corners from overlapping. Otherwise the path runs to R before the corner, then a quarter
        // arc whose centre lies R along the outgoing direction. Example: from (100,50) to the
        // corner (200,50), then on to (200,150). The line ends at (194,50), the centre is (194,56)
        // and cross is 1, so the sweep is +π/2. The start angle is atan2(-6,0) = -π/2, and the arc
        // ends at (200,56).
        for (size_t k = 1; k + 1 < pts.size(); ++k) {
            const float ix = pts[k].first - pts[k - 1].first,
                        iy = pts[k].second - pts[k - 1].second;
            const float ox = pts[k + 1].first - pts[k].first,
                        oy = pts[k + 1].second - pts[k].second;
            const float li = std::hypot(ix, iy), lo = std::hypot(ox, oy);
            if (li < 2 * R || lo < 2 * R) {
                l.path.push_back({Cmd::kLine, pts[k].first, pts[k].second});
                continue;
            }
            const float dix = ix / li, diy = iy / li, dox = ox / lo, doy = oy / lo;
            const float sxp = pts[k].first - R * dix, syp = pts[k].second - R * diy;
            l.path.push_back({Cmd::kLine, sxp, syp});
            const float cx = sxp + R * dox, cy = syp + R * doy;
            const float cross = dix * doy - diy * dox;
            l.path.push_back({Cmd::kArc, cx, cy, R, std::atan2(syp - cy, sxp - cx),
                              cross > 0 ? kPi / 2 : -kPi / 2});
        }
        // The last point is always reached by a straight line, whether or not the final corner was
        // rounded.
        l.path.push_back({Cmd::kLine, pts.back().first, pts.back().second});
        items.push_back(l);
    }
    return items;
}

// When size is at least W, the triangle's three corners fall anywhere in the W × W square.
// Otherwise a random size × size box is placed inside the square and the corners fall within it.
// Both offsets use W, so this suits square scenes only. Each triangle is closed and filled.
Items TriangleItems(float size, int W, uint32_t seed) {
    std::mt19937 rng(seed);
    auto U = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    Items items;
    for (int i = 0; i < 10000; ++i) {
        Item t{{},
               false,
               0,
               {uint8_t(128 + rng() % 128), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())}};
        const float ox = size < W ? U(0, W - size) : 0, oy = size < W ? U(0, W - size) : 0;
        t.path.push_back({Cmd::kMove, ox + U(0, size), oy + U(0, size)});
        t.path.push_back({Cmd::kLine, ox + U(0, size), oy + U(0, size)});
        t.path.push_back({Cmd::kLine, ox + U(0, size), oy + U(0, size)});
        t.path.push_back({Cmd::kClose});
        items.push_back(t);
    }
    return items;
}

// Uses the same placement as TriangleItems, but makes two-point open paths stroked at 1 px. They
// have no kClose, so IsClosed reports them open.
Items LineItems(float size, int W, uint32_t seed) {
    std::mt19937 rng(seed);
    auto U = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    Items items;
    for (int i = 0; i < 10000; ++i) {
        Item l{{},
               true,
               1,
               {uint8_t(128 + rng() % 128), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())}};
        const float ox = size < W ? U(0, W - size) : 0, oy = size < W ? U(0, W - size) : 0;
        l.path.push_back({Cmd::kMove, ox + U(0, size), oy + U(0, size)});
        l.path.push_back({Cmd::kLine, ox + U(0, size), oy + U(0, size)});
        items.push_back(l);
    }
    return items;
}

// Integer starts plus 0.5, integer lengths, and clamps at 2.5 and W - 2.5 keep every route point
// on a pixel centre. The segments are axis-aligned, so the 1 px strokes of straight runs fall
// exactly on one pixel row or column.
Items LinkItems(uint32_t seed) {
    std::mt19937 rng(seed);
    const int W = 1600, H = 1000;
    Items items;
    for (int i = 0; i < 400; ++i) {
        float px = float(20 + rng() % (W - 40)) + 0.5f, py = float(20 + rng() % (H - 40)) + 0.5f;
        const int n = 3 + int(rng() % 3);
        bool horizontal = rng() % 2;
        std::vector<std::pair<float, float>> pts{{px, py}};
        for (int k = 0; k < n; ++k) {
            const float len = float(20 + rng() % 200) * (rng() % 2 ? 1.0f : -1.0f);
            if (horizontal)
                px = std::clamp(px + len, 2.5f, W - 2.5f);
            else
                py = std::clamp(py + len, 2.5f, H - 2.5f);
            pts.push_back({px, py});
            horizontal = !horizontal;
        }
        Item l{{}, true, 1, {255, 120, 120, 120}};
        l.path.push_back({Cmd::kMove, pts[0].first, pts[0].second});
        // The radius is drawn once per link, after its route, so all corners of one link share a
        // radius of 7 to 10.
        const float R = float(7 + rng() % 4);
        for (size_t k = 1; k + 1 < pts.size(); ++k) {
            const float ix = pts[k].first - pts[k - 1].first,
                        iy = pts[k].second - pts[k - 1].second;
            const float ox = pts[k + 1].first - pts[k].first,
                        oy = pts[k + 1].second - pts[k].second;
            const float li = std::hypot(ix, iy), lo = std::hypot(ox, oy);
            if (li < 2 * R || lo < 2 * R) {
                l.path.push_back({Cmd::kLine, pts[k].first, pts[k].second});
                continue;
            }
            const float dix = ix / li, diy = iy / li, dox = ox / lo, doy = oy / lo;
            const float sxp = pts[k].first - R * dix, syp = pts[k].second - R * diy;
            l.path.push_back({Cmd::kLine, sxp, syp});
            const float cx = sxp + R * dox, cy = syp + R * doy;
            const float cross = dix * doy - diy * dox;
            l.path.push_back({Cmd::kArc, cx, cy, R, std::atan2(syp - cy, sxp - cx),
                              cross > 0 ? kPi / 2 : -kPi / 2});
        }
        l.path.push_back({Cmd::kLine, pts.back().first, pts.back().second});
        items.push_back(l);
    }
    return items;
}

struct BenchScene {
    const char* name;
    int w, h;
    Items items;
};

// Built once, on the first call, and kept for the whole run. main registers each benchmark with a
// pointer into this vector, so the pointers stay valid. Each scene has its own seed, so the scenes
// differ from each other but are the same on every run and for every engine.
const std::vector<BenchScene>& Scenes() {
    static const std::vector<BenchScene> s = {
        {"canvas", 1600, 1000, CanvasItems()},
        {"triangles", 1000, 1000, TriangleItems(1000, 1000, 1)},
        {"triangles_small", 1000, 1000, TriangleItems(32, 1000, 2)},
        {"lines", 1000, 1000, LineItems(1000, 1000, 3)},
        {"lines_small", 1000, 1000, LineItems(32, 1000, 4)},
        {"links", 1600, 1000, LinkItems(5)},
    };
    return s;
}

// ---- our engine ------------------------------------------------------------------------------

void EmitOurs(const std::vector<Cmd>& path, bool closedFigure, IPathTo& p) {
    // Arcs are passed only their centre and sweep. r and a0 are not used here, unlike for cairo
    // and AGG. In every scene the current point when an arc is emitted is the arc's start.
    vec2f cur{0, 0};
    for (const Cmd& c : path) {
        switch (c.op) {
            case Cmd::kMove:
                cur = {c.x, c.y};
                p.Move(&cur, nullptr, closedFigure);
                break;
            case Cmd::kLine:
                cur = {c.x, c.y};
                p.Line(&cur);
                break;
            case Cmd::kArc: {
                const vec2f centre{c.x, c.y};
                p.ArcAngle(&centre, 1, c.sweep);
                break;
            }
            case Cmd::kClose:
                break;  // contours close themselves; strokes use the closed flag
        }
    }
}

// Rectangles and triangles end in kClose. Grid lines, random lines and links do not, so their
// strokes stay open with butt caps.
bool IsClosed(const std::vector<Cmd>& p) { return !p.empty() && p.back().op == Cmd::kClose; }

void BM_Gorva(benchmark::State& state, const BenchScene* scene) {
    // The pen is reused across iterations. The surface is made anew each time, already white,
    // which matches cairo creating and painting a fresh surface.
    CellPen pen;
    for (auto _ : state) {
        auto surf = MakeSurface(scene->w, scene->h, PixelFormat::kColorAlpha, {255, 255, 255, 255});
        for (const Item& it : scene->items) {
            const bool closed = IsClosed(it.path);
            // The geometry is a callable that replays the item's commands into whatever path sink
            // the pen hands it.
            const Geometry g = [&](IPathTo& p) { EmitOurs(it.path, closed, p); };
            if (it.stroke)
                pen.Stroke(surf, g, it.width, it.colour);
            else
                pen.Fill(surf, g, it.colour);
        }
        // Reading the pixels keeps the drawing from being optimised away.
        benchmark::DoNotOptimize(surf->GetBits(nullptr));
    }
}

// ---- cairo -----------------------------------------------------------------------------------

#if GORVA_BENCH_CAIRO
void BM_Cairo(benchmark::State& state, const BenchScene* scene) {
    for (auto _ : state) {
        // A new surface and context each iteration, painted white, so every iteration draws on the
        // same blank start. Join and cap are set once because they stay on the context for every
        // stroke.
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, scene->w, scene->h);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        for (const Item& it : scene->items) {
            for (const Cmd& c : it.path) {
                switch (c.op) {
                    case Cmd::kMove:
                        cairo_move_to(cr, c.x, c.y);
                        break;
                    case Cmd::kLine:
                        cairo_line_to(cr, c.x, c.y);
                        break;
                    case Cmd::kArc:
                        if (c.sweep > 0)
                            cairo_arc(cr, c.x, c.y, c.r, c.a0, c.a0 + c.sweep);
                        else
                            cairo_arc_negative(cr, c.x, c.y, c.r, c.a0, c.a0 + c.sweep);
                        break;
                    case Cmd::kClose:
                        cairo_close_path(cr);
                        break;
                }
            }
            // Cairo takes the straight colour as fractions from 0 to 1. Both cairo_stroke and
            // cairo_fill consume the current path, so the next item starts from an empty path.
            cairo_set_source_rgba(cr, it.colour.r / 255.0, it.colour.g / 255.0, it.colour.b / 255.0,
                                  it.colour.a / 255.0);
            if (it.stroke) {
                cairo_set_line_width(cr, it.width);
                cairo_stroke(cr);
            } else {
                cairo_fill(cr);
            }
        }
        // Flushed so all drawing is done before the data pointer is read.
        cairo_surface_flush(s);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
}
#endif

// ---- AGG -------------------------------------------------------------------------------------

#if GORVA_BENCH_AGG
void BM_Agg(benchmark::State& state, const BenchScene* scene) {
    // The pixel buffer, path storage, rasterizer and scanline are allocated once and reused. Only
    // the views onto the buffer are rebuilt each iteration, and clear resets it to white.
    std::vector<uint8_t> buf(size_t(scene->w) * scene->h * 4);
    agg::path_storage path;
    agg::rasterizer_scanline_aa<> ras;
    agg::scanline_u8 sl;
    for (auto _ : state) {
        agg::rendering_buffer rbuf(buf.data(), scene->w, scene->h, scene->w * 4);
        agg::pixfmt_bgra32_pre pixf(rbuf);
        agg::renderer_base<agg::pixfmt_bgra32_pre> rb(pixf);
        rb.clear(agg::rgba8(255, 255, 255, 255));
        for (const Item& it : scene->items) {
            // The path is emptied for each item, so one item's commands never leak into the next.
            path.remove_all();
            for (const Cmd& c : it.path) {
                switch (c.op) {
                    case Cmd::kMove:
                        path.move_to(c.x, c.y);
                        break;
                    case Cmd::kLine:
                        path.line_to(c.x, c.y);
                        break;
                    case Cmd::kArc: {
                        // The last argument selects the direction: a positive sweep is drawn
                        // counter-clockwise in AGG's angle sense, matching cairo_arc. join_path
                        // links the arc to the current end point instead of starting a new
                        // contour.
                        agg::arc a(c.x, c.y, c.r, c.r, c.a0, c.a0 + c.sweep, c.sweep > 0);
                        path.join_path(a);
                        break;
                    }
                    case Cmd::kClose:
                        path.close_polygon();
                        break;
                }
            }
            // The rasterizer is reset for each item, so every item is rendered alone in its own
            // colour.
            ras.reset();
            if (it.stroke) {
                // The stroker wraps the path with the same bevel joins and butt caps that the
                // other engines use.
                agg::conv_stroke<agg::path_storage> st(path);
                st.width(it.width);
                st.line_join(agg::bevel_join);
                st.line_cap(agg::butt_cap);
                ras.add_path(st);
            } else {
                ras.add_path(path);
            }
            agg::render_scanlines_aa_solid(
                ras, sl, rb, agg::rgba8(it.colour.r, it.colour.g, it.colour.b, it.colour.a));
        }
        benchmark::DoNotOptimize(buf.data());
    }
}
#endif

// ---- ratios at the end -----------------------------------------------------------------------

class RatioReporter : public gorva_bench::LeastTimeReporter {
public:
    // Prints one line per scene that gorva ran, with each other engine's least CPU time and its
    // ratio to gorva. Least returns a negative value for an engine that did not run, so that
    // engine is left out. The keys match the registered names such as cairo/canvas. Example: cairo
    // 12.0 ms against gorva 8.0 ms prints x1.50.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf(
            "\nCPU time, least of the repetitions; ratios (other engine / gorva; above 1 means "
            "gorva is faster):\n");
        for (const BenchScene& s : Scenes()) {
            const double ours = Least(std::string("gorva/") + s.name);
            if (ours < 0) continue;
            std::printf("  %-16s gorva %9.1f ms", s.name, ours);
            for (const char* other : {"cairo", "agg"}) {
                const double t = Least(std::string(other) + "/" + s.name);
                if (t >= 0) std::printf("   %s %9.1f ms (x%.2f)", other, t, t / ours);
            }
            std::printf("\n");
        }
    }
};

}  // namespace

// Registers each engine for each scene under names such as gorva/canvas. Each runs for at least
// 0.5 s per repetition, with 5 repetitions, so the reporter has several samples to take the least
// from. Cairo and AGG are registered only when they were built in.
int main(int argc, char** argv) {
    for (const BenchScene& s : Scenes()) {
        benchmark::RegisterBenchmark((std::string("gorva/") + s.name).c_str(), BM_Gorva, &s)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5)
            ->Repetitions(5);
#if GORVA_BENCH_CAIRO
        benchmark::RegisterBenchmark((std::string("cairo/") + s.name).c_str(), BM_Cairo, &s)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5)
            ->Repetitions(5);
#endif
#if GORVA_BENCH_AGG
        benchmark::RegisterBenchmark((std::string("agg/") + s.name).c_str(), BM_Agg, &s)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5)
            ->Repetitions(5);
#endif
    }
    // Initialize reads the command line flags, such as a benchmark filter, before the runs start.
    // The reporter then sees every run and prints the ratios in Finalize.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

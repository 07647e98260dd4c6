#include "render/renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "render/blender.h"
#include "tests/support/pixels/draw_util.h"

namespace korvel {
namespace {

using testing::CellPen;
using testing::MakeSurface;
using testing::OutlinePen;
using testing::PixelAt;

// Spans produced for a 2×2 square at (10.25, 10): column coverage bytes of rows 10 and 11.
std::vector<int> SquareRow(int s, int y) {
    auto surf = MakeSurface(16, 16, PixelFormat::kCoverage);
    OutlinePen pen(s);
    pen.SetBlender(make_object<testing::CoverageBlender>());
    pen.Fill(surf, testing::Rect(10.25f, 10, 12.25f, 12), {255, 0, 0, 0});
    std::vector<int> row;
    for (int x = 9; x < 14; ++x) row.push_back(*PixelAt(surf, x, y));
    return row;
}

TEST(RendererOutline, SubScanlineCoverageOfAnOffsetSquare) {
    for (int y : {10, 11}) EXPECT_EQ(SquareRow(2, y), (std::vector<int>{0, 191, 255, 63, 0}));
    EXPECT_EQ(SquareRow(2, 9), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(SquareRow(2, 12), (std::vector<int>{0, 0, 0, 0, 0}));
}

TEST(RendererOutline, WithoutAntiAliasingACoveredPixelIsFullyOpaque) {
    // Pixels at least half covered along their centre row are drawn with the full alpha
    // (255, not 254), the others not at all.
    for (int y : {10, 11}) EXPECT_EQ(SquareRow(0, y), (std::vector<int>{0, 255, 255, 0, 0}));
}

TEST(RendererOutline, SharedRowsOfOverlappingRectanglesAreBuiltOnce) {
    auto surf = MakeSurface(32, 32, PixelFormat::kCoverage);
    OutlinePen pen;
    pen.Fill(surf, testing::Rect(0, 0, 32, 32), {255, 0, 0, 0});
    // Re-render the same map restricted to two overlapping rectangles, with half alpha onto a
    // clean surface: rows shared by both are built once and painted once per rectangle.
    auto clean = MakeSurface(32, 32, PixelFormat::kCoverage);
    auto map = make_object<EdgemapOutline>();
    edgemap_outline_object m(map);
    const int r[4] = {0, 0, 32, 32};
    m->Reset(2, r);
    m->Begin();
    m->AddOutline(pen.outline(), nullptr);
    m->Finish(0);
    RendererOutline ro;
    ro.SetPaint(make_object<PaintSolidColor>(rgba{255, 0, 0, 0}));
    const int rects[2][4] = {{0, 0, 10, 20}, {5, 10, 15, 30}};
    ro.Render(clean, map, rects, 2, 128);
    EXPECT_EQ(ro.RowsBuilt(), 30);
    EXPECT_EQ(*PixelAt(clean, 2, 2), 128);    // first rectangle only
    EXPECT_EQ(*PixelAt(clean, 7, 15), 192);   // both: painted twice (128 over 128)
    EXPECT_EQ(*PixelAt(clean, 12, 25), 128);  // second only
    EXPECT_EQ(*PixelAt(clean, 20, 5), 0);     // neither
    ro.Render(clean, map, rects, 0, 255);     // no rectangle: nothing
    EXPECT_EQ(*PixelAt(clean, 20, 5), 0);
}

// ---- blenders --------------------------------------------------------------------------

struct BlendCase {
    const char* name;
    PixelFormat format;
    rgba dst;     // pixel bytes {a, r, g, b}
    rgba colour;  // straight colour
    rgba want;
};

TEST(BlenderOverlap, SourceOverDestination) {
    const BlendCase cases[] = {
        {"opaque white over blue",
         PixelFormat::kColorAlpha,
         {255, 0, 0, 255},
         {255, 255, 255, 255},
         {255, 255, 255, 255}},
        {"opaque white over transparent",
         PixelFormat::kColorAlpha,
         {0, 0, 0, 0},
         {255, 255, 255, 255},
         {255, 255, 255, 255}},
        {"alpha 0 leaves the pixel",
         PixelFormat::kColorAlpha,
         {200, 10, 20, 30},
         {0, 255, 255, 255},
         {200, 10, 20, 30}},
        {"half red over blue",
         PixelFormat::kColorAlpha,
         {255, 0, 0, 255},
         {128, 255, 0, 0},
         {255, 128, 0, 128}},
        {"half red over blue, opaque format",
         PixelFormat::kColor,
         {0, 0, 0, 255},
         {128, 255, 0, 0},
         {0, 128, 0, 128}},
        {"unused byte is cleared",
         PixelFormat::kColor,
         {77, 1, 2, 3},
         {255, 9, 8, 7},
         {0, 9, 8, 7}},
    };
    for (const auto& loops : {&BlendLoopsPortable(), &BlendLoopsSimd()}) {
        BlenderOverlap b(*loops);
        for (const BlendCase& c : cases) {
            uint8_t px[4] = {c.dst.a, c.dst.r, c.dst.g, c.dst.b};
            b.FillSpan(c.format, px, 1, &c.colour);
            EXPECT_EQ((rgba{px[0], px[1], px[2], px[3]}), c.want) << c.name;
        }
        // Coverage masks (format 2): S.a + D·(1 − S.a).
        uint8_t m = 100;
        const rgba half{128, 0, 0, 0};
        b.FillSpan(PixelFormat::kCoverage, &m, 1, &half);
        EXPECT_EQ(m, 178);  // 127.5 + 100·0.5 = 177.5 → 178
    }
}

TEST(BlenderOverlap, BlendSpanConvertsSourceFormats) {
    BlenderOverlap b(BlendLoopsPortable());
    // Premultiplied half-transparent red over opaque blue at full coverage.
    const uint8_t src1[4] = {128, 128, 0, 0};
    uint8_t d[4] = {255, 0, 0, 255};
    b.BlendSpan(PixelFormat::kColorAlpha, d, PixelFormat::kColorAlpha, src1, 1, nullptr, 255);
    EXPECT_EQ((rgba{d[0], d[1], d[2], d[3]}), (rgba{255, 128, 0, 127}));
    // A format 0 source is opaque: a copy at full coverage, a mix at half coverage.
    const uint8_t src0[4] = {0, 10, 20, 30};
    uint8_t d2[4] = {255, 200, 200, 200};
    b.BlendSpan(PixelFormat::kColorAlpha, d2, PixelFormat::kColor, src0, 1, nullptr, 255);
    EXPECT_EQ((rgba{d2[0], d2[1], d2[2], d2[3]}), (rgba{255, 10, 20, 30}));
    // An 8-bit mask is the tint times the mask.
    const uint8_t mask[2] = {255, 0};
    uint8_t d3[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const rgba tint{255, 0, 255, 0};
    b.BlendSpan(PixelFormat::kColorAlpha, d3, PixelFormat::kCoverage, mask, 2, &tint, 255);
    EXPECT_EQ(d3[0], 255);
    EXPECT_EQ(d3[2], 255);
    EXPECT_EQ(d3[4], 0);
}

TEST(BlenderOnezero, AntiAliasedEdgeLeavesAPartlyTransparentPixel) {
    auto surf = MakeSurface(4, 4, PixelFormat::kColorAlpha, {255, 0, 0, 255});  // opaque blue
    CellPen pen;
    pen.SetBlender(make_object<BlenderOnezero>());
    pen.Fill(surf, testing::Rect(0, 0, 1.5f, 4), {255, 255, 0, 0});
    const uint8_t* edge = PixelAt(surf, 1, 1);
    EXPECT_NEAR(edge[0], 128, 1);  // alpha about half
    EXPECT_NEAR(edge[1], 128, 1);  // premultiplied red
    EXPECT_EQ(edge[3], 0);         // no blue shows through
    const uint8_t* in = PixelAt(surf, 0, 1);
    EXPECT_EQ((rgba{in[0], in[1], in[2], in[3]}), (rgba{255, 255, 0, 0}));
    const uint8_t* out = PixelAt(surf, 2, 1);
    EXPECT_EQ((rgba{out[0], out[1], out[2], out[3]}), (rgba{255, 0, 0, 255}));  // untouched
}

// ---- safety: nothing is ever written outside the surface --------------------------------

TEST(RendererSafety, WildGeometryNeverWritesOutsideTheSurface) {
    // The surface is a window into a larger guarded buffer; the guard must stay intact.
    const std::vector<std::vector<vec2f>> shapes = {
        {{-1e30f, -1e30f}, {1e30f, 5}, {3, 1e30f}},
        {{NAN, 0}, {5, 5}, {0, 5}, {INFINITY, -INFINITY}},
        {{-100, -100}, {100, -100}, {100, 100}, {-100, 100}},
        {{3e9f, 3e9f}, {-3e9f, 4}, {2, -3e9f}},
        {{1, 1}, {1, 1}, {1, 1}},
    };
    for (PixelFormat fmt :
         {PixelFormat::kColor, PixelFormat::kColorAlpha, PixelFormat::kCoverage}) {
        auto big = MakeSurface(40, 40, fmt, {7, 7, 7, 7});
        SurfaceViewport vp;
        vp.SetTarget(big);
        vp.SetViewport({10, 10, 30, 30});
        auto view = surface_object(make_object<SurfaceViewport>());
        auto* v = static_cast<SurfaceViewport*>(
            InterfaceOf<ISurfaceViewport, ISurfaceViewport_IID>(view));
        v->SetTarget(big);
        v->SetViewport({10, 10, 30, 30});
        for (const auto& poly : shapes) {
            CellPen cp;
            OutlinePen op;
            cp.Fill(view, testing::Polygon(poly), {255, 255, 255, 255});
            cp.Stroke(view, testing::Polygon(poly, false), 3, {255, 255, 255, 255});
            op.Fill(view, testing::Polygon(poly), {255, 255, 255, 255}, 1);
            op.Stroke(view, testing::Polygon(poly), 1e20f, {255, 255, 255, 255});
        }
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                if (x >= 10 && x < 30 && y >= 10 && y < 30) continue;
                EXPECT_EQ(PixelAt(big, x, y)[0], 7) << int(fmt) << ": " << x << "," << y;
            }
    }
    // Zero-size surfaces and empty maps draw nothing and do not crash.
    auto empty = MakeSurface(0, 0, PixelFormat::kColorAlpha);
    CellPen cp;
    OutlinePen op;
    cp.Fill(empty, testing::Rect(-5, -5, 5, 5), {255, 1, 2, 3});
    op.Fill(empty, testing::Rect(-5, -5, 5, 5), {255, 1, 2, 3});
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

TEST(RendererPolygon, MapsTheTextureAcrossAQuadAndAntiAliasesItsEdges) {
    // A 2×2 texture (four distinct opaque texels) on the quad (2,2)–(10,10): each texel covers
    // a 4×4 block of pixels; the quad's edges are pixel-aligned, so coverage is full inside and
    // nothing leaks out.
    auto tex = testing::MakeSurface(2, 2, PixelFormat::kColorAlpha);
    uint8_t* t = tex->GetBits(nullptr);
    const uint8_t texels[16] = {255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9};
    int ts = 0;
    tex->GetBits(&ts);
    std::memcpy(t, texels, 8);
    std::memcpy(t + ts, texels + 8, 8);
    auto texture = make_object<TextureImageNearest>();
    iface_object<ITextureImage, ITextureImage_IID>(texture)->SetSource(tex);
    iface_object<ITextureImage, ITextureImage_IID>(texture)->SetWrap(WrapMode::kClamp);
    auto map = make_object<EdgemapPolygon>();
    iface_object<IEdgemapPolygon, IEdgemapPolygon_IID> pm(map);
    const int r[4] = {0, 0, 12, 12};
    pm->Reset(2, r);
    const vec2f quad[4] = {{2, 2}, {10, 2}, {10, 10}, {2, 10}};
    const vec2f uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    pm->AddPolygon(4, quad, uv, nullptr);
    auto surf = testing::MakeSurface(12, 12, PixelFormat::kColorAlpha, {255, 1, 1, 1});
    RendererPolygon rp;
    rp.SetTexture(texture);
    const int rects[1][4] = {{0, 0, 12, 12}};
    EXPECT_EQ(rp.Render(surf, map, rects, 1, 255), 8);
    auto px = [&](int x, int y) {
        const uint8_t* p = testing::PixelAt(surf, x, y);
        return rgba{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(px(3, 3), (rgba{255, 255, 0, 0}));
    EXPECT_EQ(px(8, 3), (rgba{255, 0, 255, 0}));
    EXPECT_EQ(px(3, 8), (rgba{255, 0, 0, 255}));
    EXPECT_EQ(px(9, 9), (rgba{255, 9, 9, 9}));
    EXPECT_EQ(px(1, 5), (rgba{255, 1, 1, 1}));
    EXPECT_EQ(px(10, 5), (rgba{255, 1, 1, 1}));
    // A half-pixel offset makes the edge column half covered.
    pm->Reset(2, r);
    const vec2f quad2[4] = {{2.5f, 2}, {10, 2}, {10, 10}, {2.5f, 10}};
    pm->AddPolygon(4, quad2, uv, nullptr);
    auto surf2 = testing::MakeSurface(12, 12, PixelFormat::kColorAlpha, {255, 0, 0, 0});
    rp.Render(surf2, map, rects, 1, 255);
    EXPECT_NEAR(testing::PixelAt(surf2, 2, 4)[1], 128, 1);
    // Fewer than three vertices or non-finite ones add nothing.
    pm->Reset(2, r);
    const vec2f bad[3] = {{NAN, 0}, {5, 5}, {0, 5}};
    const vec2f farAbove[3] = {{0, -1e10f}, {5, -2e10f}, {3, 5}};  // one edge misses every row
    pm->AddPolygon(2, quad, uv, nullptr);
    pm->AddPolygon(3, bad, uv, nullptr);
    const vec2f farAway[3] = {{0, -1e10f}, {5, -2e10f}, {3, -3e10f}};
    pm->AddPolygon(3, farAway, uv, nullptr);
    const vec2f farBelow[3] = {{0, 3e9f}, {5, 3e9f}, {3, 4e9f}};  // past the int range
    pm->AddPolygon(3, farBelow, uv, nullptr);
    EdgemapPolygonInfo info;
    EXPECT_FALSE(pm->GetInfo(&info));
    pm->AddPolygon(3, farAbove, uv, nullptr);  // reaches the map: drawn, without overflow
    EXPECT_TRUE(pm->GetInfo(&info));
    rp.Render(surf2, map, rects, 1, 255);
}

// A clip map (finished EdgemapOutline) of the given rectangles, s = 2, over 16×16.
object ClipMap(const std::vector<std::array<float, 4>>& rects) {
    OutlinePen pen;
    auto scratch = MakeSurface(16, 16, PixelFormat::kCoverage);
    pen.Fill(scratch,
             [&](IPathTo& p) {
                 for (const auto& r : rects) testing::Rect(r[0], r[1], r[2], r[3])(p);
             },
             {255, 0, 0, 0});
    auto map = make_object<EdgemapOutline>();
    edgemap_outline_object m(map);
    const int full[4] = {0, 0, 16, 16};
    m->Reset(2, full);
    m->Begin();
    m->AddOutline(pen.outline(), nullptr);
    m->Finish(0);
    return map;
}

TEST(EdgemapPolygon, CombineKeepsThePartsInsideOrOutsideAClip) {
    auto tex = MakeSurface(1, 1, PixelFormat::kColorAlpha, {255, 255, 255, 255});
    auto texture = make_object<TextureImageNearest>();
    iface_object<ITextureImage, ITextureImage_IID>(texture)->SetSource(tex);
    RendererPolygon rp;
    rp.SetTexture(texture);
    rp.SetBlender(make_object<testing::CoverageBlender>());
    const int r[4] = {0, 0, 16, 16};
    const int rects[1][4] = {{0, 0, 16, 16}};
    const vec2f uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    auto quad = [](float x0, float y0, float x1, float y1) {
        return std::array<vec2f, 4>{vec2f{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    };
    // Coverage bytes of the square (0,0)–(16,16) after the given combinations.
    auto clipped = [&](std::vector<std::pair<int, object>> steps) {
        auto map = make_object<EdgemapPolygon>();
        iface_object<IEdgemapPolygon, IEdgemapPolygon_IID> pm(map);
        pm->Reset(2, r);
        pm->AddPolygon(4, quad(0, 0, 16, 16).data(), uv, nullptr);
        for (auto& [op, clip] : steps)
            pm->Combine(op, iface_object<IEdgemapOutlineInfo, IEdgemapOutlineInfo_IID>(clip).get());
        auto surf = MakeSurface(16, 16, PixelFormat::kCoverage);
        rp.Render(surf, map, rects, 1, 255);
        return surf;
    };
    // The same pieces drawn as polygons of their own (they share no pixel).
    auto pieces = [&](std::vector<std::array<vec2f, 4>> polys) {
        auto surf = MakeSurface(16, 16, PixelFormat::kCoverage);
        for (const auto& q : polys) {
            auto map = make_object<EdgemapPolygon>();
            iface_object<IEdgemapPolygon, IEdgemapPolygon_IID> pm(map);
            pm->Reset(2, r);
            pm->AddPolygon(4, q.data(), uv, nullptr);
            rp.Render(surf, map, rects, 1, 255);
        }
        return surf;
    };
    auto same = [](const surface_object& a, const surface_object& b) {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (*PixelAt(a, x, y) != *PixelAt(b, x, y))
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << "): " << int(*PixelAt(a, x, y))
                           << " against " << int(*PixelAt(b, x, y));
        return ::testing::AssertionSuccess();
    };
    const object bands = ClipMap({{2.5f, 0, 5.5f, 16}, {9, 4, 13.25f, 12}});
    const object fullBands = ClipMap({{2.5f, 0, 5.5f, 16}, {9, 0, 13.25f, 16}});
    const object wide = ClipMap({{2, 0, 14, 16}});
    const object empty = ClipMap({});
    // Inside: each sub-scanline falls apart into two pieces where both bands are.
    EXPECT_TRUE(
        same(clipped({{0, bands}}), pieces({quad(2.5f, 0, 5.5f, 16), quad(9, 4, 13.25f, 12)})));
    // Outside.
    EXPECT_TRUE(same(clipped({{1, fullBands}}), pieces({quad(0, 0, 2.5f, 16), quad(5.5f, 0, 9, 16),
                                                        quad(13.25f, 0, 16, 16)})));
    // A second combination cuts the pieces of the first again.
    EXPECT_TRUE(
        same(clipped({{1, fullBands}, {0, wide}}),
             pieces({quad(2, 0, 2.5f, 16), quad(5.5f, 0, 9, 16), quad(13.25f, 0, 14, 16)})));
    // An empty clip keeps nothing inside and everything outside; other ops change nothing.
    EXPECT_TRUE(same(clipped({{0, empty}}), pieces({})));
    EXPECT_TRUE(same(clipped({{1, empty}}), pieces({quad(0, 0, 16, 16)})));
    EXPECT_TRUE(same(clipped({{2, bands}}), pieces({quad(0, 0, 16, 16)})));
}

TEST(EdgemapPolygon, CombineKeepsTheTextureMapping) {
    // A 16×16 texture of distinct texels mapped one texel per pixel: pixels fully inside the
    // kept parts show the texels of the unclipped drawing, the others keep the background.
    auto tex = MakeSurface(16, 16, PixelFormat::kColorAlpha);
    int ts = 0;
    uint8_t* t = tex->GetBits(&ts);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = t + intptr_t(y) * ts + 4 * x;
            p[0] = 255, p[1] = uint8_t(16 * x), p[2] = uint8_t(16 * y), p[3] = 7;
        }
    auto texture = make_object<TextureImageNearest>();
    iface_object<ITextureImage, ITextureImage_IID>(texture)->SetSource(tex);
    RendererPolygon rp;
    rp.SetTexture(texture);
    const int r[4] = {0, 0, 16, 16};
    const int rects[1][4] = {{0, 0, 16, 16}};
    const vec2f quad[4] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
    const vec2f uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    auto draw = [&](const object* clip) {
        auto map = make_object<EdgemapPolygon>();
        iface_object<IEdgemapPolygon, IEdgemapPolygon_IID> pm(map);
        pm->Reset(2, r);
        pm->AddPolygon(4, quad, uv, nullptr);
        if (clip)
            pm->Combine(0, iface_object<IEdgemapOutlineInfo, IEdgemapOutlineInfo_IID>(*clip).get());
        auto surf = MakeSurface(16, 16, PixelFormat::kColorAlpha, {255, 1, 2, 3});
        rp.Render(surf, map, rects, 1, 255);
        return surf;
    };
    const object clip = ClipMap({{2, 0, 5, 16}, {9, 4, 13, 12}});
    const auto whole = draw(nullptr), cut = draw(&clip);
    const uint8_t background[4] = {255, 1, 2, 3};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool kept = (x >= 2 && x < 5) || (x >= 9 && x < 13 && y >= 4 && y < 12);
            const uint8_t* want = kept ? PixelAt(whole, x, y) : background;
            EXPECT_EQ(std::memcmp(PixelAt(cut, x, y), want, 4), 0) << x << ", " << y;
        }
}

}  // namespace
}  // namespace korvel

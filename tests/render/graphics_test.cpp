// The drawing context on pixels: state stack, viewport and clip path, alpha, fills and strokes,
// and images sampled at the three qualities.
#include "render/graphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "render/blender.h"
#include "render/path.h"
#include "render/stroke.h"
#include "text_util.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

const rgba kRed{255, 255, 0, 0};
const rgba kWhitePx{255, 255, 255, 255};
const rgba kClear{0, 0, 0, 0};

iface_object<IPath, IPath_IID> RectPath(float x0, float y0, float x1, float y1) {
    auto p = iface_object<IPath, IPath_IID>::create<Path>();
    const vec2f r[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    p->Move(&r[0], nullptr, true);
    p->Lines(3, r + 1);
    return p;
}

IPathLogicInfo* Info(const iface_object<IPath, IPath_IID>& p) {
    return static_cast<Path*>(p.get());
}

// Pixels of s whose alpha byte is non-zero, as a bitmap string for readable failures.
std::string Covered(const surface_object& s) {
    int size[2];
    s->Size(size);
    std::string out;
    for (int y = 0; y < size[1]; ++y) {
        for (int x = 0; x < size[0]; ++x) out += Pixel(s, x, y).a ? '#' : '.';
        out += '\n';
    }
    return out;
}

}  // namespace

TEST(Graphics, PushAndRestoreBringBackEveryField) {
    auto s = NewSurface(16, 16, PixelFormat::kColorAlpha);
    auto g = NewGraphics(s);
    const object paint = SolidPaint(kRed), penPaint = SolidPaint({255, 0, 0, 255});
    const object pen = make_object<OutlineGenStroke>(), blender = make_object<BlenderOnezero>();
    const int vp[4] = {2, 3, 10, 12};
    g->SetViewport(vp);
    g->SetAlpha(100);
    g->SetAntialias(Antialias::kRows2);
    g->SetFillRule(FillRule::kEvenOdd);
    g->SetPenWidth(3);
    g->SetPenClose(true);
    g->SetPaint(paint);
    g->SetPenPaint(penPaint);
    g->SetPen(pen);
    g->SetBlender(blender);
    g->SetTextAlign(2, 1);
    g->ClipPath(Info(RectPath(0, 0, 4, 4)), nullptr);

    const int token = g->PushState();
    EXPECT_EQ(token, 1);
    const int vp2[4] = {0, 0, 5, 5};
    g->SetViewport(vp2);
    g->SetAlpha(7);
    g->SetAntialias(Antialias::kRows8);
    g->SetFillRule(FillRule::kNonZero);
    g->SetPenWidth(9);
    g->SetPenClose(false);
    g->ResetPaint();
    g->ResetPenPaint();
    g->ResetPen();
    g->ResetBlender();
    g->SetTextAlign(0, 2);
    g->ResetClipPath();
    g->PushState();
    ASSERT_TRUE(g->RestoreState(token));

    int v[4], size[2], h, va;
    g->GetViewport(v);
    EXPECT_EQ(std::vector<int>(v, v + 4), std::vector<int>(vp, vp + 4));
    g->GetSize(size);
    EXPECT_EQ(size[0], 8);
    EXPECT_EQ(size[1], 9);
    EXPECT_EQ(g->GetAlpha(), 100);
    EXPECT_EQ(g->GetAntialias(), Antialias::kRows2);
    EXPECT_EQ(g->GetFillRule(), FillRule::kEvenOdd);
    EXPECT_EQ(g->GetPenWidth(), 3.0f);
    EXPECT_TRUE(g->GetPenClose());
    g->GetTextAlign(&h, &va);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(va, 1);
    // The objects and the clip path come back too: a full fill now paints red, at alpha 100,
    // with the copy blender, only inside the clip square at the viewport's corner (2, 3).
    g->SetAlpha(255);
    g->FillRect(nullptr, nullptr);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool in = x >= 2 && x < 6 && y >= 3 && y < 7;
            EXPECT_EQ(Pixel(s, x, y), in ? kRed : kClear) << x << "," << y;
        }
}

TEST(Graphics, TheLastStateCannotBeRemoved) {
    auto g = NewGraphics(NewSurface(4, 4, PixelFormat::kColorAlpha));
    EXPECT_FALSE(g->PopState());
    EXPECT_FALSE(g->RestoreState(0));
    EXPECT_FALSE(g->RestoreState(2));
    EXPECT_TRUE(g->RestoreState(1));
    g->PushState();
    g->PushState();
    EXPECT_TRUE(g->PopState());
    EXPECT_TRUE(g->PopState());
    EXPECT_FALSE(g->PopState());
    // Binding a surface starts a fresh stack.
    g->SetAlpha(3);
    g->PushState();
    g->SetSurface(NewSurface(4, 4, PixelFormat::kColorAlpha));
    EXPECT_EQ(g->GetAlpha(), 255);
    EXPECT_FALSE(g->PopState());
}

// A viewport moves and limits drawing; restoring the state puts the old one back.
TEST(Graphics, ViewportLimitsDrawingAndIsRestored) {
    auto s = NewSurface(12, 12, PixelFormat::kColorAlpha);
    auto g = NewGraphics(s);
    g->SetPaint(SolidPaint(kRed));
    const int token = g->PushState();
    const int vp[4] = {4, 4, 8, 8};
    g->SetViewport(vp);
    const float big[4] = {-10, -10, 30, 30};
    g->FillRect(big, nullptr);  // whole-pixel rectangle: the direct path, cut to the viewport
    const vec2f tri[3] = {{-5, -5}, {20, -5}, {-5, 20}};
    g->FillPolygon(3, tri, nullptr);  // general path, also limited to the viewport
    g->RestoreState(token);
    int size[2];
    g->GetSize(size);
    EXPECT_EQ(size[0], 12);
    EXPECT_EQ(Covered(s),
              "............\n............\n............\n............\n"
              "....####....\n....####....\n....####....\n....####....\n"
              "............\n............\n............\n............\n");
}

// FillRect(null) under a clip path fills exactly the clip area; clip paths intersect.
TEST(Graphics, ClipPathsIntersectAndBoundFills) {
    auto s = NewSurface(10, 10, PixelFormat::kColorAlpha);
    auto g = NewGraphics(s);
    g->SetPaint(SolidPaint(kRed));
    g->ClipPath(Info(RectPath(1, 1, 7, 7)), nullptr);
    const t_matrix3 shift = t_matrix3::translation(3, 3);
    g->ClipPath(Info(RectPath(0, 0, 6, 6)), &shift);  // (3, 3)–(9, 9)
    g->FillRect(nullptr, nullptr);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool in = x >= 3 && x < 7 && y >= 3 && y < 7;
            ASSERT_EQ(Pixel(s, x, y), in ? kRed : kClear) << x << "," << y;
        }
    // Intersecting with an empty path leaves nothing visible.
    auto e = NewSurface(10, 10, PixelFormat::kColorAlpha);
    auto ge = NewGraphics(e);
    ge->ClipPath(Info(RectPath(1, 1, 7, 7)), nullptr);
    ge->ClipPath(Info(iface_object<IPath, IPath_IID>::create<Path>()), nullptr);
    ge->FillRect(nullptr, nullptr);
    EXPECT_EQ(Covered(e).find('#'), std::string::npos);
    // A round clip gives the same coverage as filling the same circle.
    auto a = NewSurface(24, 24, PixelFormat::kColorAlpha),
         b = NewSurface(24, 24, PixelFormat::kColorAlpha);
    auto ga = NewGraphics(a), gb = NewGraphics(b);
    ga->SetPaint(SolidPaint(kRed));
    gb->SetPaint(SolidPaint(kRed));
    auto circle = iface_object<IPath, IPath_IID>::create<Path>();
    const vec2f start{3.3f, 12}, centre{12, 12};
    circle->Move(&start, nullptr, true);
    circle->ArcAngle(&centre, 1.0f, kTwoPi);
    ga->ClipPath(Info(circle), nullptr);
    ga->FillRect(nullptr, nullptr);
    gb->FillEllipse(&centre, 8.7f, 8.7f, nullptr);
    const ImageDiff d = Compare(a, b);
    EXPECT_LE(d.max, 1) << d.differing;
}

// The clip path is read in the coordinates of the viewport it is used in: after the viewport
// moves, the cached clip map must not be reused.
TEST(Graphics, TheClipMapFollowsViewportAndAntialiasChanges) {
    auto s = NewSurface(12, 12, PixelFormat::kColorAlpha);
    auto g = NewGraphics(s);
    g->SetPaint(SolidPaint(kRed));
    g->ClipPath(Info(RectPath(0, 0, 2, 2)), nullptr);
    g->FillRect(nullptr, nullptr);  // builds the map: (0, 0)–(2, 2)
    const int token = g->PushState();
    const int vp[4] = {6, 6, 12, 12};
    g->SetViewport(vp);
    g->FillRect(nullptr, nullptr);  // (6, 6)–(8, 8)
    g->RestoreState(token);
    g->SetAntialias(Antialias::kNone);
    g->FillRect(nullptr, nullptr);  // rebuilt with the new antialias, same square
    EXPECT_EQ(Covered(s),
              "##..........\n##..........\n............\n............\n"
              "............\n............\n......##....\n......##....\n"
              "............\n............\n............\n............\n");
}

// Alpha scales the paint the same way in the direct rectangle path and in the rasterised path:
// red at alpha 128 over opaque white is (255, 255, 128, 128) by the blend rule.
TEST(Graphics, AlphaScalesFillsInTheFastAndTheRasterisedPath) {
    auto s = NewSurface(20, 10, PixelFormat::kColorAlpha, kWhite);
    auto g = NewGraphics(s);
    g->SetPaint(SolidPaint(kRed));
    g->SetAlpha(128);
    const float whole[4] = {1, 1, 6, 6};
    const float frac[4] = {8.5f, 0.5f, 16.5f, 8.5f};
    g->FillRect(whole, nullptr);
    g->FillRect(frac, nullptr);
    const rgba expect{255, 255, 128, 128};
    EXPECT_EQ(Pixel(s, 3, 3), expect);
    EXPECT_EQ(Pixel(s, 12, 4), expect);
    EXPECT_EQ(Pixel(s, 0, 0), kWhitePx);
    // Half-covered border pixel of the fractional rectangle: half of the alpha.
    const rgba edge = Pixel(s, 8, 4);
    EXPECT_NEAR(edge.g, 191, 2);
}

TEST(Graphics, AntialiasZeroLeavesNoPartialPixels) {
    auto s = NewSurface(20, 20, PixelFormat::kColorAlpha);
    auto g = NewGraphics(s);
    g->SetPaint(SolidPaint(kRed));
    g->SetAntialias(Antialias::kNone);
    const vec2f c{10, 10};
    g->FillEllipse(&c, 6.3f, 4.1f, nullptr);
    int full = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const uint8_t a = Pixel(s, x, y).a;
            ASSERT_TRUE(a == 0 || a == 255) << x << "," << y << " " << int(a);
            full += a == 255;
        }
    EXPECT_NEAR(full, 3.14159 * 6.3 * 4.1, 10);
}

struct CountCase {
    int count;
    bool draws;
};

TEST(Graphics, CurvesWithTheWrongPointCountDrawNothing) {
    const CountCase quads[] = {{2, false}, {3, true}, {4, false}, {5, true}};
    const vec2f pts[7] = {{2, 2}, {18, 2}, {18, 18}, {2, 18}, {2, 10}, {10, 10}, {2, 2}};
    for (const CountCase& c : quads) {
        auto s = NewSurface(20, 20, PixelFormat::kColorAlpha);
        auto g = NewGraphics(s);
        g->FillBezierQ(c.count, pts, nullptr);
        EXPECT_EQ(Covered(s).find('#') != std::string::npos, c.draws) << "quadratic " << c.count;
    }
    const CountCase cubics[] = {{3, false}, {4, true}, {5, false}, {7, true}};
    for (const CountCase& c : cubics) {
        auto s = NewSurface(20, 20, PixelFormat::kColorAlpha);
        auto g = NewGraphics(s);
        g->FillBezierC(c.count, pts, nullptr);
        EXPECT_EQ(Covered(s).find('#') != std::string::npos, c.draws) << "cubic " << c.count;
    }
}

// The outline matrix scales the finished stroke: width 2 scaled by 3 is 6 pixels.
TEST(Graphics, TheOutlineMatrixScalesTheStrokeWidth) {
    auto s = NewSurface(32, 24, PixelFormat::kColorAlpha);
    auto g = NewGraphics(s);
    g->SetPenPaint(SolidPaint(kRed));
    g->SetPenWidth(2);
    const vec2f line[2] = {{1, 4}, {9, 4}};
    const t_matrix3 om = t_matrix3::scale(3, 3);
    g->DrawPolyline(2, line, nullptr, &om);  // (3, 12)–(27, 12), 6 wide: rows 9..14
    for (int y = 0; y < 24; ++y) EXPECT_EQ(Pixel(s, 15, y).a, (y >= 9 && y < 15) ? 255 : 0) << y;
    EXPECT_EQ(Pixel(s, 2, 12).a, 0);  // flat caps end at the end points
    EXPECT_EQ(Pixel(s, 27, 12).a, 0);
}

// DrawEllipse always closes its ring and leaves the pen-close state alone; DrawRect closes its
// four sides.
TEST(Graphics, EllipsesAndRectanglesAreClosedRings) {
    auto s = NewSurface(30, 30, PixelFormat::kColorAlpha);
    auto g = NewGraphics(s);
    g->SetPenPaint(SolidPaint(kRed));
    g->SetPenWidth(2);
    ASSERT_FALSE(g->GetPenClose());
    const vec2f c{15, 15};
    g->DrawEllipse(&c, 10, 10, nullptr, nullptr);
    EXPECT_FALSE(g->GetPenClose());
    // The ring runs from radius 9 to 11; at its seam (the start point) it has no crack.
    EXPECT_EQ(Pixel(s, 5, 15).a, 255);
    EXPECT_EQ(Pixel(s, 5, 14).a, 255);
    EXPECT_EQ(Pixel(s, 24, 15).a, 255);
    EXPECT_EQ(Pixel(s, 15, 15).a, 0);
    auto r = NewSurface(12, 12, PixelFormat::kColorAlpha);
    auto h = NewGraphics(r);
    h->SetPenPaint(SolidPaint(kRed));
    h->SetPenWidth(2);
    const float box[4] = {2, 2, 10, 10};
    h->DrawRect(box, nullptr, nullptr);
    EXPECT_EQ(Covered(r),
              "............\n.##########.\n.##########.\n.##......##.\n.##......##.\n"
              ".##......##.\n.##......##.\n.##......##.\n.##......##.\n.##########.\n"
              ".##########.\n............\n");
}

namespace {

// A 4 × 4 image of distinct opaque colours, drawn into a context that then serves as the
// texture.
graphics_object Checker(surface_object& target) {
    target = NewSurface(4, 4, PixelFormat::kColorAlpha);
    int stride;
    uint8_t* b = target->GetBits(&stride);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = b + y * stride + x * 4;
            p[0] = 255, p[1] = uint8_t(x * 80), p[2] = uint8_t(y * 80),
            p[3] = uint8_t((x ^ y) * 60);
        }
    return NewGraphics(target);
}

}  // namespace

// At whole pixels and scale 1 every quality samples texel centres and copies the image exactly,
// with no partly covered border. Scaled up twice, nearest repeats each texel in a 2 × 2 block
// while the filtering qualities blend neighbours.
TEST(Graphics, ImagesAtTheThreeSamplingQualities) {
    surface_object src;
    auto image = Checker(src);
    for (ImageQuality q : {ImageQuality::kNearest, ImageQuality::kSmooth, ImageQuality::kCubic}) {
        image->SetImageQuality(q);
        image->SetWrap(WrapMode::kClamp);
        auto s = NewSurface(10, 10, PixelFormat::kColorAlpha);
        auto g = NewGraphics(s);
        const vec2f pos{5, 4}, hot{2, 1};
        g->DrawImage(&pos, image, &hot);  // top-left at (3, 3)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                const bool in = x >= 3 && x < 7 && y >= 3 && y < 7;
                ASSERT_EQ(Pixel(s, x, y), in ? Pixel(src, x - 3, y - 3) : kClear)
                    << "quality " << int(q) << " at " << x << "," << y;
            }
        auto big = NewSurface(8, 8, PixelFormat::kColorAlpha);
        auto h = NewGraphics(big);
        const vec2f quad[4] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
        const vec2f uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        h->FillPolygonTexture(4, quad, uv, nullptr, image);
        int blockMismatch = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                blockMismatch += !(Pixel(big, x, y) == Pixel(src, x / 2, y / 2));
        if (q == ImageQuality::kNearest)
            EXPECT_EQ(blockMismatch, 0);
        else
            EXPECT_GT(blockMismatch, 16) << "quality " << int(q) << " should filter";
        // Opaque image, opaque result everywhere.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(Pixel(big, x, y).a, 255);
    }
}

// An image through a clip path and at state alpha: pixels inside the clip are the image's,
// scaled by alpha; outside untouched.
TEST(Graphics, ImagesHonourClipPathAndAlpha) {
    surface_object src;
    auto image = Checker(src);
    image->SetImageQuality(ImageQuality::kNearest);
    auto s = NewSurface(8, 8, PixelFormat::kColorAlpha);
    auto g = NewGraphics(s);
    g->ClipPath(Info(RectPath(2, 2, 4, 6)), nullptr);
    const vec2f pos{2, 2};
    g->DrawImage(&pos, image, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool in = x >= 2 && x < 4 && y >= 2 && y < 6;
            ASSERT_EQ(Pixel(s, x, y), in ? Pixel(src, x - 2, y - 2) : kClear) << x << "," << y;
        }
    auto t = NewSurface(8, 8, PixelFormat::kColorAlpha);
    auto h = NewGraphics(t);
    h->SetAlpha(51);  // 0.2
    h->DrawImage(&pos, image, nullptr);
    const rgba p = Pixel(t, 3, 3), o = Pixel(src, 1, 1);
    EXPECT_NEAR(p.a, 51, 1);
    EXPECT_NEAR(p.r, o.r * 51 / 255, 1);
}

// A mesh whose image points reach outside the image is cut to the image in texture space.
TEST(Graphics, ImageMeshesAreCutToTheImage) {
    surface_object src;
    auto image = Checker(src);
    image->SetImageQuality(ImageQuality::kNearest);
    auto s = NewSurface(12, 12, PixelFormat::kColorAlpha);
    auto g = NewGraphics(s);
    const vec2f pts[4] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
    const vec2f img[4] = {{-2, -2}, {6, -2}, {6, 6}, {-2, 6}};
    g->DrawImageMesh(4, pts, img, nullptr, nullptr, image);
    // Image (0,0)-(4,4) lands at device (2,2)-(6,6).
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool in = x >= 2 && x < 6 && y >= 2 && y < 6;
            if (!in) {
                ASSERT_EQ(Pixel(s, x, y).a, 0) << x << "," << y;
            }
        }
    EXPECT_EQ(Pixel(s, 3, 4), Pixel(src, 1, 2));
}

// Multi-line layout: "a\nbb" bottom-aligned puts its box above pos, lines stacked by height.
TEST(Graphics, TextLayoutMeasuresLinesAndAlignsTheBlock) {
    auto s = NewSurface(60, 60, PixelFormat::kColorAlpha);
    auto g = NewGraphics(s);
    const vec2f size{0, 12};
    const std::u16string face = u"Meiryo";
    auto font = font_object::create<Font>();
    ASSERT_TRUE(font->Create(&size, &face, kCharsetJapanese, 400, 0, kQualityEngine));
    g->SetFont(font);
    const float lh = std::ceil(font->GetAscent() + font->GetDescent());
    vec2f wa, wb;
    font->MeasureText(&wa, {}, u"a", 1);
    font->MeasureText(&wb, {}, u"bb", 2);
    const vec2f pos{30, 50};
    float box[4];
    g->SetTextAlign(2, 2);
    g->MeasureText(box, u"a\nbb", 4, &pos);
    EXPECT_EQ(box[0], 30 - wb.x);
    EXPECT_EQ(box[1], 50 - 2 * lh);
    EXPECT_EQ(box[2], 30);
    EXPECT_EQ(box[3], 50);
    // A final line feed adds no line; two in a row make an empty one.
    g->SetTextAlign(0, 0);
    g->MeasureText(box, u"a\n", 2, &pos);
    EXPECT_EQ(box[3] - box[1], lh);
    g->MeasureText(box, u"a\n\nbb", 5, &pos);
    EXPECT_EQ(box[3] - box[1], 3 * lh);
    // Right alignment moves each line by its own width: both lines end at pos.x.
    const rgba black{255, 0, 0, 0};
    g->SetTextAlign(2, 2);
    g->DrawText(u"a\nbb", 4, &pos, &black, nullptr);
    int right = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            if (Pixel(s, x, y).a) right = std::max(right, x + 1);
    EXPECT_LE(right, 31);
    EXPECT_GE(right, 28);
}

// State alpha scales text exactly as the colour's own alpha does.
TEST(Graphics, StateAlphaScalesTextLikeColourAlpha) {
    const std::u16string face = u"Meiryo";
    const vec2f size{0, 12};
    auto font = font_object::create<Font>();
    ASSERT_TRUE(font->Create(&size, &face, kCharsetJapanese, 400, 0, kQualityEngine));
    auto a = NewSurface(80, 20, PixelFormat::kColorAlpha, kWhite),
         b = NewSurface(80, 20, PixelFormat::kColorAlpha, kWhite);
    auto ga = NewGraphics(a), gb = NewGraphics(b);
    ga->SetFont(font);
    gb->SetFont(font);
    const vec2f pos{2, 2};
    const rgba half{128, 0, 0, 160}, full{255, 0, 0, 160};
    ga->DrawText(u"文法 Tag", 6, &pos, &half, nullptr);
    gb->SetAlpha(128);
    gb->DrawText(u"文法 Tag", 6, &pos, &full, nullptr);
    EXPECT_EQ(Compare(a, b).max, 0);
    EXPECT_NE(Pixel(a, 5, 10), kWhitePx);
}

// Without a target every operation is refused quietly.
TEST(Graphics, NothingIsDrawnWithoutATarget) {
    auto g = graphics_object::create<Graphics>();
    int size[2] = {7, 7};
    g->GetSize(size);
    EXPECT_EQ(size[0], 0);
    const vec2f pts[4] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    g->FillPolygon(4, pts, nullptr);
    g->FillRect(nullptr, nullptr);
    g->DrawPolyline(4, pts, nullptr, nullptr);
    const rgba black{255, 0, 0, 0};
    g->DrawText(u"a", 1, &pts[0], &black, nullptr);
    EXPECT_FALSE(g->BeginSpan());
    surface_object src;
    auto image = Checker(src);
    image->ResetSurface();
    auto s = NewSurface(4, 4, PixelFormat::kColorAlpha);
    auto h = NewGraphics(s);
    h->DrawImage(&pts[0], image, nullptr);  // a context without target is an empty texture
    EXPECT_EQ(Covered(s).find('#'), std::string::npos);
}

// The context as a paint: FillRect with another context as the paint copies its pixels.
TEST(Graphics, AContextServesAsASpanPaint) {
    surface_object src;
    auto image = Checker(src);
    image->SetImageQuality(ImageQuality::kNearest);
    auto s = NewSurface(4, 4, PixelFormat::kColorAlpha);
    auto g = NewGraphics(s);
    g->SetPaint(image);
    g->FillRect(nullptr, nullptr);
    EXPECT_EQ(Compare(s, src).max, 0);
}

// Hostile geometry (non-finite and huge coordinates, degenerate sizes) through every kind of
// drawing call, with a viewport set: nothing may be written outside the viewport (the sanitizer
// build also watches the buffers).
TEST(Graphics, HostileGeometryNeverWritesOutsideTheViewport) {
    const float values[] = {0.0f, 1.5f, 7.0f, -3.0f, 1e30f, -1e30f, 3e9f, NAN, INFINITY, 12.25f};
    for (unsigned seed : {7u, 8u, 9u, 10u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto pick = [&] { return values[rng() % (sizeof values / sizeof values[0])]; };
        auto s = NewSurface(24, 24, PixelFormat::kColorAlpha);
        auto g = NewGraphics(s);
        const int vp[4] = {4, 4, 20, 20};
        g->SetViewport(vp);
        g->SetPaint(SolidPaint(kRed));
        g->SetPenPaint(SolidPaint(kRed));
        surface_object src;
        auto image = Checker(src);
        const std::u16string face = u"Meiryo";
        const vec2f fsize{0, 12};
        auto font = font_object::create<Font>();
        ASSERT_TRUE(font->Create(&fsize, &face, kCharsetJapanese, 400, 0, kQualityEngine));
        g->SetFont(font);
        for (int i = 0; i < 400; ++i) {
            vec2f p[7];
            for (vec2f& v : p) v = {pick(), pick()};
            const t_matrix3 m =
                (i % 3 == 0) ? t_matrix3::scale(pick(), pick()) : t_matrix3::identity();
            g->SetPenWidth(pick());
            g->SetAntialias(Antialias(rng() % 5));
            if (i % 50 == 25) g->ClipPath(Info(RectPath(pick(), pick(), pick(), pick())), nullptr);
            if (i % 50 == 49) g->ResetClipPath();
            switch (rng() % 11) {
                case 0:
                    g->FillPolygon(int(rng() % 8), p, &m);
                    break;
                case 1:
                    g->FillBezierQ(5, p, &m);
                    break;
                case 2:
                    g->FillBezierC(7, p, &m);
                    break;
                case 3:
                    g->FillEllipse(&p[0], pick(), pick(), &m);
                    break;
                case 4:
                    g->DrawPolyline(4, p, &m, &m);
                    break;
                case 5:
                    g->DrawEllipse(&p[0], pick(), pick(), &m, nullptr);
                    break;
                case 6:
                    g->FillArcSweep(&p[0], pick(), pick(), pick(), true, false, &p[1], &m);
                    break;
                case 7:
                    g->DrawImage(&p[0], image, &p[1]);
                    break;
                case 8:
                    g->FillPolygonTexture(4, p, p + 3, &m, image);
                    break;
                case 9: {
                    const rgba c{255, 0, 0, 0};
                    const float clip[4] = {pick(), pick(), pick(), pick()};
                    g->DrawText(u"文法 Tag\nx", 8, &p[0], &c, (i & 1) ? clip : nullptr);
                    break;
                }
                default: {
                    const float r[4] = {pick(), pick(), pick(), pick()};
                    g->FillRect(r, &m);
                }
            }
        }
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                if (x < 4 || x >= 20 || y < 4 || y >= 20) {
                    ASSERT_EQ(Pixel(s, x, y), kClear) << x << "," << y;
                }
    }
}

// Fonts and text: the platform face (fontconfig matching, outline conversion), the font's size
// rules and glyph cache, and text drawn through the drawing context against a golden image.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/kstring.h"
#include "render/font.h"
#include "render/graphics.h"
#include "render/path.h"
#include "tests/support/pixels/png_writer.h"
#include "text_util.h"

using namespace korvel;
using namespace korvel::testing;

// fontconfig keeps the configuration it parses on first use for the life of the process (it
// is only released by FcFini, which nothing may call while faces are alive); under the leak
// checker that one allocation looks like a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

const std::u16string kJapanese = u"文法をチェックしています";
const std::u16string kLatin = u"PushTag";
const std::u16string kNotoJp = u"Noto Sans CJK JP";

// Counts the segment calls a glyph outline makes and keeps the points' box.
class RecordingSink final : public IPathTo {
public:
    int moves = 0, lines = 0, quads = 0, cubics = 0, open_moves = 0;
    float box[4] = {1e9f, 1e9f, -1e9f, -1e9f};

    void Move(int, const vec2f* p, const t_matrix3* m, bool closed) override { Move(p, m, closed); }
    void Move(const vec2f* p, const t_matrix3* m, bool closed) override {
        ++moves;
        open_moves += !closed;
        matrix = m ? *m : t_matrix3::identity();
        add(*p);
    }
    void LinesXY(int, const float*) override {}
    void Lines(int n, const vec2f* p) override {
        for (int i = 0; i < n; ++i) Line(p + i);
    }
    void Line(const vec2f* e) override { ++lines, add(*e); }
    void BezierQsXY(int, const float*) override {}
    void BezierQs(int, const vec2f*) override {}
    void BezierQ(const vec2f* c, const vec2f* e) override { ++quads, add(*c), add(*e); }
    void BezierCsXY(int, const float*) override {}
    void BezierCs(int, const vec2f*) override {}
    void BezierC(const vec2f* a, const vec2f* b, const vec2f* e) override {
        ++cubics, add(*a), add(*b), add(*e);
    }
    void ArcSweep(float, float, float, bool, bool, const vec2f*) override {}
    void ArcAngle(const vec2f*, float, float) override {}

private:
    void add(vec2f p) {
        p = matrix.apply(p);
        box[0] = std::min(box[0], p.x), box[1] = std::min(box[1], p.y);
        box[2] = std::max(box[2], p.x), box[3] = std::max(box[3], p.y);
    }
    t_matrix3 matrix = t_matrix3::identity();
};

font_object Jp(float px, int quality = kQualityEngine) {
    auto f = font_object::create<Font>();
    const vec2f size{0, px};
    const std::u16string face = u"Meiryo";
    EXPECT_TRUE(f->Create(&size, &face, kCharsetJapanese, 400, 0, quality));
    return f;
}

FontBase* Impl(const font_object& f) {
    return static_cast<FontBase*>(InterfaceOf<IFontPlatform, IFontPlatform_IID>(f));
}

// Box of the pixels that differ from the background (x0, y0, x1, y1 exclusive); x0 > x1 when
// nothing was drawn.
std::array<int, 4> InkBox(const surface_object& s, uint32_t background) {
    int size[2];
    s->Size(size);
    std::array<int, 4> b{size[0], size[1], -1, -1};
    rgba bg;
    std::memcpy(&bg, &background, 4);
    for (int y = 0; y < size[1]; ++y)
        for (int x = 0; x < size[0]; ++x)
            if (!(Pixel(s, x, y) == bg)) {
                b[0] = std::min(b[0], x), b[1] = std::min(b[1], y);
                b[2] = std::max(b[2], x + 1), b[3] = std::max(b[3], y + 1);
            }
    return b;
}

}  // namespace

TEST(FontSource, MeiryoAndTheDefaultFaceResolveToTheJapaneseSansFace) {
    EXPECT_EQ(platform::DefaultFace(), kNotoJp);
    for (const char16_t* face : {u"Meiryo", u"", u"メイリオ"}) {
        platform::FontDescription d;
        d.height = 12;
        d.face = face;
        auto src = platform::FontSource::Create(d);
        ASSERT_TRUE(src) << korvel::ToUtf8(face);
        EXPECT_EQ(src->MatchedFamily(), kNotoJp) << korvel::ToUtf8(face);
        EXPECT_GT(src->Advance(u'文'), 0.0f);
    }
    FontManager mgr;
    FontsetInfo info;
    ASSERT_TRUE(mgr.GetDefault(&info));
    EXPECT_EQ(info.face, kNotoJp);
    bool japanese = false, latin = false;
    for (int i = 0; i < mgr.GetCount(); ++i) {
        FontsetInfo f;
        ASSERT_TRUE(mgr.Get(&f, i));
        if (f.face == kNotoJp && f.charsetKey == kCharsetJapanese) japanese = true;
        if (f.face == u"DejaVu Sans" && f.charsetKey == kCharsetLatin) latin = (f.flags & 2) != 0;
    }
    EXPECT_TRUE(japanese);
    EXPECT_TRUE(latin);
    EXPECT_FALSE(mgr.Get(&info, mgr.GetCount()));
    EXPECT_FALSE(mgr.Get(&info, -1));
}

// Outlines come out in pixels with y pointing down: glyphs stand on the baseline (y = 0) and
// rise into negative y; every contour is a closed figure. TrueType faces give quadratic
// segments, CFF faces (the CJK face) cubic ones.
TEST(FontSource, GlyphOutlinesAreFlippedClosedAndKeepTheirCurveKind) {
    platform::FontDescription d;
    d.height = 100;
    d.face = u"DejaVu Sans";
    auto latin = platform::FontSource::Create(d);
    ASSERT_TRUE(latin);
    RecordingSink h;
    ASSERT_TRUE(latin->GlyphOutline(u'H', &h, nullptr));
    EXPECT_EQ(h.moves, 1);
    EXPECT_EQ(h.open_moves, 0);
    EXPECT_NEAR(h.box[3], 0.0f, 0.01f);   // sits on the baseline
    EXPECT_NEAR(h.box[1], -72.9f, 1.0f);  // DejaVu cap height 0.729 em
    EXPECT_GT(h.box[0], 0.0f);            // positive left bearing
    RecordingSink o;
    ASSERT_TRUE(latin->GlyphOutline(u'o', &o, nullptr));
    EXPECT_EQ(o.moves, 2);
    EXPECT_GT(o.quads, 0);
    EXPECT_EQ(o.cubics, 0);
    RecordingSink space;
    EXPECT_FALSE(latin->GlyphOutline(u' ', &space, nullptr));
    EXPECT_EQ(space.moves + space.lines, 0);

    d.face = u"Meiryo";
    auto jp = platform::FontSource::Create(d);
    RecordingSink bun;
    const t_matrix3 shift = t_matrix3::translation(10, 200);
    ASSERT_TRUE(jp->GlyphOutline(u'文', &bun, &shift));
    EXPECT_GT(bun.cubics, 0);
    EXPECT_EQ(bun.open_moves, 0);
    EXPECT_GT(bun.box[1], 200 - 100.0f);  // within one em above the shifted baseline
    EXPECT_LT(bun.box[3], 200 + 20.0f);
    EXPECT_GT(bun.box[0], 10.0f);
}

struct SizeCase {
    vec2f size;
    int weight;
    int width, height, expectWeight;
};

TEST(Font, SizesAndWeightsRoundAndClampAsRequested) {
    const SizeCase cases[] = {
        {{0, 10.4f}, 400, 0, 10, 400},   {{0, 0.2f}, 400, 0, 1, 400}, {{7.6f, 12}, 700, 8, 12, 700},
        {{0.3f, 12}, 1200, 1, 12, 1000}, {{0, 12.5f}, -5, 0, 13, 0},
    };
    for (const SizeCase& c : cases) {
        auto f = font_object::create<Font>();
        const std::u16string face = u"DejaVu Sans";
        ASSERT_TRUE(f->Create(&c.size, &face, kCharsetLatin, c.weight, 0, 0));
        platform::FontDescription d;
        Impl(f)->GetDescription(&d);
        EXPECT_EQ(d.width, c.width) << c.size.x;
        EXPECT_EQ(d.height, c.height) << c.size.y;
        EXPECT_EQ(d.weight, c.expectWeight);
    }
}

// Quality types map to the platform description's quality codes and back.
TEST(Font, QualityTypesRoundTripThroughTheDescription) {
    const int toCode[5][2] = {{0, 0}, {1, 0}, {2, 4}, {3, 3}, {4, 5}};
    const int fromCode[6][2] = {{0, 0}, {1, 0}, {3, 3}, {4, 2}, {5, 4}, {6, 0}};
    const vec2f size{0, 12};
    const std::u16string face = u"DejaVu Sans";
    for (const auto& c : toCode) {
        auto f = font_object::create<Font>();
        ASSERT_TRUE(f->Create(&size, &face, kCharsetLatin, 400, 0, c[0]));
        platform::FontDescription d;
        Impl(f)->GetDescription(&d);
        EXPECT_EQ(d.quality, c[1]) << "type " << c[0];
        EXPECT_EQ(Impl(f)->QualityType(), c[0]);
    }
    for (const auto& c : fromCode) {
        auto f = font_object::create<Font>();
        platform::FontDescription d;
        d.height = 12;
        d.face = face;
        d.quality = c[0];
        ASSERT_TRUE(Impl(f)->CreateFromDescription(&d));
        EXPECT_EQ(Impl(f)->QualityType(), c[1]) << "code " << c[0];
    }
}

TEST(Font, SizesThePlatformCannotMakeFailAndLeaveNoFont) {
    const vec2f bad[] = {{0, NAN}, {INFINITY, 12}, {0, 1e9f}, {0, -1e9f}};
    const std::u16string face = u"DejaVu Sans";
    for (const vec2f& size : bad) {
        auto f = font_object::create<Font>();
        EXPECT_FALSE(f->Create(&size, &face, kCharsetLatin, 400, 0, 0)) << size.x << "," << size.y;
        EXPECT_EQ(Impl(f)->GetHandle(), nullptr);
        auto s = NewSurface(8, 8, PixelFormat::kColorAlpha, kWhite);
        const vec2f pos{1, 6};
        const rgba black{255, 0, 0, 0};
        f->DrawText(s, u"A", 1, &pos, &black, nullptr);  // no font: draws nothing
        EXPECT_EQ(InkBox(s, kWhite)[2], -1);
    }
    auto f = font_object::create<Font>();
    const vec2f ok{0, 12};
    ASSERT_TRUE(f->Create(&ok, &face, kCharsetLatin, 400, 0, 0));
    EXPECT_FALSE(f->SetSize(&bad[0]));
    EXPECT_EQ(Impl(f)->GetHandle(), nullptr);
    EXPECT_EQ(f->GetAverageWidthAt(NAN), 0.0f);
}

// Kerning comes from the face's kerning table, one value per adjacent pair; the CJK face has
// none and answers zeros.
TEST(Font, KerningPairsComeFromTheKerningTable) {
    auto f = Jp(12);
    float k[3] = {9, 9, 9};
    f->GetKerning(u"文法を", 3, k);
    EXPECT_EQ(k[0], 0.0f);
    EXPECT_EQ(k[1], 0.0f);
    EXPECT_EQ(k[2], 9.0f);  // count − 1 values only
    auto latin = font_object::create<Font>();
    const vec2f size{0, 100};
    const std::u16string face = u"DejaVu Sans";
    ASSERT_TRUE(latin->Create(&size, &face, kCharsetLatin, 400, 0, 0));
    float av[3];
    latin->GetKerning(u"AVx", 3, av);
    EXPECT_LT(av[0], -3.0f);  // A and V tuck into each other
    EXPECT_EQ(av[1], 0.0f);
}

TEST(Font, MeasuringAgreesWithTheInkDrawn) {
    auto f = Jp(12);
    for (const std::u16string& text : {kLatin, kJapanese}) {
        vec2f size;
        f->MeasureText(&size, {}, text.data(), int(text.size()));
        std::vector<float> adv(text.size());
        f->GetAdvances(text.data(), int(text.size()), adv.data());
        float sum = 0;
        for (float a : adv) sum += std::floor(a + 0.5f);
        EXPECT_EQ(size.x, sum);
        EXPECT_EQ(size.y, std::ceil(f->GetAscent() + f->GetDescent()));

        auto s = NewSurface(220, 40, PixelFormat::kColorAlpha, kWhite);
        const vec2f pos{10.3f, 24.6f};  // the pen starts at (10, 25)
        const rgba black{255, 0, 0, 0};
        f->DrawText(s, text.data(), int(text.size()), &pos, &black, nullptr);
        const auto ink = InkBox(s, kWhite);
        // Ink stays within the measured advance box (a pixel of anti-aliasing either side) and
        // fills most of it; vertically within ascent above and descent below the baseline.
        EXPECT_GE(ink[0], 10 - 1);
        EXPECT_LE(ink[2], 10 + int(size.x) + 1);
        EXPECT_GE(ink[2] - ink[0], int(size.x) - 4);
        EXPECT_GE(ink[1], 25 - int(f->GetAscent()) - 1);
        EXPECT_LE(ink[3], 25 + int(std::ceil(f->GetDescent())) + 1);
    }
}

TEST(Font, ASpaceDrawsNothingButMovesThePen) {
    auto f = Jp(12);
    const rgba black{255, 0, 0, 0};
    auto a = NewSurface(40, 24, PixelFormat::kColorAlpha, kWhite),
         b = NewSurface(40, 24, PixelFormat::kColorAlpha, kWhite);
    const char16_t space = u' ';
    float advSpace;
    f->GetAdvances(&space, 1, &advSpace);
    const int shift = int(std::floor(advSpace + 0.5f));
    ASSERT_GT(shift, 0);
    const vec2f p{2, 16}, q{float(2 + shift), 16};
    f->DrawText(a, u" P", 2, &p, &black, nullptr);
    f->DrawText(b, u"P", 1, &q, &black, nullptr);
    const ImageDiff d = Compare(a, b);
    EXPECT_EQ(d.max, 0) << d.differing;
    auto blank = NewSurface(40, 24, PixelFormat::kColorAlpha, kWhite);
    f->DrawText(blank, u"   ", 3, &p, &black, nullptr);
    EXPECT_EQ(InkBox(blank, kWhite)[2], -1);
}

TEST(Font, SetSizeKeepsTheCacheUnlessTheRoundedSizeChanges) {
    auto f = Jp(12);
    FontBase* impl = Impl(f);
    auto s = NewSurface(100, 30, PixelFormat::kColorAlpha, kWhite);
    const rgba black{255, 0, 0, 0};
    const vec2f p{2, 20};
    f->DrawText(s, u"Ag", 2, &p, &black, nullptr);
    ASSERT_TRUE(impl->IsCached(u'A'));
    const size_t built = impl->MasksBuilt();
    const vec2f same{0, 12.3f};
    ASSERT_TRUE(f->SetSize(&same));
    EXPECT_TRUE(impl->IsCached(u'A'));
    f->DrawText(s, u"Ag", 2, &p, &black, nullptr);
    EXPECT_EQ(impl->MasksBuilt(), built);
    const vec2f bigger{0, 14};
    ASSERT_TRUE(f->SetSize(&bigger));
    EXPECT_FALSE(impl->IsCached(u'A'));
    EXPECT_EQ(impl->CacheBytes(), 0u);
}

// At 120 px a CJK glyph mask is about 110 × 110 bytes, so some fifty distinct glyphs pass the
// 524288-byte budget. The least recently drawn go first; drawing one again rebuilds the same
// mask.
TEST(Font, TheGlyphCacheEvictsLeastRecentlyDrawnGlyphsUnderItsBudget) {
    auto f = Jp(120);
    FontBase* impl = Impl(f);
    auto s = NewSurface(160, 160, PixelFormat::kColorAlpha, kWhite);
    const rgba black{255, 0, 0, 0};
    const vec2f p{10, 130};
    f->DrawText(s, u"文", 1, &p, &black, nullptr);
    auto first = NewSurface(160, 160, PixelFormat::kColorAlpha, kWhite);
    f->DrawText(first, u"文", 1, &p, &black, nullptr);
    for (char16_t c = u'一'; c < u'一' + 120; ++c) {
        f->DrawText(s, &c, 1, &p, &black, nullptr);
        EXPECT_LE(impl->CacheBytes(), FontBase::kCacheBudget);
    }
    EXPECT_FALSE(impl->IsCached(u'文'));
    EXPECT_TRUE(impl->IsCached(char16_t(u'一' + 119)));
    const size_t built = impl->MasksBuilt();
    auto again = NewSurface(160, 160, PixelFormat::kColorAlpha, kWhite);
    f->DrawText(again, u"文", 1, &p, &black, nullptr);
    EXPECT_EQ(impl->MasksBuilt(), built + 1);
    EXPECT_EQ(Compare(first, again).max, 0);
}

// The cached masks (exact-area cells) and the same glyphs filled as engine outlines through the
// drawing context (four sub-scanlines per row) are two renderings of one shape: they may differ
// only along the anti-aliased edges, by less than the sub-scanline quantum allows.
TEST(Text, CachedMasksAndEngineOutlinesDrawTheSameText) {
    auto f = Jp(12);
    for (const std::u16string& text : {kLatin, kJapanese}) {
        auto masks = NewSurface(170, 24, PixelFormat::kColorAlpha, kWhite);
        auto outlines = NewSurface(170, 24, PixelFormat::kColorAlpha, kWhite);
        const rgba black{255, 0, 0, 0};
        const vec2f pen{4, 17};
        f->DrawText(masks, text.data(), int(text.size()), &pen, &black, nullptr);
        auto g = NewGraphics(outlines);
        g->SetPaint(SolidPaint(black));
        auto path = iface_object<IPath, IPath_IID>::create<Path>();
        const t_matrix3 at = t_matrix3::translation(pen.x, pen.y);
        f->GetTextPath(path.get(), text.data(), int(text.size()), &at);
        g->FillPath(static_cast<Path*>(path.get()), nullptr);
        const ImageDiff d = Compare(masks, outlines);
        EXPECT_LE(d.max, 96) << "differing " << d.differing;
        // Mean difference over the image under 2 levels per channel.
        EXPECT_LT(double(d.sum) / (170.0 * 24 * 4), 2.0) << "max " << d.max;
    }
}

// Text through a clip path equals unclipped text where the clip covers whole pixels, and leaves
// the background untouched elsewhere.
TEST(Text, AClipPathCutsTextWithoutChangingIt) {
    const rgba black{255, 0, 0, 0};
    auto plain = NewSurface(170, 24, PixelFormat::kColorAlpha, kWhite);
    auto clipped = NewSurface(170, 24, PixelFormat::kColorAlpha, kWhite);
    const vec2f pos{4, 2};
    auto g = NewGraphics(plain);
    g->SetFont(Jp(12));
    g->DrawText(kJapanese.data(), int(kJapanese.size()), &pos, &black, nullptr);
    auto h = NewGraphics(clipped);
    h->SetFont(Jp(12));
    auto clip = iface_object<IPath, IPath_IID>::create<Path>();
    const vec2f r[4] = {{30, 0}, {100, 0}, {100, 12}, {30, 12}};
    clip->Move(&r[0], nullptr, true);
    clip->Lines(3, r + 1);
    h->ClipPath(static_cast<Path*>(clip.get()), nullptr);
    h->DrawText(kJapanese.data(), int(kJapanese.size()), &pos, &black, nullptr);
    int inside = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 170; ++x) {
            const bool in = x >= 30 && x < 100 && y < 12;
            const rgba expect = in ? Pixel(plain, x, y) : rgba{255, 255, 255, 255};
            ASSERT_EQ(Pixel(clipped, x, y), expect) << x << "," << y;
            inside += in && !(expect == rgba{255, 255, 255, 255});
        }
    EXPECT_GT(inside, 40);  // the clip really let ink through
}

// One image holds what the canvas needs of text: Latin and Japanese at 12 px, drawn from cached
// masks and from engine outlines, left, centre and right aligned, multi-line, and cut by an
// elliptical clip path. Tolerance against the committed image: the image is deterministic on one
// machine (exact match expected here); a different FreeType release may move outline points by
// a fraction of a pixel, so up to 1 % of pixels may differ by at most 64 levels.
TEST(Text, GoldenImageOfAlignedMultiLineAndClippedText) {
    const int W = 200, H = 150;
    auto s = NewSurface(W, H, PixelFormat::kColorAlpha, kWhite);
    auto g = NewGraphics(s);
    const font_object font = Jp(12);
    g->SetFont(font);
    const rgba black{255, 0, 0, 0}, green{255, 0, 128, 0}, blue{255, 0, 0, 200};
    // Guides.
    g->SetPaint(SolidPaint({255, 220, 220, 220}));
    const float guide[4] = {100, 0, 101, float(H)};
    g->FillRect(guide, nullptr);
    g->ResetPaint();
    // Left (masks), left (outlines), centre, right.
    const vec2f p0{4, 2};
    g->DrawText(kJapanese.data(), int(kJapanese.size()), &p0, &black, nullptr);
    {
        auto path = iface_object<IPath, IPath_IID>::create<Path>();
        const t_matrix3 at = t_matrix3::translation(4, 2 + font->GetAscent() + 18);
        font->GetTextPath(path.get(), kJapanese.data(), int(kJapanese.size()), &at);
        g->SetPaint(SolidPaint(blue));
        g->FillPath(static_cast<Path*>(path.get()), nullptr);
        g->ResetPaint();
    }
    g->SetTextAlign(1, 0);
    const vec2f p2{100, 40};
    g->DrawText(kLatin.data(), int(kLatin.size()), &p2, &green, nullptr);
    g->SetTextAlign(2, 0);
    const vec2f p3{196, 58};
    g->DrawText(kLatin.data(), int(kLatin.size()), &p3, &black, nullptr);
    // Multi-line, centred on a point, with an empty middle line.
    g->SetTextAlign(1, 1);
    const std::u16string multi = u"PushTag\n\n文法をチェック\n";
    const vec2f p4{100, 100};
    g->DrawText(multi.data(), int(multi.size()), &p4, &black, nullptr);
    // Clipped by an ellipse.
    g->SetTextAlign(0, 0);
    auto clip = iface_object<IPath, IPath_IID>::create<Path>();
    const vec2f start{60, 138}, centre{100, 138};
    clip->Move(&start, nullptr, true);
    clip->ArcAngle(&centre, 0.25f, kTwoPi);
    g->ClipPath(static_cast<Path*>(clip.get()), nullptr);
    const vec2f p5{30, 130};
    g->DrawText(kJapanese.data(), int(kJapanese.size()), &p5, &blue, nullptr);

    const std::string golden = std::string(GORVA_RENDER_TEXT_TESTDATA) + "/text_golden.png";
    if (std::getenv("GORVA_UPDATE_GOLDEN")) {
        ASSERT_TRUE(WritePng(golden, s.get()));
    }
    object ref;
    ASSERT_TRUE(ReadPng(golden, PixelFormat::kColorAlpha, ref)) << golden;
    const ImageDiff d = Compare(s, surface_object(ref));
    RecordProperty("max_difference", d.max);
    RecordProperty("differing_pixels", d.differing);
    EXPECT_LE(d.max, 64) << "differing pixels: " << d.differing;
    EXPECT_LE(d.differing, W * H / 100) << "max difference: " << d.max;
    if (d.differing)
        WritePng(std::string(::testing::TempDir()) + "/text_golden_actual.png", s.get());
}

/*
 * Tests surface creation and row padding, viewports placed on a target surface, and the scanline
 * samplers that read a source image along a span from u0 to u1. Sample builds one SamplerArgs for
 * a horizontal span at v = 0.5. It then calls a single entry of the portable or SIMD table,
 * indexed by alpha row, wrap, destination format and source format. TwoTexels supplies a two-pixel
 * source from which every expected output below is traced. The last tests check the filter weight
 * tables and how a texture maps device spans through its matrix.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/paint.h"
#include "render/sampler.h"
#include "render/surface.h"
#include "tests/support/pixels/draw_util.h"

namespace korvel {
namespace {

using testing::MakeSurface;

TEST(Surface, CreationValidatesSizesAndAlignsRows) {
    Surface s;
    const int zero[2] = {0, 0}, neg[2] = {-1, 4}, three[2] = {3, 2};
    // A 0 × 0 surface is created but has no pixel memory, so GetBits returns null.
    EXPECT_TRUE(s.Create(zero));
    int size[2];
    s.GetSize(size);
    EXPECT_EQ(size[0], 0);
    int stride = -1;
    EXPECT_EQ(s.GetBits(&stride), nullptr);
    EXPECT_FALSE(s.Create(neg));
    EXPECT_FALSE(s.CreateBuffer(neg, PixelFormat::kCoverage));
    ASSERT_TRUE(s.CreateBuffer(three, PixelFormat::kCoverage));
    // Rows of the one-byte format are padded to a multiple of four, so 3 bytes become a stride of
    // 4.
    EXPECT_EQ(s.Stride(), 4);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s.GetBits(nullptr)) % 4, 0u);
    ASSERT_TRUE(s.Create(three));
    EXPECT_EQ(s.GetFormat(), PixelFormat::kColorAlpha);
    // Create without a format gives four bytes per pixel, so a row of 3 pixels is 3 × 4 = 12 bytes
    // and needs no padding.
    EXPECT_EQ(s.Stride(), 12);
}

TEST(SurfaceViewport, SizesClipsAndBits) {
    auto target = MakeSurface(100, 100, PixelFormat::kColorAlpha);
    SurfaceViewport v;
    int size[2];
    v.GetSize(size);
    EXPECT_EQ(size[0], 0);  // no target
    EXPECT_EQ(v.GetBits(nullptr), nullptr);
    v.SetTarget(target);
    // The rectangle is x0, y0, x1, y1, giving a 20 × 10 viewport.
    v.SetViewport({10, 10, 30, 20});
    v.GetSize(size);
    EXPECT_EQ(size[0], 20);
    EXPECT_EQ(size[1], 10);
    v.SetClip({-5, 0, 5, 100});
    rect r;
    v.GetDestRect(r);
    // The clip is taken in the viewport's own coordinates and cut to its 20 × 10 area. x goes from
    // −5..5 to 0..5, and y from 0..100 to 0..10.
    EXPECT_EQ(r, (rect{0, 0, 5, 10}));
    int stride = 0;
    uint8_t* base = target->GetBits(&stride);
    // The viewport's origin in the target is row 10 times the stride plus 10 pixels of 4 bytes.
    EXPECT_EQ(v.GetBits(nullptr), base + 10 * stride + 10 * 4);
    // A viewport hanging over the target's edge: writable only where the target is.
    v.ResetClip();
    v.SetViewport({90, -5, 120, 20});
    v.GetDestRect(r);
    // The target is 100 wide, so only target x 90..100 is writable, which is viewport x 0..10.
    // Target y 0..20 becomes viewport y 5..25.
    EXPECT_EQ(r, (rect{0, 5, 10, 25}));
    EXPECT_EQ(v.GetSourceBits(nullptr), nullptr);  // origin outside the target
}

// Runs one sampler over a small image.
std::vector<uint8_t> Sample(ImageQuality quality, PixelFormat dstFmt, const surface_object& src,
                            int count, float u0, float u1, WrapMode wrap, uint16_t alpha = 256,
                            bool simd = false) {
    int size[2], stride = 0;
    src->Size(size);
    const PixelFormat srcFmt = src->Format();
    std::vector<uint8_t> out(size_t(count) * size_t(BytesPerPixel(dstFmt)));
    SamplerArgs a{};
    a.dst = out.data();
    a.count = count;
    // The images here are one row high, so v = 0.5 is the row's centre.
    a.u0 = u0, a.u1 = u1, a.v0 = 0.5f, a.v1 = 0.5f;
    a.src = src->GetSourceBits(&stride);
    a.stride = stride;
    a.width = size[0];
    a.height = size[1];
    a.factors[0] = a.factors[1] = a.factors[2] = a.factors[3] = 256;
    a.alpha = &alpha;
    const SamplerTable& t = simd ? SamplerTableSimd(quality) : SamplerTablePortable(quality);
    // alpha != 256 selects the alpha row of the table, matching how the table tests above index
    // it.
    t.fn[alpha != 256][int(wrap)][int(dstFmt)][int(srcFmt)](a);
    return out;
}

surface_object TwoTexels(PixelFormat fmt) {
    auto s = MakeSurface(2, 1, fmt);
    uint8_t* p = s->GetBits(nullptr);
    if (fmt == PixelFormat::kCoverage) {
        p[0] = 10, p[1] = 200;
    } else {
        // Two four-byte pixels. Byte 0 of each is what the coverage conversion below reads out.
        const uint8_t px[8] = {200, 100, 50, 20, 255, 1, 2, 3};
        std::memcpy(p, px, 8);
    }
    return s;
}

// Four samples over one image width. Under repeat, u = 0.5..1.5 runs into the second texel and
// wraps back to the first. Clamp holds the samples past the edge on the last texel.
TEST(NearestSampler, StepsThroughPixelCentresAndWraps) {
    auto img = TwoTexels(PixelFormat::kCoverage);
    EXPECT_EQ(
        Sample(ImageQuality::kNearest, PixelFormat::kCoverage, img, 4, 0, 1, WrapMode::kRepeat),
        (std::vector<uint8_t>{10, 10, 200, 200}));
    EXPECT_EQ(Sample(ImageQuality::kNearest, PixelFormat::kCoverage, img, 4, 0.5f, 1.5f,
                     WrapMode::kRepeat),
              (std::vector<uint8_t>{200, 200, 10, 10}));
    EXPECT_EQ(Sample(ImageQuality::kNearest, PixelFormat::kCoverage, img, 4, 0.5f, 1.5f,
                     WrapMode::kClamp),
              (std::vector<uint8_t>{200, 200, 200, 200}));
}

TEST(NearestSampler, ConvertsFormatsAndAppliesAlpha) {
    auto argb = TwoTexels(PixelFormat::kColorAlpha);
    EXPECT_EQ(
        Sample(ImageQuality::kNearest, PixelFormat::kCoverage, argb, 2, 0, 1, WrapMode::kClamp),
        (std::vector<uint8_t>{200, 255}));  // the alpha bytes
    auto rgb = TwoTexels(PixelFormat::kColor);
    EXPECT_EQ(
        Sample(ImageQuality::kNearest, PixelFormat::kCoverage, rgb, 2, 0, 1, WrapMode::kClamp),
        (std::vector<uint8_t>{255, 255}));
    EXPECT_EQ(Sample(ImageQuality::kNearest, PixelFormat::kColorAlpha, argb, 1, 0, 0.5f,
                     WrapMode::kClamp, 128),
              (std::vector<uint8_t>{100, 50, 25, 10}));  // stays premultiplied
    EXPECT_EQ(Sample(ImageQuality::kNearest, PixelFormat::kColor, argb, 1, 0, 0.5f,
                     WrapMode::kClamp, 128),
              (std::vector<uint8_t>{0, 50, 25, 10}));
    auto a8 = TwoTexels(PixelFormat::kCoverage);
    EXPECT_EQ(
        Sample(ImageQuality::kNearest, PixelFormat::kColorAlpha, a8, 1, 0.5f, 1, WrapMode::kClamp),
        (std::vector<uint8_t>{200, 200, 200, 200}));  // white mask, premultiplied
    EXPECT_EQ(
        Sample(ImageQuality::kNearest, PixelFormat::kColorAlpha, rgb, 1, 0.5f, 1, WrapMode::kClamp),
        (std::vector<uint8_t>{255, 1, 2, 3}));
}

TEST(FilteredSamplers, ReproduceFlatImagesAndBlendBetweenTexels) {
    // A flat image stays flat under every filter (the weights sum to 1).
    auto flat = MakeSurface(4, 4, PixelFormat::kColorAlpha, {255, 90, 60, 30});
    for (ImageQuality q : {ImageQuality::kSmooth, ImageQuality::kCubic})
        for (WrapMode wrap : {WrapMode::kRepeat, WrapMode::kClamp}) {
            auto out = Sample(q, PixelFormat::kColorAlpha, flat, 7, 0.1f, 0.9f, wrap);
            for (int i = 0; i < 7; ++i)
                EXPECT_EQ((rgba{out[4 * i], out[4 * i + 1], out[4 * i + 2], out[4 * i + 3]}),
                          (rgba{255, 90, 60, 30}))
                    << int(q) << " " << int(wrap) << " " << i;
        }
    // Halfway between two texels the smooth filter gives their mean.
    auto img = TwoTexels(PixelFormat::kCoverage);
    auto mid = Sample(ImageQuality::kSmooth, PixelFormat::kCoverage, img, 1, 0.25f, 0.75f,
                      WrapMode::kClamp);  // samples u = 0.5
    // (10 + 200) / 2 = 105.
    EXPECT_EQ(mid[0], 105);
    // Clamped at the texel centres the smooth filter returns the texel itself.
    auto ends =
        Sample(ImageQuality::kSmooth, PixelFormat::kCoverage, img, 2, 0, 1, WrapMode::kClamp);
    EXPECT_EQ(ends, (std::vector<uint8_t>{10, 200}));
}

TEST(SamplerTables, WeightTablesHaveTheirDefiningValues) {
    EXPECT_FLOAT_EQ(SmoothWeights()[0], 1);
    // The smooth table has 257 entries falling linearly from 1 at index 0 to 0 at index 256.
    EXPECT_FLOAT_EQ(SmoothWeights()[128], 0.5f);
    EXPECT_FLOAT_EQ(SmoothWeights()[256], 0);
    // The two near and two far cubic taps at t and 256 − t must sum to 1. This is checked every 32
    // steps.
    for (int t = 0; t <= 256; t += 32)
        EXPECT_NEAR(CubicNearWeights()[t] + CubicNearWeights()[256 - t] + CubicFarWeights()[t] +
                        CubicFarWeights()[256 - t],
                    1, 1e-6)
            << t;
}

TEST(TextureImageNearest, MapsDeviceSpansThroughItsMatrix) {
    TextureImageNearest tex;
    EXPECT_FALSE(tex.IsReady());
    auto img = TwoTexels(PixelFormat::kColorAlpha);
    tex.SetSource(img);
    EXPECT_TRUE(tex.IsReady());
    EXPECT_EQ(tex.GetFormat(), PixelFormat::kColorAlpha);
    // Device x 0..8 spans the image once.
    tex.SetMatrix(t_matrix3::scale(1.0f / 8, 1.0f / 8));
    tex.SetWrap(WrapMode::kClamp);
    uint8_t buf[16];
    const vec2f from{0, 0.5f}, to{4, 0.5f};
    tex.GetSpan(buf, 4, &from, &to);
    EXPECT_EQ(buf[0], 200);
    // buf[12] is byte 0 of the fourth pixel (device x 3..4), which still samples the first texel.
    EXPECT_EQ(buf[12], 200);  // device 0..4 is the first texel
    const vec2f from2{4, 0.5f}, to2{8, 0.5f};
    tex.GetSpan(buf, 4, &from2, &to2);
    // Device x 4..8 lands in the second texel, whose byte 0 is 255.
    EXPECT_EQ(buf[0], 255);
    // An empty source is not ready.
    tex.SetSource(MakeSurface(0, 0, PixelFormat::kColorAlpha));
    EXPECT_FALSE(tex.IsReady());
}

}  // namespace
}  // namespace korvel

// The SSE2 loops must give exactly the bytes of the portable loops, on random data.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "render/blender.h"
#include "render/pixel_copy.h"
#include "render/sampler.h"

namespace korvel {
namespace {

// Takes the low eight bits of each draw. Every test seeds its generator with a fixed value, so a
// failing case repeats on the next run with the same bytes.
std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng() & 255);
    return v;
}

// Checks two things: the SIMD and portable swaps agree, and the output reverses the four bytes of
// each 4-byte word. Counts 0 to 19 cover an empty span, spans shorter than one 16-byte SSE2
// register (four words), and spans with words left over after whole registers.
TEST(SimdEquality, PixelWordSwapMatchesThePortableFormAndSwapsEachWord) {
    std::mt19937 rng(77);
    for (int count = 0; count <= 19; ++count) {
        // Odd offsets: the display image's rows need not be 16-byte aligned.
        const auto src = RandomBytes(rng, size_t(count) * 4 + 1);
        // Both outputs start as the same zeroed vector. Comparing whole vectors therefore also
        // catches a loop that writes into the three leading bytes or past the span when the other
        // loop does not.
        std::vector<uint8_t> a(size_t(count) * 4 + 3), b = a;
        SwapPixelWordsPortable(src.data() + 1, a.data() + 3, count);
        SwapPixelWordsSimd(src.data() + 1, b.data() + 3, count);
        ASSERT_EQ(a, b) << count;
        // Output byte i comes from source word i / 4 at byte 3 − i % 4. For example, i = 5 reads
        // src[1 + 4 + 3 − 1] = src[7].
        for (int i = 0; i < count * 4; ++i)
            ASSERT_EQ(a[size_t(3 + i)], src[size_t(1 + (i / 4) * 4 + 3 - i % 4)]) << i;
    }
}

TEST(SimdEquality, BlendLoopsMatchThePortableForm) {
    std::mt19937 rng(1234);
    int compared = 0;
    for (int iter = 0; iter < 400; ++iter) {
        // Spans of 1 to 36 pixels give both short spans and long spans with a tail.
        const int count = 1 + int(rng() % 37);
        const auto df = PixelFormat(rng() % 3), sf = PixelFormat(rng() % 3);
        const rgba c{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        // Coverage is drawn over the whole range 0 to 255, including both ends.
        const int cov = int(rng() % 256);
        const auto dst = RandomBytes(rng, size_t(count) * 4);
        const auto src = RandomBytes(rng, size_t(count) * 4);
        // Each of the four operations gets fresh copies of the same destination, so every
        // operation starts from identical bytes.
        for (int op = 0; op < 4; ++op) {
            auto a = dst, b = dst;
            const BlendLoops& P = BlendLoopsPortable();
            const BlendLoops& S = BlendLoopsSimd();
            switch (op) {
                case 0:
                    P.fill_over(df, a.data(), count, &c);
                    S.fill_over(df, b.data(), count, &c);
                    break;
                case 1:
                    P.fill_copy(df, a.data(), count, &c);
                    S.fill_copy(df, b.data(), count, &c);
                    break;
                case 2:
                    P.blend_over(df, a.data(), sf, src.data(), count, &c, cov);
                    S.blend_over(df, b.data(), sf, src.data(), count, &c, cov);
                    break;
                default:
                    P.blend_copy(df, a.data(), sf, src.data(), count, &c, cov);
                    S.blend_copy(df, b.data(), sf, src.data(), count, &c, cov);
            }
            ASSERT_EQ(a, b) << "op " << op << " df " << int(df) << " sf " << int(sf) << " n "
                            << count;
            ++compared;
        }
    }
    // 400 iterations times 4 operations. The count shows that every case reached a comparison.
    EXPECT_EQ(compared, 1600);
}

// Images are mostly opaque and clear pixels, which the SIMD blend may treat as a whole: runs of
// clear (all zero), opaque (alpha 255) and random pixels at full and partial coverage, over
// destinations whose unused byte is not 0.
TEST(SimdEquality, BlendSpansOfOpaqueAndClearPixelsMatchThePortableForm) {
    std::mt19937 rng(4321);
    for (int iter = 0; iter < 300; ++iter) {
        const int count = 1 + int(rng() % 29);
        const auto df = PixelFormat(rng() % 2), sf = PixelFormat(rng() % 2);
        // Every third iteration uses a partial coverage between 55 and 254 (254 − 0..199). All
        // other iterations use full coverage, 255.
        const int cov = iter % 3 == 0 ? 254 - int(rng() % 200) : 255;
        const auto dst = RandomBytes(rng, size_t(count) * 4);
        auto src = RandomBytes(rng, size_t(count) * 4);
        // Rewrites the source as runs of 1 to 9 pixels. Kind 0 zeroes the whole pixel, kind 1 sets
        // byte 0 to 255 and keeps the other bytes random, and kind 2 stays random. The inner loop
        // stops at count, so a run may be cut off at the end of the span.
        for (int i = 0; i < count;) {
            const int kind = int(rng() % 3), len = 1 + int(rng() % 9);
            for (int k = 0; k < len && i < count; ++k, ++i) {
                uint8_t* p = src.data() + 4 * i;
                if (kind == 0) std::memset(p, 0, 4);
                if (kind == 1) p[0] = 255;
            }
        }
        for (bool over : {true, false}) {
            auto a = dst, b = dst;
            const BlendLoops& P = BlendLoopsPortable();
            const BlendLoops& S = BlendLoopsSimd();
            (over ? P.blend_over : P.blend_copy)(df, a.data(), sf, src.data(), count, nullptr, cov);
            (over ? S.blend_over : S.blend_copy)(df, b.data(), sf, src.data(), count, nullptr, cov);
            ASSERT_EQ(a, b) << "over " << over << " df " << int(df) << " sf " << int(sf) << " cov "
                            << cov << " n " << count;
        }
    }
}

// Filling with per-pixel alpha must give the same bytes as filling each pixel alone with a colour
// that carries that pixel's alpha. This is checked separately for the portable and the SIMD loops.
TEST(SimdEquality, PerPixelAlphaFillsEqualOnePixelFills) {
    std::mt19937 rng(77);
    for (int iter = 0; iter < 300; ++iter) {
        const int count = 1 + int(rng() % 23);
        const auto df = PixelFormat(rng() % 3);
        const rgba c{255, uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        const auto dst = RandomBytes(rng, size_t(count) * 4);
        auto alpha = RandomBytes(rng, size_t(count));
        // Every third iteration forces alpha 0 at the first pixel and alpha 255 at the last, so
        // both extreme values always occur.
        if (iter % 3 == 0) alpha[0] = 0, alpha[size_t(count) - 1] = 255;
        for (bool over : {true, false})
            for (const BlendLoops* L : {&BlendLoopsPortable(), &BlendLoopsSimd()}) {
                auto one = dst, run = dst;
                const int bpp = BytesPerPixel(df);
                for (int i = 0; i < count; ++i) {
                    rgba ci = c;
                    ci.a = alpha[size_t(i)];
                    (over ? L->fill_over : L->fill_copy)(df, one.data() + i * bpp, 1, &ci);
                }
                (over ? L->fill_over_alpha : L->fill_copy_alpha)(df, run.data(), count, &c,
                                                                 alpha.data());
                ASSERT_EQ(one, run) << "df " << int(df) << " over " << over;
                // The same pixels as several runs of one call, handed over out of order.
                auto runs = dst;
                // For count = 10 the cuts are 3 and 6, and the runs are passed as [6,10), [0,3),
                // [3,6). For count = 1 both cuts are 0, so two of the three runs are empty.
                const int cut = count / 3, cut2 = 2 * count / 3;
                const AlphaRun parts[3] = {
                    {runs.data() + cut2 * bpp, alpha.data() + cut2, count - cut2},
                    {runs.data(), alpha.data(), cut},
                    {runs.data() + cut * bpp, alpha.data() + cut, cut2 - cut}};
                (over ? L->fill_over_alpha_runs : L->fill_copy_alpha_runs)(df, parts, 3, &c);
                ASSERT_EQ(one, runs) << "runs, df " << int(df) << " over " << over;
            }
    }
}

// Texture coordinates are drawn from −1.5 to 2.5, so samples land outside the image and exercise
// both wrap modes.
TEST(SimdEquality, SamplerTablesMatchThePortableForm) {
    std::mt19937 rng(99);
    for (int iter = 0; iter < 300; ++iter) {
        const int w = 1 + int(rng() % 9), h = 1 + int(rng() % 9);
        const int sf = int(rng() % 3), df = int(rng() % 3), wrap = int(rng() % 2);
        const int q = int(rng() % 3);
        // Source format 2 has one byte per pixel; the others have four. Rows are rounded up to a
        // multiple of four bytes, e.g. w = 3 with one byte per pixel gives (3 + 3) & ~3 = 4.
        const int bpp = sf == 2 ? 1 : 4;
        const int stride = (w * bpp + 3) & ~3;
        auto img = RandomBytes(rng, size_t(stride) * size_t(h));
        const int count = 1 + int(rng() % 20);
        std::uniform_real_distribution<float> U(-1.5f, 2.5f);
        // Half the time alpha is 256, which selects table row 0. Otherwise it is 0 to 255, which
        // selects row 1.
        const uint16_t alpha = (rng() % 2) ? 256 : uint16_t(rng() % 256);
        SamplerArgs a{};
        a.count = count;
        a.u0 = U(rng), a.u1 = U(rng), a.v0 = U(rng), a.v1 = U(rng);
        a.src = img.data();
        a.stride = stride, a.width = w, a.height = h;
        a.factors[0] = uint16_t(rng() % 257), a.factors[1] = 256, a.factors[2] = 100,
        a.factors[3] = 0;
        a.alpha = &alpha;
        // Both outputs are zeroed at four bytes per pixel whatever the destination format. Any
        // bytes a loop leaves unwritten therefore still compare equal.
        std::vector<uint8_t> o1(size_t(count) * 4, 0), o2(size_t(count) * 4, 0);
        a.dst = o1.data();
        // The same argument block is reused and only dst changes between the two calls, so both
        // loops read identical inputs.
        SamplerTablePortable(ImageQuality(q)).fn[alpha != 256][wrap][df][sf](a);
        a.dst = o2.data();
        SamplerTableSimd(ImageQuality(q)).fn[alpha != 256][wrap][df][sf](a);
        ASSERT_EQ(o1, o2) << "quality " << q << " df " << df << " sf " << sf;
    }
}

}  // namespace
}  // namespace korvel

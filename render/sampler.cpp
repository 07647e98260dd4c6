/*
 * Samples a textured span. SampleSpan picks one of 36 functions from a table chosen by image
 * quality and by whether SIMD is used, and that function writes count output pixels. A Stepper
 * spreads 16.16 fixed (u, v) from (u0, v0) to (u1, v1) in equal steps, and wrap_coord folds or
 * clamps each value into [0, 1). nearest then reads one texel, while filtered blends 2×2 or 4×4
 * texels using the weight tables. put converts the result to the destination layout and scales it
 * by the optional alpha; all tables are built once, on first use.
 */
#include "render/sampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "render/cpu.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define KORVEL_HAVE_SSE2 1
#endif

namespace korvel {

// Cosine weights indexed by an 8-bit fraction: sw[f] + sw[256 − f] is 1 for every f, since cos(π −
// x) = −cos x. w[128] and w[256] are set exactly, so the midpoint splits 0.5/0.5 and a zero
// fraction puts all weight on one texel.
const float* SmoothWeights() {
    static const auto* t = [] {
        static float w[257];
        for (int i = 0; i <= 256; ++i) w[i] = float((1 + std::cos(M_PI * i / 256.0)) / 2);
        w[128] = 0.5f;
        w[256] = 0.0f;
        return w;
    }();
    return t;
}

// Near branch x³ − 2x² + 1 of a cubic kernel, for tap distance d in [0, 1]. With the far branch
// below at e = 1 + d, the four taps at distances 1+f, f, 1−f and 2−f get weights that add up to 1.
// At f = 0 these are 0, 1, 0, 0, so an exact texel hit returns that texel.
const float* CubicNearWeights() {
    static const auto* t = [] {
        static float w[257];
        for (int i = 0; i <= 256; ++i) {
            const double d = i / 256.0;
            w[i] = float(d * d * d - 2 * d * d + 1);
        }
        return w;
    }();
    return t;
}

// Far branch −e³ + 5e² − 8e + 4 for e in [1, 2]; index 256 is distance 2, where the weight falls
// to 0.
const float* CubicFarWeights() {
    static const auto* t = [] {
        static float w[257];
        for (int i = 0; i <= 256; ++i) {
            const double e = 1 + i / 256.0;
            w[i] = float(-e * e * e + 5 * e * e - 8 * e + 4);
        }
        return w;
    }();
    return t;
}

namespace {

// ---- four-lane arithmetic: one portable and one SSE2 implementation --------------------

struct P4 {
    float v[4];
};
// Lanes hold the pixel's bytes in order; a 1-byte pixel fills lane 0 and zeros the rest. to_bytes
// maps 0..1 back to 0..255 with clamping and rounding, which the cubic path needs because its
// negative weights can overshoot.
struct PortableOps {
    using V = P4;
    static V zero() { return {{0, 0, 0, 0}}; }
    static V load(const uint8_t* p, int bpp) {
        if (bpp == 1) return {{float(p[0]), 0, 0, 0}};
        return {{float(p[0]), float(p[1]), float(p[2]), float(p[3])}};
    }
    static V madd(V acc, V x, float w) {  // acc + x·w
        for (int i = 0; i < 4; ++i) acc.v[i] = acc.v[i] + x.v[i] * w;
        return acc;
    }
    static V scale(V x, float k) {
        for (int i = 0; i < 4; ++i) x.v[i] = x.v[i] * k;
        return x;
    }
    static void to_bytes(V x, uint8_t out[4]) {
        for (int i = 0; i < 4; ++i) {
            const float f = std::min(std::max(x.v[i] * 255.0f, 0.0f), 255.0f) + 0.5f;
            out[i] = uint8_t(int(f));
        }
    }
};

#if KORVEL_HAVE_SSE2
struct SseOps {
    using V = __m128;
    static V zero() { return _mm_setzero_ps(); }
    static V load(const uint8_t* p, int bpp) {
        if (bpp == 1) return _mm_setr_ps(float(p[0]), 0, 0, 0);
        int32_t w;
        std::memcpy(&w, p, 4);
        const __m128i z = _mm_setzero_si128();
        // Zero-extends the four bytes to 32-bit lanes before converting, matching
        // PortableOps::load.
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(w), z), z));
    }
    static V madd(V acc, V x, float w) { return _mm_add_ps(acc, _mm_mul_ps(x, _mm_set1_ps(w))); }
    static V scale(V x, float k) { return _mm_mul_ps(x, _mm_set1_ps(k)); }
    static void to_bytes(V x, uint8_t out[4]) {
        V f = _mm_mul_ps(x, _mm_set1_ps(255.0f));
        f = _mm_min_ps(_mm_max_ps(f, _mm_setzero_ps()), _mm_set1_ps(255.0f));
        f = _mm_add_ps(f, _mm_set1_ps(0.5f));
        // Adding 0.5 and then truncating rounds as the portable form does; the two packs saturate
        // to 16 and then 8 bits.
        const __m128i i = _mm_cvttps_epi32(f);
        const __m128i b = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
        const int32_t w = _mm_cvtsi128_si32(b);
        std::memcpy(out, &w, 4);
    }
};
#endif

// ---- shared pieces ---------------------------------------------------------------------

inline int64_t to_fixed(float f) {
    // NaN maps to 0; the clamp keeps c·65536 within ±2³¹, giving a 16.16 fixed value.
    if (!(f == f)) return 0;
    const float c = std::clamp(f, -32768.0f, 32768.0f);  // far beyond any useful repeat count
    return int64_t(c * 65536.0f);
}

template <int Wrap>
inline int64_t wrap_coord(int64_t c) {
    // Repeat keeps only the fraction, and the mask acts as floor modulo for negatives too: −0.25
    // (−16384) becomes 49152, which is 0.75. Clamp pins the value to [0, 65535], so a coordinate
    // never reaches 1.0.
    if (Wrap == 0) return c & 0xFFFF;
    return std::clamp<int64_t>(c, 0, 65535);
}

template <int Wrap>
inline int wrap_index(int i, int n) {
    // C++ % keeps the sign of i, so −1 % 4 is −1, which is then lifted to 3.
    if (Wrap == 0) {
        i %= n;
        return i < 0 ? i + n : i;
    }
    return std::clamp(i, 0, n - 1);
}

// Converts one source pixel (bytes in source order) to the destination and applies alpha.
template <int Dst, int Src, bool Alpha>
inline void put(uint8_t* out, const uint8_t* s, const SamplerArgs& a) {
    uint8_t px[4];
    int n = 4;
    // Format 2 is one byte per pixel, the others four. For a one-byte destination, a format-0
    // source gives 255 and any other source gives its byte 0.
    if constexpr (Dst == 2) {
        n = 1;
        px[0] = Src == 0 ? 255 : (Src == 1 ? s[0] : s[0]);
    } else if constexpr (Src == 2) {
        const int v = s[0], level = a.factors[0];
        px[0] = Dst == 1 ? uint8_t(std::min(255, (level * v) >> 8)) : 0;
        for (int c = 1; c < 4; ++c)
            px[c] = uint8_t(std::min(255, (a.factors[c] * level * v) >> 16));
    } else {
        // Four bytes copy to four as they are, except byte 0: it becomes 0 for destination 0 and
        // 255 for source 0.
        std::memcpy(px, s, 4);
        px[0] = Dst == 0 ? 0 : (Src == 0 ? 255 : s[0]);
    }
    if constexpr (Alpha) {
        const int al = *a.alpha;
        // (x·al) >> 8 scales by al/256; byte 0 of destination 0 stays 0.
        for (int c = (Dst == 0 ? 1 : 0); c < n; ++c) px[c] = uint8_t((px[c] * al) >> 8);
    }
    std::memcpy(out, px, size_t(n));
}

template <int Src>
constexpr int src_bpp() {
    return Src == 2 ? 1 : 4;
}
template <int Dst>
constexpr int dst_bpp() {
    return Dst == 2 ? 1 : 4;
}

struct Stepper {
    int64_t u, v, du, dv;
    Stepper(const SamplerArgs& a) {
        const int64_t U0 = to_fixed(a.u0), U1 = to_fixed(a.u1);
        const int64_t V0 = to_fixed(a.v0), V1 = to_fixed(a.v1);
        // SampleSpan ensures count is at least 1. Starting half a step in samples the centre of
        // each of count equal slices: u0 = 0, u1 = 1, count = 4 gives du = 16384 and u = 0.125,
        // 0.375, 0.625, 0.875.
        du = (U1 - U0) / a.count;
        dv = (V1 - V0) / a.count;
        u = U0 + du / 2;
        v = V0 + dv / 2;
    }
};

template <int Dst, int Src, int Wrap, bool Alpha>
void nearest(const SamplerArgs& a) {
    Stepper st(a);
    auto* out = static_cast<uint8_t*>(a.dst);
    for (int i = 0; i < a.count; ++i, st.u += st.du, st.v += st.dv) {
        const int64_t u = wrap_coord<Wrap>(st.u), v = wrap_coord<Wrap>(st.v);
        // After wrap_coord u is at most 65535, so width·u >> 16 stays below width.
        const int col = int((a.width * u) >> 16), row = int((a.height * v) >> 16);
        const uint8_t* s = a.src + intptr_t(row) * a.stride + intptr_t(col) * src_bpp<Src>();
        put<Dst, Src, Alpha>(out + intptr_t(i) * dst_bpp<Dst>(), s, a);
    }
}

// Filtered sampling with N×N taps (2: smooth, 4: cubic).
template <class Ops, int N, int Dst, int Src, int Wrap, bool Alpha>
void filtered(const SamplerArgs& a) {
    using V = typename Ops::V;
    Stepper st(a);
    auto* out = static_cast<uint8_t*>(a.dst);
    const float* sw = SmoothWeights();
    const float* nw = CubicNearWeights();
    const float* fw = CubicFarWeights();
    constexpr float inv255 = 1.0f / 255.0f;
    for (int i = 0; i < a.count; ++i, st.u += st.du, st.v += st.dv) {
        // Subtracting half a texel puts texel centres on whole numbers. With width 4 and u = 0.5,
        // tu = 98304, so cx = 1 and fx = 128: an even blend of texels 1 and 2, whose centres are
        // 0.375 and 0.625. Near u = 0 tu is negative and cx becomes −1, which wrap_index folds or
        // clamps.
        const int64_t tu = a.width * wrap_coord<Wrap>(st.u) - 32768;
        const int64_t tv = a.height * wrap_coord<Wrap>(st.v) - 32768;
        const int cx = int(tu >> 16), cy = int(tv >> 16);
        // fx is the top 8 bits of the 16-bit fraction, an index into the 257-entry weight tables.
        const int fx = int((tu >> 8) & 255), fy = int((tv >> 8) & 255);
        float wx[N], wy[N];
        if constexpr (N == 2) {
            wx[0] = sw[fx], wx[1] = sw[256 - fx];
            wy[0] = sw[fy], wy[1] = sw[256 - fy];
        } else {
            // Taps cx−1, cx, cx+1 and cx+2 lie at distances 1+f, f, 1−f and 2−f.
            wx[0] = fw[fx], wx[1] = nw[fx], wx[2] = nw[256 - fx], wx[3] = fw[256 - fx];
            wy[0] = fw[fy], wy[1] = nw[fy], wy[2] = nw[256 - fy], wy[3] = fw[256 - fy];
        }
        constexpr int first = N == 2 ? 0 : -1;
        V total = Ops::zero();
        for (int j = 0; j < N; ++j) {
            const int row = wrap_index<Wrap>(cy + first + j, a.height);
            const uint8_t* r = a.src + intptr_t(row) * a.stride;
            V acc = Ops::zero();
            for (int k = 0; k < N; ++k) {
                const int col = wrap_index<Wrap>(cx + first + k, a.width);
                acc = Ops::madd(
                    acc,
                    Ops::scale(Ops::load(r + intptr_t(col) * src_bpp<Src>(), src_bpp<Src>()),
                               inv255),
                    wx[k]);
            }
            total = Ops::madd(total, acc, wy[j]);
        }
        uint8_t px[4];
        Ops::to_bytes(total, px);
        put<Dst, Src, Alpha>(out + intptr_t(i) * dst_bpp<Dst>(), px, a);
    }
}

template <template <int, int, int, bool> class F>
SamplerTable make_table() {
    // t{} zero-fills fn before all 36 slots are assigned; the fold creates one F per combination.
    // For example, I = 23 gives alpha on, wrap 0, dst 1, src 2.
    SamplerTable t{};
    // Entry I: alpha = I / 18, wrap = I / 9 % 2, dst = I / 3 % 3, src = I % 3.
    [&]<int... I>(std::integer_sequence<int, I...>) {
        ((t.fn[I / 18][I / 9 % 2][I / 3 % 3][I % 3] =
              &F<I / 3 % 3, I % 3, I / 9 % 2, (I / 18) != 0>::run),
         ...);
    }
    (std::make_integer_sequence<int, 36>{});
    return t;
}

template <int D, int S, int W, bool A>
struct NearestF {
    static void run(const SamplerArgs& a) { nearest<D, S, W, A>(a); }
};
template <int D, int S, int W, bool A>
struct SmoothP {
    static void run(const SamplerArgs& a) { filtered<PortableOps, 2, D, S, W, A>(a); }
};
template <int D, int S, int W, bool A>
struct CubicP {
    static void run(const SamplerArgs& a) { filtered<PortableOps, 4, D, S, W, A>(a); }
};
#if KORVEL_HAVE_SSE2
template <int D, int S, int W, bool A>
struct SmoothS {
    static void run(const SamplerArgs& a) { filtered<SseOps, 2, D, S, W, A>(a); }
};
template <int D, int S, int W, bool A>
struct CubicS {
    static void run(const SamplerArgs& a) { filtered<SseOps, 4, D, S, W, A>(a); }
};
#endif

}  // namespace

const SamplerTable& SamplerTablePortable(ImageQuality quality) {
    // Out-of-range qualities clamp to the three tables.
    const int q = std::clamp(static_cast<int>(quality), 0, 2);
    static const SamplerTable t[3] = {make_table<NearestF>(), make_table<SmoothP>(),
                                      make_table<CubicP>()};
    return t[q];
}

const SamplerTable& SamplerTableSimd(ImageQuality quality) {
#if KORVEL_HAVE_SSE2
    // Nearest sampling is pure integer indexing; its portable form is already what a vector
    // form would do, so both tables share it.
    static const SamplerTable t[3] = {make_table<NearestF>(), make_table<SmoothS>(),
                                      make_table<CubicS>()};
    return t[std::clamp(static_cast<int>(quality), 0, 2)];
#else
    return SamplerTablePortable(quality);
#endif
}

const SamplerTable& SamplerTableChosen(ImageQuality q) {
    // UseSimd is asked on each call; both tables share one layout, so callers index them the same
    // way.
    return UseSimd() ? SamplerTableSimd(q) : SamplerTablePortable(q);
}

void SampleSpan(ImageQuality quality, PixelFormat dstFormat, PixelFormat srcFormat, WrapMode wrap,
                const SamplerArgs& a) {
    if (a.count < 1 || a.width < 1 || a.height < 1 || !a.src || !a.dst) return;
    const int d = static_cast<int>(dstFormat), s = static_cast<int>(srcFormat);
    if (d < 0 || d >= kPixelFormatCount || s < 0 || s >= kPixelFormatCount) return;
    // An alpha of 256 scales by 256/256, so it takes the unscaled entry.
    const bool alpha = a.alpha && *a.alpha != 256;
    // Any wrap mode other than kClamp uses index 0, the repeating path.
    SamplerTableChosen(quality).fn[alpha][wrap == WrapMode::kClamp][d][s](a);
}

}  // namespace korvel

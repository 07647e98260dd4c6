/*
 * Implements the span loops of the blender: solid fills, fills with per-pixel alpha (one span or a
 * list of runs), and source-to-destination blends, each in a source-over and a copy form. A
 * portable float table and an SSE2 table produce the same bytes, and BlendLoopsChosen picks one at
 * call time. Four-byte pixels keep alpha in byte 0 followed by three colour bytes, premultiplied.
 * kColor destinations always get byte 0 set to 0, kColor sources count as alpha 255, and kCoverage
 * pixels are a single byte. A format whose BytesPerPixel is 0 makes every loop write nothing.
 */
#include "render/blender.h"

#include <algorithm>
#include <cstring>

#include "render/cpu.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define KORVEL_HAVE_SSE2 1
#endif

namespace korvel {

namespace {

// k1_256 scales widened bytes to fractions. k1_255 turns a 0..255 alpha back into a fraction when
// blending.
constexpr float k1_256 = 1.0f / 256.0f;
constexpr float k1_255 = 1.0f / 255.0f;

// Rounds half up by adding 0.5, clamping to 0..255 and truncating. For example, 254.6 gives 255,
// 255.4 gives 255 and −0.3 gives 0.
inline uint8_t rnd(float v) { return uint8_t(int(std::min(std::max(v + 0.5f, 0.0f), 255.0f))); }

// The premultiplied source of a solid colour, in 0..255 units, and 1 − its alpha.
struct SolidSource {
    // s[0] is alpha and s[1..3] are the colour bytes, each already multiplied by alpha and scaled
    // to 0..255. ia weights the destination in source over.
    float s[4];
    float ia;
};
inline SolidSource solid_source(const rgba& c) {
    SolidSource r;
    const float sa = float(Widen(c.a)) * k1_256;
    r.s[0] = sa * 255.0f;
    r.s[1] = (sa * (float(Widen(c.r)) * k1_256)) * 255.0f;
    r.s[2] = (sa * (float(Widen(c.g)) * k1_256)) * 255.0f;
    r.s[3] = (sa * (float(Widen(c.b)) * k1_256)) * 255.0f;
    r.ia = 1.0f - sa;
    return r;
}

// Per-span factors of an 8-bit mask source: S = m·k.
inline void mask_factors(const rgba& tint, float kf, float k[4]) {
    // k[0] is the alpha factor and k[1..3] are the colour factors. All are multiplied by kf, so a
    // mask byte m yields S = m·k for every channel.
    const float ka = (float(Widen(tint.a)) * k1_256) * kf;
    k[0] = ka;
    k[1] = ka * (float(Widen(tint.r)) * k1_256);
    k[2] = ka * (float(Widen(tint.g)) * k1_256);
    k[3] = ka * (float(Widen(tint.b)) * k1_256);
}

inline float coverage_factor(int coverage) {
    return float(Widen(std::clamp(coverage, 0, 255))) * k1_256;
}

// ---- portable loops ----------------------------------------------------------------------

void fill_general_portable(PixelFormat df, uint8_t* d, int count, const SolidSource& s, bool over) {
    // In copy mode the destination weight is 0, and the loops also take the non-over branch, so d
    // is never read.
    const float ia = over ? s.ia : 0.0f;
    if (df == PixelFormat::kCoverage) {
        // A coverage destination keeps only the alpha term s[0].
        for (int i = 0; i < count; ++i) d[i] = over ? rnd(s.s[0] + float(d[i]) * ia) : rnd(s.s[0]);
        return;
    }
    for (int i = 0; i < count; ++i, d += 4) {
        for (int c = 0; c < 4; ++c) d[c] = over ? rnd(s.s[c] + float(d[c]) * ia) : rnd(s.s[c]);
        // kColor destinations store no alpha, so byte 0 is cleared after blending.
        if (df == PixelFormat::kColor) d[0] = 0;
    }
}

// S (0..255 units) of one source pixel.
inline void source_pixel(PixelFormat sf, const uint8_t* src, int i, float kf, const float mk[4],
                         float S[4]) {
    if (sf == PixelFormat::kCoverage) {
        // The mask byte scales the per-span factors (tint × coverage) for all four channels.
        const float m = float(src[i]);
        for (int c = 0; c < 4; ++c) S[c] = m * mk[c];
        return;
    }
    const uint8_t* p = src + 4 * i;
    // A kColor source stores no alpha, so it counts as 255 before coverage scales it.
    S[0] = (sf == PixelFormat::kColor ? 255.0f : float(p[0])) * kf;
    for (int c = 1; c < 4; ++c) S[c] = float(p[c]) * kf;
}

void blend_portable_impl(PixelFormat df, void* dstv, PixelFormat sf, const void* srcv, int count,
                         const rgba* tint, int coverage, bool over) {
    // An unsupported format writes nothing.
    if (BytesPerPixel(df) == 0 || BytesPerPixel(sf) == 0) return;
    auto* d = static_cast<uint8_t*>(dstv);
    auto* src = static_cast<const uint8_t*>(srcv);
    const float kf = coverage_factor(coverage);
    float mk[4] = {0, 0, 0, 0};
    // Without a tint, an opaque white one is used, so the mask alone gives alpha and three equal
    // colour channels.
    if (sf == PixelFormat::kCoverage) mask_factors(tint ? *tint : rgba{255, 255, 255, 255}, kf, mk);
    for (int i = 0; i < count; ++i) {
        float S[4];
        source_pixel(sf, src, i, kf, mk, S);
        // S[0] already includes coverage, so the destination weight is 1 − S.a/255 per pixel.
        const float ia = over ? 1.0f - S[0] * k1_255 : 0.0f;
        if (df == PixelFormat::kCoverage) {
            d[i] = over ? rnd(S[0] + float(d[i]) * ia) : rnd(S[0]);
            continue;
        }
        uint8_t* p = d + 4 * i;
        for (int c = 0; c < 4; ++c) p[c] = over ? rnd(S[c] + float(p[c]) * ia) : rnd(S[c]);
        if (df == PixelFormat::kColor) p[0] = 0;
    }
}

// Shared front of both forms of FillSpan: the cases whose result needs no per-pixel work.
template <void (*General)(PixelFormat, uint8_t*, int, const SolidSource&, bool), bool Over>
void fill_front(PixelFormat df, void* dstv, int count, const rgba* colour) {
    const int bpp = BytesPerPixel(df);
    if (bpp == 0 || count <= 0) return;
    auto* d = static_cast<uint8_t*>(dstv);
    // Computed before the early returns; it is used by the opaque path and by the general path.
    const SolidSource s = solid_source(*colour);
    // kColor is excluded so that it still takes the later paths, which rewrite byte 0 as 0.
    if (Over && colour->a == 0 && df != PixelFormat::kColor) return;  // v = d exactly
    if (!Over || colour->a == 255) {
        // Opaque source (or copy): every pixel becomes the same value.
        if (df == PixelFormat::kCoverage) {
            // One byte per pixel, so the run is a plain memset of the alpha value.
            std::memset(d, rnd(s.s[0]), size_t(count));
            return;
        }
        // Byte 0 is 0 for kColor, matching what the per-pixel loops write.
        uint8_t px[4] = {df == PixelFormat::kColor ? uint8_t(0) : rnd(s.s[0]), rnd(s.s[1]),
                         rnd(s.s[2]), rnd(s.s[3])};
        uint32_t w;
        std::memcpy(&w, px, 4);
        // Surfaces keep 4-byte pixels 4-byte aligned (rows start aligned, strides are
        // multiples of 4), so the run can be filled as words, four at a time in 16-byte copies
        // (a plain word loop stays scalar unless the compiler vectorises at its highest level).
        auto* p = reinterpret_cast<uint32_t*>(d);
        const uint32_t four[4] = {w, w, w, w};
        int i = 0;
        // With count 7, one 16-byte copy fills pixels 0 to 3 and the loop below fills pixels 4 to
        // 6.
        for (; i + 4 <= count; i += 4) std::memcpy(p + i, four, 16);
        for (; i < count; ++i) p[i] = w;
        return;
    }
    // Only a source-over fill with partial alpha reaches the per-pixel loop.
    General(df, d, count, s, Over);
}

// Per-pixel alpha: the arithmetic of solid_source + fill_general, one pixel at a time.
template <bool Over>
void fill_alpha_portable(PixelFormat df, void* dstv, int count, const rgba* colour,
                         const uint8_t* alpha) {
    if (BytesPerPixel(df) == 0) return;
    auto* d = static_cast<uint8_t*>(dstv);
    // cw[0] is 1, so channel 0 becomes the pixel's alpha itself. colour->a is never read; each
    // pixel's alpha comes from alpha[i].
    const float cw[4] = {1.0f, float(Widen(colour->r)) * k1_256, float(Widen(colour->g)) * k1_256,
                         float(Widen(colour->b)) * k1_256};
    for (int i = 0; i < count; ++i) {
        const float sa = float(Widen(alpha[i])) * k1_256;
        const float ia = Over ? 1.0f - sa : 0.0f;
        if (df == PixelFormat::kCoverage) {
            // A coverage destination takes the alpha channel only.
            d[i] = rnd((sa * cw[0]) * 255.0f + float(d[i]) * ia);
            continue;
        }
        uint8_t* p = d + 4 * i;
        for (int c = 0; c < 4; ++c) p[c] = rnd((sa * cw[c]) * 255.0f + float(p[c]) * ia);
        if (df == PixelFormat::kColor) p[0] = 0;
    }
}

template <bool Over>
void fill_alpha_runs_portable(PixelFormat df, const AlphaRun* runs, int n, const rgba* colour) {
    // Each run has its own destination and alpha bytes. Runs with a count of 0 or less are
    // skipped.
    for (int i = 0; i < n; ++i)
        if (runs[i].count > 0)
            fill_alpha_portable<Over>(df, runs[i].dst, runs[i].count, colour, runs[i].alpha);
}

void blend_over_portable(PixelFormat df, void* d, PixelFormat sf, const void* s, int n,
                         const rgba* t, int cov) {
    blend_portable_impl(df, d, sf, s, n, t, cov, true);
}
void blend_copy_portable(PixelFormat df, void* d, PixelFormat sf, const void* s, int n,
                         const rgba* t, int cov) {
    blend_portable_impl(df, d, sf, s, n, t, cov, false);
}

// The aggregate follows the member order of BlendLoops: fill over, blend over, fill copy, blend
// copy, alpha over, alpha copy, runs over, runs copy. kSimd lists its loops in the same order.
const BlendLoops kPortable = {
    &fill_front<fill_general_portable, true>,
    &blend_over_portable,
    &fill_front<fill_general_portable, false>,
    &blend_copy_portable,
    &fill_alpha_portable<true>,
    &fill_alpha_portable<false>,
    &fill_alpha_runs_portable<true>,
    &fill_alpha_runs_portable<false>,
};

// ---- SSE2 loops --------------------------------------------------------------------------

#if KORVEL_HAVE_SSE2

inline __m128i round_pack_one(__m128 v) {
    // Same steps as rnd: add 0.5, clamp to 0..255, then truncate.
    v = _mm_add_ps(v, _mm_set1_ps(0.5f));
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    return _mm_cvttps_epi32(v);
}

inline __m128 load_pixel_ps(const uint8_t* p) {
    int32_t w;
    std::memcpy(&w, p, 4);
    const __m128i z = _mm_setzero_si128();
    // Zero-extends the four bytes to 16 and then 32 bits before converting each lane to float.
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(w), z), z));
}

inline void store_pixel(uint8_t* p, __m128i i, bool opaqueFormat) {
    // The signed pack followed by the unsigned-saturating pack clamps each lane to 0..255.
    // Clearing the low byte zeroes byte 0, the alpha of a kColor pixel.
    __m128i b = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
    int32_t w = _mm_cvtsi128_si32(b);
    if (opaqueFormat) w &= ~0xFF;
    std::memcpy(p, &w, 4);
}

void fill_general_sse2(PixelFormat df, uint8_t* d, int count, const SolidSource& s, bool over) {
    // One-byte pixels do not fit the four-lane layout, so they use the portable loop.
    if (df == PixelFormat::kCoverage) {
        fill_general_portable(df, d, count, s, over);
        return;
    }
    const __m128 S = _mm_setr_ps(s.s[0], s.s[1], s.s[2], s.s[3]);
    const __m128 IA = _mm_set1_ps(over ? s.ia : 0.0f);
    const __m128i z = _mm_setzero_si128();
    const __m128i mask =
        df == PixelFormat::kColor ? _mm_set1_epi32(int32_t(0xFFFFFF00)) : _mm_set1_epi32(-1);
    const __m128 half = _mm_set1_ps(0.5f);
    // Unclamped: v lies in [0, 255] up to rounding and the saturating packs below clamp the
    // truncated 256 of a rounded-up 255 (see AlphaFillSse2), so the bytes are the portable ones.
    auto one = [&](__m128i w) {
        const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(w), IA), S);
        return _mm_cvttps_epi32(_mm_add_ps(v, half));
    };
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        // Loads four pixels per step and unpacks them from bytes to 32-bit lanes, so each call of
        // one handles a single pixel.
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
        const __m128i l8 = _mm_unpacklo_epi8(px, z), h8 = _mm_unpackhi_epi8(px, z);
        const __m128i r0 = one(_mm_unpacklo_epi16(l8, z)), r1 = one(_mm_unpackhi_epi16(l8, z));
        const __m128i r2 = one(_mm_unpacklo_epi16(h8, z)), r3 = one(_mm_unpackhi_epi16(h8, z));
        // Saturating packs clamp the lanes back to bytes for all four pixels at once.
        __m128i out = _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3));
        out = _mm_and_si128(out, mask);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), out);
    }
    // The last 0 to 3 pixels are processed one at a time.
    for (; i < count; ++i) {
        const __m128 v = _mm_add_ps(_mm_mul_ps(load_pixel_ps(d + 4 * i), IA), S);
        store_pixel(d + 4 * i, round_pack_one(v), df == PixelFormat::kColor);
    }
}

void blend_sse2_impl(PixelFormat df, void* dstv, PixelFormat sf, const void* srcv, int count,
                     const rgba* tint, int coverage, bool over) {
    // Any one-byte format, or an unsupported one, goes to the portable loop.
    if (df == PixelFormat::kCoverage || sf == PixelFormat::kCoverage || BytesPerPixel(df) == 0 ||
        BytesPerPixel(sf) == 0) {
        blend_portable_impl(df, dstv, sf, srcv, count, tint, coverage, over);
        return;
    }
    auto* d = static_cast<uint8_t*>(dstv);
    auto* src = static_cast<const uint8_t*>(srcv);
    const __m128 KF = _mm_set1_ps(coverage_factor(coverage));
    const __m128 inv255 = _mm_set1_ps(k1_255), one = _mm_set1_ps(1.0f);
    int i = 0;
    if (count >= 4) {
        // Four pixels a step, each with the float operations of the one-pixel loop below. No
        // clamp before the conversion: v + 0.5 stays far inside the int range, a negative one
        // truncates to at most 0 and the saturating packs map everything below 0 to 0 and
        // above 255 to 255, as the clamp would (see AlphaFillSse2).
        const __m128i z = _mm_setzero_si128();
        // ORing 0xFF into byte 0 gives kColor sources alpha 255, as sp[0] = 255 does in the tail
        // loop.
        const __m128i srcAlpha = sf == PixelFormat::kColor ? _mm_set1_epi32(0xFF) : z;
        const __m128i mask =
            df == PixelFormat::kColor ? _mm_set1_epi32(int32_t(0xFFFFFF00)) : _mm_set1_epi32(-1);
        const __m128 half = _mm_set1_ps(0.5f);
        auto px = [&](__m128i s32, __m128i d32) {
            const __m128 S = _mm_mul_ps(_mm_cvtepi32_ps(s32), KF);
            __m128 v = S;
            if (over) {
                // Broadcasts lane 0, the source alpha, so all four channels share one destination
                // weight.
                const __m128 sa = _mm_shuffle_ps(S, S, 0);
                const __m128 ia = _mm_sub_ps(one, _mm_mul_ps(sa, inv255));
                v = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(d32), ia), S);
            }
            return _mm_cvttps_epi32(_mm_add_ps(v, half));
        };
        // Shortcuts for source over, exact as well: a pixel of alpha 255 at full coverage has
        // S = its bytes and 1 − S.a/255 = 1 − 255·(1/255) = 0 in single precision, so v is
        // its bytes; an all-zero pixel has S = 0 and leaves v = d. Images are mostly made of
        // such pixels.
        const bool opaqueCopies = over && coverage_factor(coverage) == 1.0f;
        // Selects byte 0, the alpha, of each of the four pixels.
        const __m128i alphaByte = _mm_set1_epi32(0xFF);
        for (; i + 4 <= count; i += 4) {
            const __m128i sp = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i)), srcAlpha);
            const __m128i dp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
            if (over) {
                const __m128i alpha = _mm_and_si128(sp, alphaByte);
                // Only when all four alphas are 255 at full coverage are the source bytes stored
                // directly, masked for kColor.
                if (opaqueCopies &&
                    _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaByte)) == 0xFFFF) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i),
                                     _mm_and_si128(sp, mask));
                    continue;
                }
                // All four source pixels are zero, so the destination is kept, with only the
                // kColor mask applied.
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(sp, z)) == 0xFFFF) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i),
                                     _mm_and_si128(dp, mask));
                    continue;
                }
            }
            const __m128i sl = _mm_unpacklo_epi8(sp, z), sh = _mm_unpackhi_epi8(sp, z);
            const __m128i dl = _mm_unpacklo_epi8(dp, z), dh = _mm_unpackhi_epi8(dp, z);
            const __m128i r0 = px(_mm_unpacklo_epi16(sl, z), _mm_unpacklo_epi16(dl, z));
            const __m128i r1 = px(_mm_unpackhi_epi16(sl, z), _mm_unpackhi_epi16(dl, z));
            const __m128i r2 = px(_mm_unpacklo_epi16(sh, z), _mm_unpacklo_epi16(dh, z));
            const __m128i r3 = px(_mm_unpackhi_epi16(sh, z), _mm_unpackhi_epi16(dh, z));
            const __m128i out = _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_and_si128(out, mask));
        }
    }
    // Handles the remainder, or the whole span when count is below 4.
    for (; i < count; ++i) {
        uint8_t sp[4];
        std::memcpy(sp, src + 4 * i, 4);
        // A copy is made so a kColor source can be given alpha 255 without touching its memory.
        if (sf == PixelFormat::kColor) sp[0] = 255;
        const __m128 S = _mm_mul_ps(load_pixel_ps(sp), KF);
        __m128 v = S;
        if (over) {
            const __m128 sa = _mm_shuffle_ps(S, S, 0);
            const __m128 ia = _mm_sub_ps(one, _mm_mul_ps(sa, inv255));
            v = _mm_add_ps(_mm_mul_ps(load_pixel_ps(d + 4 * i), ia), S);
        }
        store_pixel(d + 4 * i, round_pack_one(v), df == PixelFormat::kColor);
    }
}

// Per-pixel alpha over 4-byte pixels; the constants of one colour are set up once and serve
// any number of runs.
//
// No clamping before the conversions: v = S + d·(1 − sa) lies in [0, 255] up to rounding
// (S ≤ 255·sa, d·(1 − sa) ≤ 255·(1 − sa)), so v + 0.5 truncates to 0..256 and the saturating
// packs turn 256 into 255: exactly the bytes of the clamped portable form.
template <bool Over>
class AlphaFillSse2 {
public:
    // Neither colour->a nor alpha is read here. The constructor precomputes the colour weights,
    // the byte mask and the fully covered pixel that run reuses.
    AlphaFillSse2(PixelFormat df, const rgba* colour)
        : cw_(_mm_setr_ps(1.0f, float(Widen(colour->r)) * k1_256, float(Widen(colour->g)) * k1_256,
                          float(Widen(colour->b)) * k1_256)),
          mask_(df == PixelFormat::kColor ? _mm_set1_epi32(int32_t(0xFFFFFF00))
                                          : _mm_set1_epi32(-1)),
          rgb_(df == PixelFormat::kColor) {
        // Fully covered pixels all get the same bytes (the destination term is d·0).
        const __m128i o = round_pack_one(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(1.0f), cw_), k255()));
        // The opaque pixel is packed to bytes and broadcast to all four lanes.
        opaque4_ = _mm_and_si128(
            _mm_shuffle_epi32(_mm_packus_epi16(_mm_packs_epi32(o, o), _mm_setzero_si128()), 0),
            mask_);
    }

    void run(uint8_t* d, int count, const uint8_t* alpha) const {
        const __m128 one = _mm_set1_ps(1.0f), inv256 = _mm_set1_ps(k1_256);
        const __m128i z = _mm_setzero_si128();
        int i = 0;
        for (; i + 4 <= count; i += 4) {
            int32_t aw;
            std::memcpy(&aw, alpha + i, 4);
            // An all-ones word means all four alpha bytes are 255.
            if (aw == -1) {  // four fully covered pixels
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), opaque4_);
                continue;
            }
            // Widen: v + v/255 (only 255 becomes 256), then ·1/256, per lane as in the scalar form.
            __m128i a = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(aw), z), z);
            // cmpeq yields −1 only in lanes equal to 255, so the subtraction turns 255 into 256
            // and leaves other values unchanged.
            a = _mm_sub_epi32(a, _mm_cmpeq_epi32(a, _mm_set1_epi32(255)));
            const __m128 sa = _mm_mul_ps(_mm_cvtepi32_ps(a), inv256);
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
            const __m128i l8 = _mm_unpacklo_epi8(px, z), h8 = _mm_unpackhi_epi8(px, z);
            // Each shuffle broadcasts the alpha of pixel k (lane k) for that pixel's four
            // channels.
            const __m128i r0 = pixel(_mm_shuffle_ps(sa, sa, 0x00), _mm_unpacklo_epi16(l8, z), one);
            const __m128i r1 = pixel(_mm_shuffle_ps(sa, sa, 0x55), _mm_unpackhi_epi16(l8, z), one);
            const __m128i r2 = pixel(_mm_shuffle_ps(sa, sa, 0xAA), _mm_unpacklo_epi16(h8, z), one);
            const __m128i r3 = pixel(_mm_shuffle_ps(sa, sa, 0xFF), _mm_unpackhi_epi16(h8, z), one);
            const __m128i out = _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_and_si128(out, mask_));
        }
        for (; i < count; ++i) {
            uint8_t* p = d + 4 * i;
            // A fully covered pixel takes the precomputed bytes.
            if (alpha[i] == 255) {
                const int32_t w = _mm_cvtsi128_si32(opaque4_);
                std::memcpy(p, &w, 4);
                continue;
            }
            // A kColor destination still goes through the pixel path so that byte 0 is cleared.
            if (Over && alpha[i] == 0 && !rgb_) continue;  // v = d exactly
            const __m128 sa = _mm_set1_ps(float(Widen(alpha[i])) * k1_256);
            int32_t w;
            std::memcpy(&w, p, 4);
            const __m128i d32 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(w), z), z);
            const __m128i r = pixel(sa, d32, one);
            const __m128i b = _mm_and_si128(_mm_packus_epi16(_mm_packs_epi32(r, r), z), mask_);
            w = _mm_cvtsi128_si32(b);
            std::memcpy(p, &w, 4);
        }
    }

private:
    static __m128 k255() { return _mm_set1_ps(255.0f); }
    // One pixel: sa broadcast, S = (sa·CW)·255, v = S + d·(1 − sa), truncated after + 0.5.
    __m128i pixel(__m128 sa4, __m128i d32, __m128 one) const {
        const __m128 S = _mm_mul_ps(_mm_mul_ps(sa4, cw_), k255());
        __m128 v = S;
        if (Over) v = _mm_add_ps(S, _mm_mul_ps(_mm_cvtepi32_ps(d32), _mm_sub_ps(one, sa4)));
        return _mm_cvttps_epi32(_mm_add_ps(v, _mm_set1_ps(0.5f)));
    }

    __m128 cw_;
    __m128i mask_;
    __m128i opaque4_;
    bool rgb_;
};

template <bool Over>
void fill_alpha_sse2(PixelFormat df, void* dstv, int count, const rgba* colour,
                     const uint8_t* alpha) {
    // One-byte or unsupported destinations use the portable loop.
    if (df == PixelFormat::kCoverage || BytesPerPixel(df) == 0) {
        fill_alpha_portable<Over>(df, dstv, count, colour, alpha);
        return;
    }
    AlphaFillSse2<Over>(df, colour).run(static_cast<uint8_t*>(dstv), count, alpha);
}

template <bool Over>
void fill_alpha_runs_sse2(PixelFormat df, const AlphaRun* runs, int n, const rgba* colour) {
    if (df == PixelFormat::kCoverage || BytesPerPixel(df) == 0) {
        fill_alpha_runs_portable<Over>(df, runs, n, colour);
        return;
    }
    // One instance serves every run, so the colour constants are computed once.
    const AlphaFillSse2<Over> fill(df, colour);
    for (int i = 0; i < n; ++i)
        if (runs[i].count > 0)
            fill.run(static_cast<uint8_t*>(runs[i].dst), runs[i].count, runs[i].alpha);
}

void blend_over_sse2(PixelFormat df, void* d, PixelFormat sf, const void* s, int n, const rgba* t,
                     int cov) {
    blend_sse2_impl(df, d, sf, s, n, t, cov, true);
}
void blend_copy_sse2(PixelFormat df, void* d, PixelFormat sf, const void* s, int n, const rgba* t,
                     int cov) {
    blend_sse2_impl(df, d, sf, s, n, t, cov, false);
}

// Same order as kPortable, so the two tables can be swapped.
const BlendLoops kSimd = {
    &fill_front<fill_general_sse2, true>,
    &blend_over_sse2,
    &fill_front<fill_general_sse2, false>,
    &blend_copy_sse2,
    &fill_alpha_sse2<true>,
    &fill_alpha_sse2<false>,
    &fill_alpha_runs_sse2<true>,
    &fill_alpha_runs_sse2<false>,
};
#else
// Without SSE2 at compile time, kSimd is an alias of kPortable, so BlendLoopsSimd returns the
// portable loops.
const BlendLoops& kSimd = kPortable;
#endif

}  // namespace

const BlendLoops& BlendLoopsPortable() { return kPortable; }
const BlendLoops& BlendLoopsSimd() { return kSimd; }
// UseSimd decides at each call which table the caller gets.
const BlendLoops& BlendLoopsChosen() { return UseSimd() ? kSimd : kPortable; }

void* BlenderOverlap::query_interface(const iid& id) noexcept {
    // Answers IBlender itself and leaves every other interface to object_base.
    if (id == IBlender_IID::get()) return static_cast<IBlender*>(this);
    return object_base::query_interface(id);
}
void* BlenderOnezero::query_interface(const iid& id) noexcept {
    // Same interface answer as BlenderOverlap.
    if (id == IBlender_IID::get()) return static_cast<IBlender*>(this);
    return object_base::query_interface(id);
}

}  // namespace korvel

/*
 * Byte-swaps every 32-bit pixel word of a surface into a caller buffer, row by row. The SSE2 or
 * the portable swap is chosen once per copy, and each row is swapped independently using the
 * surface's own stride.
 */
#include "render/pixel_copy.h"

#include <cstring>

#include "render/cpu.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvel {

// memcpy avoids unaligned 32-bit loads. A count of zero or less does nothing.
void SwapPixelWordsPortable(const uint8_t* src, uint8_t* dst, int count) noexcept {
    for (int x = 0; x < count; ++x) {
        uint32_t word;
        std::memcpy(&word, src + 4 * x, 4);
        word = __builtin_bswap32(word);
        std::memcpy(dst + 4 * x, &word, 4);
    }
}

void SwapPixelWordsSimd(const uint8_t* src, uint8_t* dst, int count) noexcept {
    int x = 0;
#if defined(__SSE2__)
    // Four words at a time: the outer bytes trade places by shifts of 24, the inner ones by
    // shifts of 8 under masks.
    const __m128i lo = _mm_set1_epi32(0x0000FF00), hi = _mm_set1_epi32(0x00FF0000);
    for (; x + 4 <= count; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
        // Worked lane 0xAABBCCDD: left 24 gives 0xDD000000, right 24 gives 0x000000AA, left 8
        // masked gives 0x00CC0000, right 8 masked gives 0x0000BB00. Their OR is 0xDDCCBBAA.
        const __m128i swapped =
            _mm_or_si128(_mm_or_si128(_mm_slli_epi32(v, 24), _mm_srli_epi32(v, 24)),
                         _mm_or_si128(_mm_and_si128(_mm_slli_epi32(v, 8), hi),
                                      _mm_and_si128(_mm_srli_epi32(v, 8), lo)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), swapped);
    }
#endif
    // Without SSE2, x stays 0, so the portable loop swaps the whole row.
    SwapPixelWordsPortable(src + 4 * x, dst + 4 * x, count - x);  // the row's rest
}

bool CopySurfaceSwapped(ISurface& surface, uint8_t* dst, ptrdiff_t dstStride) {
    int size[2] = {0, 0};
    surface.Size(size);
    int stride = 0;
    const uint8_t* src = surface.GetSourceBits(&stride);
    if (!src || size[0] <= 0 || size[1] <= 0) return false;
    // The choice is made once, not per row.
    auto* swap = UseSimd() ? &SwapPixelWordsSimd : &SwapPixelWordsPortable;
    for (int y = 0; y < size[1]; ++y)
        swap(src + ptrdiff_t(y) * stride, dst + ptrdiff_t(y) * dstStride, size[0]);
    return true;
}

}  // namespace korvel

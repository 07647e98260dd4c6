// Span samplers: resample an image along one horizontal destination span.
//
// Coordinates are 16.16 fixed point in units of the whole image (0 … 65536 spans it once).
// For a span of `count` pixels from (u0, v0) to (u1, v1): U0 = trunc(u0·65536),
// step = (U1 − U0) / count (truncating), and pixel i samples at U0 + step/2 + i·step, the
// centre of the destination pixel; likewise for v. Wrap 0 (kRepeat) keeps the low 16 bits,
// wrap 1 (kClamp) limits to 0 … 65535; the texel is (size · coordinate) >> 16.
//
// Qualities: nearest (the texel at the sample point), smooth (2×2 texels around the point
// moved back by half a texel, cosine weights) and cubic (4×4 texels, cubic convolution with
// a = −1). Filtering happens on source channels scaled to 0..1 in single precision; the result
// is ·255, clamped, +0.5, truncated, then converted to the destination format:
//
//   dst \ src   0 (rgb)             1 (argb)             2 (a8)
//   0           copy, unused 0      copy, unused 0       c = (factor_c·level·v) >> 16
//   1           copy, alpha 255     copy                 c as for 0, alpha (level·v) >> 8
//   2           255                 alpha byte           copy
//
// The "alpha" variants then multiply every produced channel by alpha/256 (truncating).
//
// Every sampler exists in a portable form and, for the filtering qualities, an SSE2 form
// written from the same template with the same float operations in the same order, so the two
// give identical bytes. Dispatch tables are indexed [alpha != 256][wrap][dst format][src
// format]; format and wrap decisions never happen per pixel.
#pragma once

#include <cstdint>

#include "render/surface.h"

namespace korvel {

struct SamplerArgs {
    void* dst;
    int count;  // >= 1
    float u0, v0, u1, v1;
    const uint8_t* src;
    int stride, width, height;  // width, height >= 1
    uint16_t factors[4];        // level, red, green, blue; 256 = 1.0
    const uint16_t* alpha;      // 256 = opaque
};

using SpanSampler = void (*)(const SamplerArgs& a);

// The numbers of both enumerations are the values stored and compared, and index the tables.
enum class ImageQuality : int { kNearest = 0, kSmooth = 1, kCubic = 2 };
enum class WrapMode : int { kRepeat = 0, kClamp = 1 };

struct SamplerTable {
    SpanSampler fn[2][2][3][3];
};

const SamplerTable& SamplerTablePortable(ImageQuality quality);
const SamplerTable& SamplerTableSimd(ImageQuality quality);
const SamplerTable& SamplerTableChosen(ImageQuality quality);

// Picks the sampler for the arguments and runs it (count < 1 or an empty source does nothing).
void SampleSpan(ImageQuality quality, PixelFormat dstFormat, PixelFormat srcFormat, WrapMode wrap,
                const SamplerArgs& a);

// The weight tables: smoothing w(t) = (1 + cos(π·t/256)) / 2, and the cubic near/far taps.
const float* SmoothWeights();
const float* CubicNearWeights();
const float* CubicFarWeights();

}  // namespace korvel

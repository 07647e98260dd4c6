// Copying a surface's pixels out to a display image.
//
// A format-1 surface word holds the bytes a, r, g, b in memory order; display images that take
// premultiplied ARGB as a native 32-bit word on a little-endian machine hold b, g, r, a. The
// copy is therefore a byte swap of every word. Both forms give identical bytes (the tests
// compare them on random rows); the SSE2 form is used where UseSimd() says so.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/surface.h"

namespace korvel {

// Swaps the bytes of `count` 4-byte words from `src` into `dst` (which must not overlap).
void SwapPixelWordsPortable(const uint8_t* src, uint8_t* dst, int count) noexcept;
void SwapPixelWordsSimd(const uint8_t* src, uint8_t* dst, int count) noexcept;

// Copies every row of a format-1 surface into `dst`, whose rows are `dstStride` bytes apart
// and at least as wide as the surface; false when the surface has no pixels to read.
bool CopySurfaceSwapped(ISurface& surface, uint8_t* dst, ptrdiff_t dstStride);

}  // namespace korvel

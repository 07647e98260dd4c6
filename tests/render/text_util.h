// Helpers shared by the font and drawing-context tests: surfaces, pixel reads, image diffs.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "render/graphics.h"
#include "render/surface.h"

namespace korvel::testing {

// Allocates a w×h buffer in the given format and fills it row by row. Rows are addressed through
// the stride that GetBits reports, not through w.
inline surface_object NewSurface(int w, int h, PixelFormat format, uint32_t fill = 0) {
    auto s = surface_object::create<Surface>();
    const int size[2] = {w, h};
    static_cast<Surface*>(s.get())->CreateBuffer(size, format);
    int stride = 0;
    uint8_t* bits = s->GetBits(&stride);
    for (int y = 0; y < h; ++y) {
        if (format == PixelFormat::kCoverage) {
            // Coverage pixels are one byte each, so only fill's low byte is used; a fill of 0x1234
            // writes 0x34.
            std::memset(bits + y * stride, int(fill & 255), size_t(w));
        } else {
            // Copies fill's four bytes in memory order. The channel order therefore follows the
            // host's byte order, except for values like kWhite whose bytes are all equal.
            for (int x = 0; x < w; ++x) std::memcpy(bits + y * stride + x * 4, &fill, 4);
        }
    }
    return s;
}

// Opaque white in format 1 (bytes a, r, g, b).
inline constexpr uint32_t kWhite = 0xFFFFFFFFu;

// x and y must lie inside the surface; nothing is checked. A coverage pixel comes back in a with
// zeros elsewhere. Other formats return their four bytes in memory order.
inline rgba Pixel(const surface_object& s, int x, int y) {
    int stride = 0;
    const uint8_t* b = s->GetSourceBits(&stride);
    if (s->Format() == PixelFormat::kCoverage) return {b[y * stride + x], 0, 0, 0};
    const uint8_t* p = b + y * stride + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

struct ImageDiff {
    int max = 0;        // largest channel difference
    int differing = 0;  // pixels with any channel different
    long long sum = 0;  // sum of channel differences
};

inline ImageDiff Compare(const surface_object& a, const surface_object& b) {
    ImageDiff d;
    int sa[2], sb[2];
    a->Size(sa);
    b->Size(sb);
    // A size mismatch reports max 256, above any possible channel difference, with every pixel of
    // a counted as differing. For example, 4×3 against 4×2 gives {256, 12, 0}.
    if (sa[0] != sb[0] || sa[1] != sb[1]) return {256, sa[0] * sa[1], 0};
    for (int y = 0; y < sa[1]; ++y)
        for (int x = 0; x < sa[0]; ++x) {
            const rgba p = Pixel(a, x, y), q = Pixel(b, x, y);
            // For p=(255,10,0,0) and q=(250,10,3,0), c is {5,0,3,0}, so m is 5, the pixel counts
            // as differing, and sum grows by 8.
            const int c[4] = {std::abs(p.a - q.a), std::abs(p.r - q.r), std::abs(p.g - q.g),
                              std::abs(p.b - q.b)};
            const int m = *std::max_element(c, c + 4);
            d.max = std::max(d.max, m);
            d.differing += m > 0;
            d.sum += c[0] + c[1] + c[2] + c[3];
        }
    return d;
}

inline graphics_object NewGraphics(const surface_object& target) {
    auto g = graphics_object::create<Graphics>();
    g->SetSurface(target);
    return g;
}

inline object SolidPaint(rgba c) { return make_object<PaintSolidColor>(c); }

}  // namespace korvel::testing

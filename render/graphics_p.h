// GraphicsBase internals shared by its three source files (graphics.cpp: state, fills and
// strokes; graphics_image.cpp: textured polygons and images; graphics_text.cpp: text): the
// two templates both the fills and the image paths stream through.
#pragma once

#include "render/graphics.h"

namespace korvel {

template <class F>
void GraphicsBase::build(const object& gen, const vec2f* start, const t_matrix3* m, bool closed,
                         F&& body) {
    outline_->Clear();
    seg_->Begin(outline_obj_, gen);
    seg_->Move(start, m, closed);
    body(static_cast<IPathTo*>(seg_));
    vec2f end;
    seg_->End(&end);
}

// Blends the rows of the viewport part of r: a solid colour (alpha already applied) when solid
// is given, otherwise spans that span(y, x0, buffer, n) writes in spanFormat. The one row loop
// both axis-aligned fast paths share.
template <class Span>
void GraphicsBase::blend_rows(const rect& r, const rgba* solid, PixelFormat spanFormat,
                              Span&& span) {
    rect dest;
    viewport_->GetDestRect(dest);
    const rect v = Intersect(r, dest);
    if (v.empty()) return;
    int stride = 0;
    uint8_t* bits = viewport_->GetBits(&stride);
    if (!bits) return;
    const PixelFormat fmt = viewport_->GetFormat();
    const int bpp = BytesPerPixel(fmt);
    blender_object b(blender());
    const int n = v.x1 - v.x0;
    if (solid) {
        for (int y = v.y0; y < v.y1; ++y)
            b->FillSpan(fmt, bits + intptr_t(y) * stride + intptr_t(v.x0) * bpp, n, solid);
        return;
    }
    span_buffer_.resize(size_t(n) * 4);
    const rgba white{255, 255, 255, 255};
    for (int y = v.y0; y < v.y1; ++y) {
        span(y, v.x0, span_buffer_.data(), n);
        b->BlendSpan(fmt, bits + intptr_t(y) * stride + intptr_t(v.x0) * bpp, spanFormat,
                     span_buffer_.data(), n, &white, top().alpha);
    }
}

}  // namespace korvel

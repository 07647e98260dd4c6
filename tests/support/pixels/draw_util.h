// Small drawing helpers for the render tests, benchmarks and fuzz targets: the fill and stroke
// pipelines wired together (geometry → outline → edge map → renderer → blender → surface).
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>

#include "render/blender.h"
#include "render/edgemap_cell.h"
#include "render/edgemap_outline.h"
#include "render/outline.h"
#include "render/outline_gen.h"
#include "render/paint.h"
#include "render/path_to_outline.h"
#include "render/renderer.h"
#include "render/stroke.h"
#include "render/surface.h"

namespace korvel::testing {

// A blender that stores the coverage-scaled alpha it is given (FillSpan) into an 8-bit
// surface, so tests can read the renderers' span bytes exactly.
class CoverageBlender final : public IBlender, public virtual object_base {
public:
    // Answers only the IBlender id itself; every other id goes to object_base.
    void* query_interface(const iid& id) noexcept override {
        if (id == IBlender_IID::get()) return static_cast<IBlender*>(this);
        return object_base::query_interface(id);
    }
    // Writes the colour's alpha as one byte per pixel for `count` pixels, so the destination must
    // hold one byte per pixel, as kCoverage surfaces do.
    void FillSpan(PixelFormat, void* dst, int count, const rgba* c) override {
        std::memset(dst, c->a, size_t(count));
    }
    // Stores the coverage value itself and ignores the source span and colour.
    void BlendSpan(PixelFormat, void* dst, PixelFormat, const void*, int count, const rgba*,
                   int cov) override {
        std::memset(dst, cov, size_t(count));
    }
    // Copies the per-pixel alpha bytes unchanged.
    void FillSpanAlpha(PixelFormat, void* dst, int count, const rgba*, const uint8_t* a) override {
        std::memcpy(dst, a, size_t(count));
    }
};

// Creates a surface filled with one raw pixel value (bytes in memory order).
inline surface_object MakeSurface(int w, int h, PixelFormat format, rgba fill = {0, 0, 0, 0}) {
    // create<Surface> builds a Surface, so the cast down to it for CreateBuffer matches the object
    // made.
    auto s = surface_object::create<Surface>();
    const int size[2] = {w, h};
    static_cast<Surface*>(s.get())->CreateBuffer(size, format);
    int stride = 0;
    uint8_t* bits = s->GetBits(&stride);
    // The rgba is copied into a 32-bit word so each 4-byte pixel gets the struct's bytes in the
    // same memory order.
    uint32_t word;
    std::memcpy(&word, &fill, 4);
    for (int y = 0; y < h; ++y) {
        // Rows start `stride` bytes apart, not w times the pixel size.
        uint8_t* row = bits + intptr_t(y) * stride;
        // Coverage surfaces hold one byte per pixel, so only the fill's alpha is used.
        if (format == PixelFormat::kCoverage)
            std::memset(row, fill.a, size_t(w));
        else
            std::fill_n(reinterpret_cast<uint32_t*>(row), w, word);
    }
    return s;
}

// Finds the row by the stride and the column by the format's bytes per pixel. For example, x = 3
// in a 4-byte format lies 12 bytes into the row.
inline const uint8_t* PixelAt(const surface_object& s, int x, int y) {
    int stride = 0;
    const uint8_t* bits = s->GetSourceBits(&stride);
    return bits + intptr_t(y) * stride + intptr_t(x) * BytesPerPixel(s->Format());
}

using Geometry = std::function<void(IPathTo&)>;

// The canvas pipeline: streamed geometry, exact-area cells, RendererCell. Typed holders are
// narrowed once, at construction, as a long-lived caller would keep them.
class CellPen {
public:
    // The outline, generators, driver, edge map and paint are made once and reused by every Fill
    // and Stroke.
    CellPen()
        : outline_(make_object<Outline>()),
          fill_gen_(make_object<OutlineGenPaint>()),
          stroke_gen_(make_object<OutlineGenStroke>()),
          driver_(make_object<PathSegmentToOutline>()),
          map_(make_object<EdgemapCell>()),
          paint_(make_object<PaintSolidColor>()) {
        renderer_obj_ = make_object<RendererCell>();
        // Narrowed to IRendererCell once and cast to the concrete RendererCell; renderer_obj_
        // holds the object that renderer_ points into.
        renderer_ = static_cast<RendererCell*>(
            InterfaceOf<IRendererCell, IRendererCell_IID>(renderer_obj_));
        // The paint is attached once; render only changes its colour.
        renderer_->SetPaint(paint_);
    }
    void SetBlender(const object& b) { renderer_->SetBlender(b); }
    void SetPrecision(float p) {
        fill_gen_->SetPrecision(p);
        stroke_gen_->SetPrecision(p);
    }

    // Builds the outline with the fill generator, then rasterises it onto the surface.
    void Fill(const surface_object& s, const Geometry& g, rgba colour, int alpha = 255) {
        build(g, fill_gen_);
        render(s, colour, alpha);
    }
    void Stroke(const surface_object& s, const Geometry& g, float width, rgba colour,
                int alpha = 255) {
        // The width stays set on stroke_gen_ for later strokes until it is changed.
        stroke_gen_->SetWidth(width);
        build(g, stroke_gen_);
        render(s, colour, alpha);
    }
    IOutline* outline() { return outline_.get(); }

private:
    void build(const Geometry& g, const object& gen) {
        // The outline is shared by fills and strokes, so clearing it first leaves only the current
        // geometry.
        outline_->Clear();
        // Begin binds the driver to the outline and the chosen generator. The geometry callback
        // then streams its path into the driver, and End(nullptr) completes it.
        driver_->Begin(outline_, gen);
        g(*driver_);
        driver_->End(nullptr);
    }
    void render(const surface_object& s, rgba colour, int alpha) {
        int size[2];
        s->Size(size);
        const int rect[4] = {0, 0, size[0], size[1]};
        // Each draw resets the map to the whole surface, fills it from the outline and finishes it
        // before the renderer reads it.
        map_->Reset(rect);
        map_->AddOutline(outline_.get(), nullptr);
        map_->Finish();
        paint_->SetColor(&colour);
        // The renderer gets the finished map and the caller's alpha.
        renderer_->Render(s, map_, nullptr, alpha);
    }

    outline_object outline_;
    outline_gen_object fill_gen_;
    outline_gen_stroke_object stroke_gen_;
    iface_object<IPathSegmentToOutline, IPathSegmentToOutline_IID> driver_;
    edgemap_cell_object map_;
    iface_object<IPaintSolidColor, IPaintSolidColor_IID> paint_;
    object renderer_obj_;
    RendererCell* renderer_;
};

// The general pipeline: sub-scanline crossings, fill rules, RendererOutline.
class OutlinePen {
public:
    // s_ goes to the edge map's Reset on every render. The holders are kept as plain objects and
    // narrowed to their interfaces at each use.
    explicit OutlinePen(int s = 2) : s_(s) {
        outline_ = make_object<Outline>();
        fill_gen_ = make_object<OutlineGenPaint>();
        stroke_gen_ = make_object<OutlineGenStroke>();
        driver_ = make_object<PathSegmentToOutline>();
        map_ = make_object<EdgemapOutline>();
        renderer_ = make_object<RendererOutline>();
        paint_ = make_object<PaintSolidColor>();
    }
    void Fill(const surface_object& s, const Geometry& g, rgba colour, int evenOdd = 0,
              int alpha = 255) {
        build(g, fill_gen_);
        render(s, colour, evenOdd, alpha);
    }
    void Stroke(const surface_object& s, const Geometry& g, float width, rgba colour,
                int alpha = 255) {
        // Narrowed at each call, unlike CellPen's typed stroke generator.
        iface_object<IOutlineGenStroke, IOutlineGenStroke_IID>(stroke_gen_)->SetWidth(width);
        build(g, stroke_gen_);
        render(s, colour, 0, alpha);
    }
    void SetBlender(const object& b) { renderer()->SetBlender(b); }
    RendererOutline* renderer() {
        return static_cast<RendererOutline*>(
            InterfaceOf<IRendererOutline, IRendererOutline_IID>(renderer_));
    }
    // Narrows the stored object to outline_object on each call.
    IOutline* outline() { return outline_object(outline_).get(); }

private:
    void build(const Geometry& g, const object& gen) {
        outline_object(outline_)->Clear();
        iface_object<IPathSegmentToOutline, IPathSegmentToOutline_IID> d(driver_);
        d->Begin(outline_, gen);
        g(*d);
        d->End(nullptr);
    }
    void render(const surface_object& s, rgba colour, int evenOdd, int alpha) {
        int size[2];
        s->Size(size);
        const int rect[4] = {0, 0, size[0], size[1]};
        edgemap_outline_object m(map_);
        // Reset with s_ and the surface rectangle, then Begin, AddOutline and Finish in that
        // order. Finish takes the fill rule, and strokes pass 0.
        m->Reset(s_, rect);
        m->Begin();
        m->AddOutline(outline(), nullptr);
        m->Finish(evenOdd);
        iface_object<IPaintSolidColor, IPaintSolidColor_IID>(paint_)->SetColor(&colour);
        // The paint is attached on every render, after its colour is set.
        renderer()->SetPaint(paint_);
        const int rects[1][4] = {{0, 0, size[0], size[1]}};
        // Passes a single clip rectangle that covers the whole surface.
        renderer()->Render(s, map_, rects, 1, alpha);
    }

    int s_;
    object outline_, fill_gen_, stroke_gen_, driver_, map_, renderer_, paint_;
};

// Geometry helpers.
inline Geometry Polygon(std::vector<vec2f> pts, bool closed = true) {
    return [pts = std::move(pts), closed](IPathTo& p) {
        // An empty point list emits no path at all.
        if (pts.empty()) return;
        p.Move(&pts[0], nullptr, closed);
        // Every point after the first goes in one Lines call; a single point gives Lines(0, …).
        p.Lines(int(pts.size()) - 1, pts.data() + 1);
        // Closed shapes get an explicit line back to the first point, so Rect's four corners
        // become a move and four lines.
        if (closed) p.Line(&pts[0]);
    };
}

inline Geometry Rect(float x0, float y0, float x1, float y1) {
    return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// Rounded rectangle as lines and quarter arcs (clockwise on screen).
inline void RoundRectTo(IPathTo& p, float x0, float y0, float x1, float y1, float r) {
    // A quarter turn in radians, so each ArcAngle below sweeps 90 degrees.
    const float h = 1.5707964f;
    vec2f a{x0 + r, y0};
    p.Move(&a, nullptr, true);
    vec2f e{x1 - r, y0}, c{x1 - r, y0 + r};
    p.Line(&e);
    // Each side runs to where its corner begins. The arc then turns about the corner centre c, and
    // the ratio 1.0 gives a circular corner.
    p.ArcAngle(&c, 1.0f, h);
    e = {x1, y1 - r}, c = {x1 - r, y1 - r};
    p.Line(&e);
    p.ArcAngle(&c, 1.0f, h);
    e = {x0 + r, y1}, c = {x0 + r, y1 - r};
    p.Line(&e);
    p.ArcAngle(&c, 1.0f, h);
    e = {x0, y0 + r}, c = {x0 + r, y0 + r};
    p.Line(&e);
    p.ArcAngle(&c, 1.0f, h);
}

inline Geometry Ellipse(float cx, float cy, float rx, float ry) {
    return [=](IPathTo& p) {
        // Starts at the rightmost point and sweeps a full turn (2π) about the centre. The second
        // argument is ry/rx here, where the round-rectangle corners pass 1.0.
        vec2f a{cx + rx, cy}, c{cx, cy};
        p.Move(&a, nullptr, true);
        p.ArcAngle(&c, ry / rx, 6.2831855f);
    };
}

}  // namespace korvel::testing

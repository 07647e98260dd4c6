// A slow, obvious reference renderer for checking the engine: every shape is an exact
// point-in-shape predicate, sampled 16 × 16 times per pixel; the coverage (rounded to 8 bits)
// is composited with the engine's own BlenderOverlap, so differences come from geometry and
// rasterisation only.
//
// The same shape descriptions also emit engine geometry (IPathTo), so one scene drives both.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/pixels/draw_util.h"

namespace korvel::testing {

struct Shape {
    enum Kind { kPolygon, kEllipse, kRoundRect, kRoundRectStroke, kLink, kArcStroke, kPolyStroke };
    Kind kind;
    std::vector<vec2f> pts = {};           // polygon / link / polyline vertices
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // rectangles; ellipse centre (x0, y0) radii (x1, y1)
    float r = 0;                           // corner radius, arc radius
    float width = 1;                       // stroke width
    float a0 = 0, sweep = 0;               // arcs: centre (x0, y0)
    rgba colour{255, 0, 0, 0};

    bool Inside(float x, float y) const;
    void Emit(IPathTo& p) const;
    bool IsStroke() const { return kind >= kRoundRectStroke; }
    void Bounds(float b[4]) const;
};

using Scene = std::vector<Shape>;

// The canvas-like scene: grid every 25 px, rounded boxes filled and stroked, orthogonal links
// with rounded corners, ellipses and arcs. Deterministic from the seed.
Scene CanvasScene(int w, int h, int boxes, int links, uint32_t seed);
// Random triangles, stars, ellipses and stroked polylines.
Scene RandomScene(int w, int h, int count, uint32_t seed);

// Draws with the engine (cell pipeline) onto an opaque white surface of format 1.
surface_object DrawEngine(const Scene& scene, int w, int h, float precision = 1.0f);
// Draws with the supersampling reference.
surface_object DrawReference(const Scene& scene, int w, int h);

struct ImageDiff {
    int max = 0;               // largest channel difference
    long differing = 0;        // pixels with any difference
    long over[3] = {0, 0, 0};  // pixels differing by more than 8, 24, 48
};
ImageDiff Compare(const surface_object& a, const surface_object& b);
std::string Describe(const ImageDiff& d);

}  // namespace korvel::testing

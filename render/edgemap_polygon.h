// EdgemapPolygon: convex polygons with per-vertex texture coordinates, scan-converted into
// 2^s sub-scanlines per pixel row. Each sub-scanline of a polygon keeps its left and right
// crossing (x in pixels) with the texture coordinates (u, v) interpolated along the edges, so
// RendererPolygon can anti-alias the edges and map the texture across the span.
//
// The same robustness rules as the other maps hold: non-finite vertices drop the polygon, rows
// are clipped to the map, x is clamped to it.
//
// Combine clips the polygons by a finished outline map (a clip path): each span is cut at the
// other map's toggles on the same sample line. A span may fall apart into several pieces; the
// first stays in place, the others become extra spans of the record. The texture coordinates
// of a cut end are interpolated along the span, so the texture mapping does not change.
#pragma once

#include <vector>

#include "base/object.h"
#include "render/vector.h"

namespace korvel {

class IEdgemapOutlineInfo;

struct PolygonSubline {
    float lx, lu, lv, rx, ru, rv;  // lx > rx: the polygon misses this sub-scanline
};

struct PolygonRecord {
    int first_row, last_row;          // pixel rows [first_row, last_row)
    std::vector<PolygonSubline> sub;  // (last_row − first_row)·2^s entries
    // Further spans of a sub-scanline, once Combine has cut one into several pieces: the index
    // is into `sub`; sorted by it. Empty for a polygon as added.
    struct Extra {
        int index;
        PolygonSubline span;
    };
    std::vector<Extra> extra;
    bool cut = false;  // Combine has cut the spans (pieces may be tiny)
};

struct EdgemapPolygonInfo {
    int s;
    int min_row, max_row;
    const std::vector<PolygonRecord>* polygons;
};

class IEdgemapPolygonInfo {
public:
    // False when no polygon was added.
    virtual bool GetInfo(EdgemapPolygonInfo* out) = 0;

protected:
    ~IEdgemapPolygonInfo() = default;
};

class IEdgemapPolygon : public IEdgemapPolygonInfo {
public:
    virtual void Reset(int s, const int rect[4]) = 0;
    // One convex polygon of count >= 3 vertices (fewer add nothing), each with (u, v).
    virtual void AddPolygon(int count, const vec2f* points, const vec2f* texcoords,
                            const t_matrix3* m) = 0;
    // Keeps the parts of the polygons inside `other` (op 0) or outside it (op 1); other values
    // do nothing.
    virtual void Combine(int op, IEdgemapOutlineInfo* other) = 0;

protected:
    ~IEdgemapPolygon() = default;
};

KORVEL_DECLARE_IID(IEdgemapPolygonInfo_IID, 0x52454e44, 0x4544504f, 0, 1);
KORVEL_DECLARE_IID(IEdgemapPolygon_IID, 0x52454e44, 0x4544504f, 0, 2);

class EdgemapPolygon final : public IEdgemapPolygon, public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override;
    bool GetInfo(EdgemapPolygonInfo* out) override;
    void Reset(int s, const int rect[4]) override;
    void AddPolygon(int count, const vec2f* points, const vec2f* texcoords,
                    const t_matrix3* m) override;
    void Combine(int op, IEdgemapOutlineInfo* other) override;

private:
    int s_ = 2;
    int rect_[4] = {0, 0, 0, 0};
    std::vector<PolygonRecord> polys_;
};

}  // namespace korvel

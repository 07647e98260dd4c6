// Outlines: lists of closed polygons in device space, the hand-off between the geometry stages
// (flattener, stroker) and the edge maps.
//
// A contour is a singly linked list of points; its last point connects back to its first.
// Points are inserted through handles: a handle is the address of a next-link inside a list
// (the first link of a contour, or the next field of a point). Inserting P at handle h puts P
// between the link's owner and the record the link pointed to and answers the address of P's
// own next field. Inserting repeatedly at the returned handle appends in order; inserting
// repeatedly at one fixed handle builds the points in reverse order in front of the older
// ones. The stroker walks one side of a ribbon forwards and the other backwards with these two
// behaviours.
//
// Every record comes from the outline's lump allocator and is released only by Clear.
#pragma once

#include <algorithm>
#include <cmath>

#include "base/memlump.h"
#include "base/object.h"
#include "render/vector.h"

namespace korvel {

struct OutlinePoint {
    float x, y;
    OutlinePoint* next;
};
struct OutlineContour {
    OutlinePoint* first;
    OutlineContour* next;
};
using OutlineHandle = OutlinePoint**;

// Calls edge(x0, y0, x1, y1) for every edge of every contour starting at first, with the points
// transformed by m; each contour is closed back to its first point unless it already ends
// there. The one walk both edge maps share.
template <class F>
void ForEachClosedEdge(const OutlineContour* first, const t_matrix3& m, F&& edge) {
    for (const OutlineContour* c = first; c; c = c->next) {
        const OutlinePoint* p = c->first;
        if (!p) continue;
        const vec2f start = m.apply({p->x, p->y});
        vec2f prev = start;
        for (p = p->next; p; p = p->next) {
            const vec2f q = m.apply({p->x, p->y});
            edge(prev.x, prev.y, q.x, q.y);
            prev = q;
        }
        if (prev.x != start.x || prev.y != start.y) edge(prev.x, prev.y, start.x, start.y);
    }
}

struct OutlineInfo {
    float bbox[4];  // min x, min y, max x, max y
    OutlineContour* first;
};

class IOutlineInfo {
public:
    // False (out untouched) when the outline has no point.
    virtual bool GetInfo(OutlineInfo* out) = 0;

protected:
    ~IOutlineInfo() = default;
};

class IOutline : public IOutlineInfo {
public:
    virtual void Clear() = 0;
    virtual void Copy(IOutlineInfo* source) = 0;
    virtual OutlineHandle NewContour() = 0;
    virtual OutlineHandle InsertPoints(OutlineHandle h, const vec2f* points, int count) = 0;
    virtual OutlineHandle InsertPoint(OutlineHandle h, const vec2f* point) = 0;
    // Clips every contour to a rectangle given in the space m maps to device space.
    virtual void ClipRect(const float rect[4], const t_matrix3* m) = 0;

protected:
    ~IOutline() = default;
};

KORVEL_DECLARE_IID(IOutlineInfo_IID, 0x52454e44, 0x4f55544c, 0, 1);
KORVEL_DECLARE_IID(IOutline_IID, 0x52454e44, 0x4f55544c, 0, 2);

class Outline final : public IOutline, public virtual object_base {
public:
    Outline() : alloc_(1024) {}
    void* query_interface(const iid& id) noexcept override;

    bool GetInfo(OutlineInfo* out) override;
    void Clear() override;
    void Copy(IOutlineInfo* source) override;
    OutlineHandle NewContour() override;
    OutlineHandle InsertPoints(OutlineHandle h, const vec2f* points, int count) override;
    OutlineHandle InsertPoint(OutlineHandle h, const vec2f* point) override;
    void ClipRect(const float rect[4], const t_matrix3* m) override;

private:
    void widen(float x, float y) noexcept;

    MemAllocLump_inc alloc_;
    bool has_points_ = false;
    float bbox_[4] = {0, 0, 0, 0};
    OutlineContour* first_ = nullptr;
    OutlineContour* last_ = nullptr;
};

using outline_object = iface_object<IOutline, IOutline_IID>;

// The box of an outline's points after the transform m, from the images of its box's four
// corners (which bound the images of all its points under an affine map), as
// {x0, y0, x1, y1}. False when a corner is not finite; the box then says nothing.
inline bool TransformedBox(const OutlineInfo& oi, const t_matrix3& m, double box[4]) {
    box[0] = box[1] = 1e300;
    box[2] = box[3] = -1e300;
    const float cx[4] = {oi.bbox[0], oi.bbox[2], oi.bbox[0], oi.bbox[2]};
    const float cy[4] = {oi.bbox[1], oi.bbox[1], oi.bbox[3], oi.bbox[3]};
    bool finite = true;
    for (int i = 0; i < 4; ++i) {
        const vec2f p = m.apply({cx[i], cy[i]});
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) finite = false;
        box[0] = std::min(box[0], double(p.x));
        box[1] = std::min(box[1], double(p.y));
        box[2] = std::max(box[2], double(p.x));
        box[3] = std::max(box[3], double(p.y));
    }
    return finite;
}

}  // namespace korvel

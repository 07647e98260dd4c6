/*
 * Keeps closed polygons as linked lists of contour and point records from one lump allocator, with
 * a running bounding box. NewContour appends a contour and answers the handle of its first link,
 * InsertPoint threads points in through handles and widens the box, and Clear drops every record
 * at once. Copy and ClipRect rebuild the lists through these same calls, so the box covers the
 * points inserted since the last Clear.
 */
#include "render/outline.h"

#include <algorithm>
#include <vector>

namespace korvel {

void* Outline::query_interface(const iid& id) noexcept {
    if (id == IOutline_IID::get()) return static_cast<IOutline*>(this);
    if (id == IOutlineInfo_IID::get()) return static_cast<IOutlineInfo*>(this);
    return object_base::query_interface(id);
}

bool Outline::GetInfo(OutlineInfo* out) {
    if (!has_points_) return false;
    std::copy(bbox_, bbox_ + 4, out->bbox);
    out->first = first_;
    return true;
}

void Outline::Clear() {
    // Releases every contour and point record in one step, so any handle or OutlineInfo.first
    // taken earlier dangles after this.
    alloc_.reset();
    first_ = last_ = nullptr;
    has_points_ = false;
}

void Outline::Copy(IOutlineInfo* source) {
    // Copying onto itself would clear the very records it is about to read, so it does nothing.
    if (source == static_cast<IOutlineInfo*>(this)) return;
    Clear();
    OutlineInfo info;
    if (!source || !source->GetInfo(&info)) return;
    for (OutlineContour* c = info.first; c; c = c->next) {
        OutlineHandle h = NewContour();
        for (OutlinePoint* p = c->first; p; p = p->next) {
            const vec2f v{p->x, p->y};
            h = InsertPoint(h, &v);
        }
    }
}

OutlineHandle Outline::NewContour() {
    auto* c = static_cast<OutlineContour*>(alloc_.alloc(sizeof(OutlineContour)));
    c->first = nullptr;
    c->next = nullptr;
    (last_ ? last_->next : first_) = c;
    last_ = c;
    return &c->first;
}

void Outline::widen(float x, float y) noexcept {
    // The first point sets the box to itself and later ones stretch it: (2, 3) then (-1, 5) gives
    // {-1, 3, 2, 5}.
    if (!has_points_) {
        bbox_[0] = bbox_[2] = x;
        bbox_[1] = bbox_[3] = y;
        has_points_ = true;
        return;
    }
    bbox_[0] = std::min(bbox_[0], x);
    bbox_[1] = std::min(bbox_[1], y);
    bbox_[2] = std::max(bbox_[2], x);
    bbox_[3] = std::max(bbox_[3], y);
}

OutlineHandle Outline::InsertPoint(OutlineHandle h, const vec2f* p) {
    // A null handle inserts nothing and answers null, so a chain of inserts started on one stays
    // empty.
    if (!h) return nullptr;
    auto* r = static_cast<OutlinePoint*>(alloc_.alloc(sizeof(OutlinePoint)));
    r->x = p->x;
    r->y = p->y;
    r->next = *h;
    *h = r;
    widen(p->x, p->y);
    return &r->next;
}

OutlineHandle Outline::InsertPoints(OutlineHandle h, const vec2f* points, int count) {
    for (int i = 0; i < count; ++i) h = InsertPoint(h, &points[i]);
    return h;
}

// Sutherland–Hodgman against the four half-planes, in the rectangle's own space. Crossing edges
// get the linearly interpolated point, mapped back through m.
void Outline::ClipRect(const float rect[4], const t_matrix3* mp) {
    const t_matrix3 m = mp ? *mp : t_matrix3::identity();
    t_matrix3 inv;
    Inverse(m, inv);
    // The rectangle's corners may come in any order, and lo and hi hold the min and max per axis.
    const float lo[2] = {std::min(rect[0], rect[2]), std::min(rect[1], rect[3])};
    const float hi[2] = {std::max(rect[0], rect[2]), std::max(rect[1], rect[3])};
    std::vector<vec2f> poly, next;
    std::vector<std::vector<vec2f>> result;
    for (OutlineContour* c = first_; c; c = c->next) {
        poly.clear();
        for (OutlinePoint* p = c->first; p; p = p->next) poly.push_back(inv.apply({p->x, p->y}));
        // Sides 0 and 1 keep x >= lo and y >= lo, sides 2 and 3 keep x <= hi and y <= hi, and a
        // polygon that empties stops the passes early.
        for (int side = 0; side < 4 && !poly.empty(); ++side) {
            const int axis = side & 1;
            const bool keepAbove = side < 2;
            const float bound = keepAbove ? lo[axis] : hi[axis];
            auto inside = [&](vec2f v) {
                const float c = axis ? v.y : v.x;
                return keepAbove ? c >= bound : c <= bound;
            };
            next.clear();
            for (size_t i = 0; i < poly.size(); ++i) {
                const vec2f a = poly[i], b = poly[(i + 1) % poly.size()];
                const bool ia = inside(a), ib = inside(b);
                if (ia) next.push_back(a);
                if (ia != ib) {
                    const float ca = axis ? a.y : a.x, cb = axis ? b.y : b.x;
                    // ia != ib puts a and b on opposite sides, so cb != ca; ca = -1, cb = 3 and
                    // bound 0 give t = 0.25.
                    const float t = (bound - ca) / (cb - ca);
                    vec2f x{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
                    // Snapping to the bound keeps rounding in t from leaving the point off the
                    // edge.
                    if (axis)
                        x.y = bound;
                    else
                        x.x = bound;
                    next.push_back(x);
                }
            }
            poly.swap(next);
        }
        std::vector<vec2f> dev;
        for (const vec2f& v : poly) dev.push_back(m.apply(v));
        result.push_back(std::move(dev));
    }
    // Rebuild: the records are rewritten from scratch so the bbox covers survivors only.
    Clear();
    // Each old contour yields one new contour, which is empty when clipping removed all of it.
    for (const auto& poly2 : result) {
        OutlineHandle h = NewContour();
        InsertPoints(h, poly2.data(), int(poly2.size()));
    }
}

}  // namespace korvel

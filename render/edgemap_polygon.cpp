/*
 * Records textured polygons as spans per sub-scanline and cuts them by a finished outline map.
 * AddPolygon transforms the points, and at each sample line an edge crosses it keeps the leftmost
 * and rightmost crossing with their interpolated texture coordinates, giving one span per
 * sub-scanline of the polygon's rows. GetInfo reports the lowest first row and highest last row
 * over all polygons. Combine replaces each span by its pieces inside (op 0) or outside (op 1) the
 * other map's toggle intervals, keeping the first piece in place and the rest as extra spans
 * tagged with their sub-scanline.
 */
#include "render/edgemap_polygon.h"

#include <algorithm>
#include <cmath>

#include "render/edgemap_outline.h"  // kMaxMapCoord, kMaxSubsample

namespace korvel {

void* EdgemapPolygon::query_interface(const iid& id) noexcept {
    if (id == IEdgemapPolygon_IID::get()) return static_cast<IEdgemapPolygon*>(this);
    if (id == IEdgemapPolygonInfo_IID::get()) return static_cast<IEdgemapPolygonInfo*>(this);
    return object_base::query_interface(id);
}

void EdgemapPolygon::Reset(int s, const int rect[4]) {
    s_ = std::clamp(s, 0, kMaxSubsample);
    for (int i = 0; i < 4; ++i) rect_[i] = std::clamp(rect[i], -kMaxMapCoord, kMaxMapCoord);
    // Every recorded polygon is dropped.
    polys_.clear();
}

bool EdgemapPolygon::GetInfo(EdgemapPolygonInfo* out) {
    // Without polygons there is nothing to report; the row range starts at the opposite rectangle
    // edges so the loop yields the true minimum and maximum.
    if (polys_.empty()) return false;
    out->s = s_;
    out->min_row = rect_[3];
    out->max_row = rect_[1];
    for (const PolygonRecord& p : polys_) {
        out->min_row = std::min(out->min_row, p.first_row);
        out->max_row = std::max(out->max_row, p.last_row);
    }
    out->polygons = &polys_;
    return true;
}

void EdgemapPolygon::AddPolygon(int count, const vec2f* pts, const vec2f* tex,
                                const t_matrix3* mp) {
    if (count < 3 || !pts || !tex) return;
    const t_matrix3 m = mp ? *mp : t_matrix3::identity();
    std::vector<vec2f> p(static_cast<size_t>(count));
    double ymin = 1e300, ymax = -1e300;
    for (int i = 0; i < count; ++i) {
        p[size_t(i)] = m.apply(pts[i]);
        // A single non-finite point or texture coordinate drops the whole polygon.
        if (!std::isfinite(p[size_t(i)].x) || !std::isfinite(p[size_t(i)].y)) return;
        if (!std::isfinite(tex[i].x) || !std::isfinite(tex[i].y)) return;
        ymin = std::min(ymin, double(p[size_t(i)].y));
        ymax = std::max(ymax, double(p[size_t(i)].y));
    }
    // Compare in doubles before converting: a polygon far below or above the map must not
    // reach the int conversion (whose result would be undefined).
    const double lo = std::max(std::floor(ymin), double(rect_[1]));
    const double hi = std::min(std::ceil(ymax), double(rect_[3]));
    // A rectangle with no width also drops the polygon.
    if (!(lo < hi) || rect_[0] >= rect_[2]) return;
    const int r0 = int(lo), r1 = int(hi);
    PolygonRecord rec;
    rec.first_row = r0;
    rec.last_row = r1;
    const int sub = 1 << s_;
    // There is one entry per sub-scanline of rows [r0, r1); lx above rx marks a line no edge has
    // reached.
    rec.sub.assign(size_t(r1 - r0) * size_t(sub), {1, 0, 0, 0, 0, 0});  // lx > rx: empty
    for (PolygonSubline& l : rec.sub) l.lx = 1e30f, l.rx = -1e30f;
    const float xlo = float(rect_[0]), xhi = float(rect_[2]);
    for (int i = 0; i < count; ++i) {
        vec2f a = p[size_t(i)], b = p[size_t((i + 1) % count)];
        vec2f ta = tex[i], tb = tex[(i + 1) % count];
        if (a.y == b.y) continue;
        if (a.y > b.y) std::swap(a, b), std::swap(ta, tb);
        // Sub-scanlines whose sample line (k + 0.5)/2^s lies in [a.y, b.y).
        const double k0 = std::max(std::ceil(double(a.y) * sub - 0.5), double(r0) * sub);
        const double k1 = std::min(std::ceil(double(b.y) * sub - 0.5), double(r1) * sub);
        if (!(k0 < k1)) continue;  // the edge misses the map's rows (also keeps ints in range)
        for (int k = int(k0); k < int(k1); ++k) {
            const double y = (k + 0.5) / sub;
            const double t = (y - a.y) / (double(b.y) - a.y);
            // x is clamped to the rectangle's columns; u and v follow the same t along the edge,
            // unclamped.
            const float x = std::clamp(float(a.x + (b.x - a.x) * t), xlo, xhi);
            const float u = float(ta.x + (tb.x - ta.x) * t), v = float(ta.y + (tb.y - ta.y) * t);
            PolygonSubline& l = rec.sub[size_t(k - r0 * sub)];
            // Only the extreme crossings survive, so each line holds one span from its leftmost to
            // its rightmost edge.
            if (x < l.lx) l.lx = x, l.lu = u, l.lv = v;
            if (x > l.rx) l.rx = x, l.ru = u, l.rv = v;
        }
    }
    polys_.push_back(std::move(rec));
}

namespace {

// The span's point at x, with its texture coordinates interpolated along the span.
void PointAt(const PolygonSubline& l, float x, float* u, float* v) {
    // A span of zero width takes its left texture point.
    const float t = l.rx > l.lx ? (x - l.lx) / (l.rx - l.lx) : 0.0f;
    *u = l.lu + (l.ru - l.lu) * t;
    *v = l.lv + (l.rv - l.lv) * t;
}

// The part [a, b] of span l, with texture coordinates from l's own linear interpolation, so
// cutting leaves the mapping unchanged.
PolygonSubline Piece(const PolygonSubline& l, float a, float b) {
    PolygonSubline p;
    p.lx = a;
    p.rx = b;
    PointAt(l, a, &p.lu, &p.lv);
    PointAt(l, b, &p.ru, &p.rv);
    return p;
}

}  // namespace

void EdgemapPolygon::Combine(int op, IEdgemapOutlineInfo* otherIf) {
    // Only op 0 (keep the parts inside the other map) and op 1 (keep the parts outside) are
    // handled; any other op, or a null map, changes nothing.
    if ((op != 0 && op != 1) || !otherIf) return;
    const EdgemapOutlineInfo* o = otherIf->GetInfo();
    if (!o) return;
    const int sub = 1 << s_;
    const int oSub = 1 << o->s;
    std::vector<std::pair<float, float>> inside;  // the other map's intervals, in pixels
    std::vector<PolygonSubline> pieces;
    for (PolygonRecord& rec : polys_) {
        std::vector<PolygonRecord::Extra> extra;
        size_t e = 0;  // next old extra span
        for (size_t k = 0; k < rec.sub.size(); ++k) {
            // The other map's sub-scanline holding this one's sample line.
            const int64_t K = int64_t(rec.first_row) * sub + int64_t(k);
            // With this map at s = 2 and the other at s = 0, K = 5 samples at 5.5/4 = 1.375
            // pixels, so ko = floor(5.5·1/4) = 1.
            const int64_t ko = int64_t(std::floor((double(K) + 0.5) * oSub / sub));
            inside.clear();
            // Lines outside the other map's data bounds get no intervals: op 0 empties them and op
            // 1 keeps them whole.
            if (o->heads && ko >= int64_t(o->y0) * oSub && ko < int64_t(o->y1) * oSub) {
                float enter = 0;
                for (const Crossing* c = o->heads[ko - int64_t(o->y0) * oSub]; c; c = c->next) {
                    // The list is read as finished toggles: each leave closes the interval opened
                    // by the last enter.
                    if (c->winding > 0)
                        enter = float(c->x) / 256;
                    else
                        inside.emplace_back(enter, float(c->x) / 256);
                }
            }
            pieces.clear();
            auto cut = [&](const PolygonSubline& l) {
                if (!(l.lx < l.rx)) return;
                float from = l.lx;  // op 1: start of the next outside piece
                for (const auto& [a, b] : inside) {
                    // Finished lists give intervals in increasing x, so for op 1 the gaps between
                    // the overlapping intervals are the outside pieces.
                    if (b <= l.lx || a >= l.rx) continue;
                    if (op == 0) {
                        pieces.push_back(Piece(l, std::max(a, l.lx), std::min(b, l.rx)));
                    } else {
                        if (a > from) pieces.push_back(Piece(l, from, a));
                        from = std::max(from, b);
                    }
                }
                if (op == 1 && from < l.rx) pieces.push_back(Piece(l, from, l.rx));
            };
            cut(rec.sub[k]);
            // Spans added by an earlier Combine are cut as well; they were stored in increasing k,
            // so the single forward index e meets each one once.
            for (; e < rec.extra.size() && rec.extra[e].index == int(k); ++e)
                cut(rec.extra[e].span);
            if (pieces.empty()) {
                rec.sub[k].lx = 1e30f;  // empty
                rec.sub[k].rx = -1e30f;
                continue;
            }
            // The first piece stays in place and the rest become extra spans of line k, rebuilt in
            // increasing k for the next Combine.
            rec.sub[k] = pieces[0];
            for (size_t i = 1; i < pieces.size(); ++i) extra.push_back({int(k), pieces[i]});
        }
        rec.extra = std::move(extra);
        rec.cut = true;
    }
}

}  // namespace korvel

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
    polys_.clear();
}

bool EdgemapPolygon::GetInfo(EdgemapPolygonInfo* out) {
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

void EdgemapPolygon::AddPolygon(int count, const vec2f* pts, const vec2f* tex, const t_matrix3* mp) {
    if (count < 3 || !pts || !tex) return;
    const t_matrix3 m = mp ? *mp : t_matrix3::identity();
    std::vector<vec2f> p(static_cast<size_t>(count));
    double ymin = 1e300, ymax = -1e300;
    for (int i = 0; i < count; ++i) {
        p[size_t(i)] = m.apply(pts[i]);
        if (!std::isfinite(p[size_t(i)].x) || !std::isfinite(p[size_t(i)].y)) return;
        if (!std::isfinite(tex[i].x) || !std::isfinite(tex[i].y)) return;
        ymin = std::min(ymin, double(p[size_t(i)].y));
        ymax = std::max(ymax, double(p[size_t(i)].y));
    }
    // Compare in doubles before converting: a polygon far below or above the map must not
    // reach the int conversion (whose result would be undefined).
    const double lo = std::max(std::floor(ymin), double(rect_[1]));
    const double hi = std::min(std::ceil(ymax), double(rect_[3]));
    if (!(lo < hi) || rect_[0] >= rect_[2]) return;
    const int r0 = int(lo), r1 = int(hi);
    PolygonRecord rec;
    rec.first_row = r0;
    rec.last_row = r1;
    const int sub = 1 << s_;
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
            const float x = std::clamp(float(a.x + (b.x - a.x) * t), xlo, xhi);
            const float u = float(ta.x + (tb.x - ta.x) * t), v = float(ta.y + (tb.y - ta.y) * t);
            PolygonSubline& l = rec.sub[size_t(k - r0 * sub)];
            if (x < l.lx) l.lx = x, l.lu = u, l.lv = v;
            if (x > l.rx) l.rx = x, l.ru = u, l.rv = v;
        }
    }
    polys_.push_back(std::move(rec));
}

}  // namespace korvel

/*
 * Builds and post-processes the sub-scanline crossing map. Reset sizes one list head per
 * sub-scanline of the clamped rectangle and clears everything. AddOutline widens the data bounds
 * to the outline's transformed box, then feeds each closed edge to AddEdge, which pushes one
 * crossing per sample line onto the unsorted lists. Finish rewrites each list in place into
 * fill-rule toggles, and Combine merges two finished maps row by row into fresh toggle lists. All
 * records come from one lump that Begin and Reset release together, and lists outside the data
 * bounds stay empty, so only bounded rows ever need clearing.
 */
#include "render/edgemap_outline.h"

#include <algorithm>
#include <cmath>

#include "render/path.h"

namespace korvel {

void* EdgemapOutline::query_interface(const iid& id) noexcept {
    if (id == IEdgemapOutline_IID::get()) return static_cast<IEdgemapOutline*>(this);
    if (id == IEdgemapOutlineInfo_IID::get()) return static_cast<IEdgemapOutlineInfo*>(this);
    return object_base::query_interface(id);
}

void EdgemapOutline::Reset(int s, const int rect[4]) {
    s_ = std::clamp(s, 0, kMaxSubsample);
    for (int i = 0; i < 4; ++i) rect_[i] = std::clamp(rect[i], -kMaxMapCoord, kMaxMapCoord);
    // h is zero for an empty or inverted rectangle, which leaves no heads at all.
    const int h = std::max(0, rect_[3] - rect_[1]);
    // Every head must be null afterwards: set_count keeps the storage when the count is
    // unchanged, and the records the old heads point to are about to be reused.
    if (heads_.count() == (h << s_))
        std::fill(heads_.begin(), heads_.end(), nullptr);
    else
        heads_.set_count(h << s_);
    has_data_ = false;
    std::fill(bounds_, bounds_ + 4, 0);
    alloc_.reset();
    records_ = 0;
}

void EdgemapOutline::Begin() {
    // Only rows inside the previous data bounds can hold crossings, so nulling them restores
    // all-null heads without touching the rest of the map; the lump reset below frees their
    // records in one step.
    if (has_data_) {
        const int a = (bounds_[1] - rect_[1]) << s_, b = (bounds_[3] - rect_[1]) << s_;
        std::fill(heads_.begin() + a, heads_.begin() + b, nullptr);
    }
    has_data_ = false;
    alloc_.reset();
    records_ = 0;
}

const EdgemapOutlineInfo* EdgemapOutline::GetInfo() {
    info_.s = s_;
    if (!has_data_) {
        info_.x0 = info_.y0 = info_.x1 = info_.y1 = 0;
        info_.heads = nullptr;
    } else {
        info_.x0 = bounds_[0];
        info_.y0 = bounds_[1];
        info_.x1 = bounds_[2];
        info_.y1 = bounds_[3];
        // heads is offset so that index 0 is the first sub-scanline of the data bounds, which is
        // how other maps index it from y0·2^s.
        info_.heads = heads_.data() + ((bounds_[1] - rect_[1]) << s_);
    }
    return &info_;
}

Crossing* EdgemapOutline::new_crossing(int x, int w, Crossing* next) {
    // Records are never freed one by one; they live until Begin or Reset resets the lump.
    auto* c = static_cast<Crossing*>(alloc_.alloc(sizeof(Crossing)));
    c->x = x;
    c->winding = w;
    c->weight = 0;
    c->next = next;
    return c;
}

// Lists outside the data bounds are always empty, so widening needs no clearing here.
void EdgemapOutline::widen_bounds(int x0, int y0, int x1, int y1) {
    if (!has_data_) {
        bounds_[0] = x0, bounds_[1] = y0, bounds_[2] = x1, bounds_[3] = y1;
        has_data_ = true;
        return;
    }
    bounds_[0] = std::min(bounds_[0], x0);
    bounds_[1] = std::min(bounds_[1], y0);
    bounds_[2] = std::max(bounds_[2], x1);
    bounds_[3] = std::max(bounds_[3], y1);
}

void EdgemapOutline::AddEdge(double ax, double ay, double bx, double by) {
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by))
        return;
    // With no data bounds there are no rows to clip to, so a direct call before any AddOutline, or
    // after Begin, adds nothing.
    if (!has_data_) return;
    const double sub = double(1 << s_);
    // Ends round to the nearest sub-scanline. With s = 2, ay = 1.3 gives Ya = floor(5.2 + 0.5) = 5
    // and by = 2.1 gives Yb = 8, so the edge crosses the sample lines of k = 5, 6 and 7; an edge
    // that is horizontal after rounding crosses none.
    double Ya = std::floor(ay * sub + 0.5), Yb = std::floor(by * sub + 0.5);
    if (Ya == Yb) return;
    double Xa = std::floor(ax * 256 + 0.5), Xb = std::floor(bx * 256 + 0.5);
    int w = 1;
    // The walk always goes downward, and the winding keeps the original direction.
    if (Ya > Yb) {
        std::swap(Ya, Yb);
        std::swap(Xa, Xb);
        w = -1;
    }
    const double cy0 = double(bounds_[1]) * sub, cy1 = double(bounds_[3]) * sub;
    const double kfrom = std::max(Ya, cy0), kto = std::min(Yb, cy1);
    // Clipping to the bounds before converting keeps k0 and k1 in int range however far away the
    // edge lies.
    if (kfrom >= kto) return;
    const double cx0 = double(bounds_[0]) * 256, cx1 = double(bounds_[2]) * 256;
    const double slope = (Xb - Xa) / (Yb - Ya);
    const int k0 = int(kfrom), k1 = int(kto);
    // When its crossings would pass the limit, the whole edge is dropped, never just part of it.
    if (records_ + size_t(k1 - k0) > kMaxMapRecords) return;
    records_ += size_t(k1 - k0);
    const int base = rect_[1] << s_;
    for (int k = k0; k < k1; ++k) {
        // x on the centre line k + 0.5, interpolated between the rounded ends.
        double x = Xa + (double(k) + 0.5 - Ya) * slope;
        // Clamping to the bounds' left and right edges keeps the winding of edges beside the map
        // and keeps the int conversion in range.
        x = std::clamp(x, cx0, cx1);
        // base is the rectangle's first sub-scanline; k lies within the data bounds, which lie
        // within the rectangle, so the index is in range.
        Crossing*& head = heads_[k - base];
        head = new_crossing(int(x), w, head);
    }
}

void EdgemapOutline::AddOutline(IOutlineInfo* outline, const t_matrix3* mp) {
    OutlineInfo oi;
    if (!outline || !outline->GetInfo(&oi)) return;
    const t_matrix3 m = mp ? *mp : t_matrix3::identity();
    double box[4];
    const bool finite = TransformedBox(oi, m, box);
    double bx0 = box[0], by0 = box[1], bx1 = box[2], by1 = box[3];
    // A non-finite box (a NaN or infinite point somewhere) says nothing: use the whole map.
    if (!finite) bx0 = rect_[0], by0 = rect_[1], bx1 = rect_[2], by1 = rect_[3];
    // The box is widened to whole pixels and cut to the rectangle; an outline wholly outside
    // leaves the bounds and the lists untouched.
    const double vx0 = std::max(std::floor(bx0), double(rect_[0]));
    const double vy0 = std::max(std::floor(by0), double(rect_[1]));
    const double vx1 = std::min(std::ceil(bx1), double(rect_[2]));
    const double vy1 = std::min(std::ceil(by1), double(rect_[3]));
    if (!(vx0 < vx1 && vy0 < vy1)) return;
    // Bounds must grow before the edges are walked, because AddEdge clips to them.
    widen_bounds(int(vx0), int(vy0), int(vx1), int(vy1));
    ForEachClosedEdge(oi.first, m,
                      [this](float x0, float y0, float x1, float y1) { AddEdge(x0, y0, x1, y1); });
}

namespace {
// Sorts a list by x and merges equal x into scratch.
void gather(const Crossing* c, std::vector<std::pair<int, int>>& out) {
    // Pairs sort by x and then winding; each run of one x is summed in place, and a zero sum drops
    // that x, so +1 and −1 at the same x cancel.
    out.clear();
    for (; c; c = c->next) out.emplace_back(c->x, c->winding);
    std::sort(out.begin(), out.end());
    size_t n = 0;
    for (size_t i = 0; i < out.size();) {
        int x = out[i].first, w = 0;
        for (; i < out.size() && out[i].first == x; ++i) w += out[i].second;
        if (w != 0) out[n++] = {x, w};
    }
    out.resize(n);
}
}  // namespace

std::vector<std::pair<int, int>> EdgemapOutline::Crossings(int k) const {
    std::vector<std::pair<int, int>> out;
    const int idx = k - (rect_[1] << s_);
    // A sub-scanline outside the rectangle gives an empty result.
    if (idx < 0 || idx >= heads_.count()) return out;
    gather(heads_[idx], out);
    return out;
}

void EdgemapOutline::Finish(int evenOdd) {
    if (!has_data_) return;
    // Only rows inside the data bounds can hold crossings.
    const int a = (bounds_[1] - rect_[1]) << s_, b = (bounds_[3] - rect_[1]) << s_;
    for (int i = a; i < b; ++i) {
        Crossing* list = heads_[i];
        if (!list) continue;
        gather(list, scratch_);
        // Rewrite the toggles into the list's own records (never more toggles than records).
        Crossing* rec = list;
        Crossing** link = &heads_[i];
        int sum = 0;
        // Crossings of +1 at x = 100 and 200 and of −1 at 300 and 400 give running sums 1, 2, 1,
        // 0. Non-zero keeps an enter at 100 and a leave at 400; even-odd keeps all four,
        // alternately enter and leave.
        for (const auto& [x, w] : scratch_) {
            const int before = sum;
            sum += w;
            const bool inBefore = evenOdd ? (before & 1) != 0 : before != 0;
            const bool inAfter = evenOdd ? (sum & 1) != 0 : sum != 0;
            if (inBefore == inAfter) continue;
            rec->x = x;
            rec->winding = inAfter ? 1 : -1;
            *link = rec;
            link = &rec->next;
            rec = rec->next;
        }
        *link = nullptr;
    }
}

void EdgemapOutline::Combine(int op, IEdgemapOutlineInfo* otherIf) {
    // Ops outside LogicAnd..LogicSub, and a null map, leave this map as it is.
    if (op < LogicAnd || op > LogicSub || !otherIf) return;
    const EdgemapOutlineInfo* o = otherIf->GetInfo();
    const bool otherEmpty = o->heads == nullptr;
    if (otherEmpty) {
        if (op == LogicAnd) Begin();  // nothing is inside both
        return;                       // or, xor, minus: unchanged
    }
    if (o->s != s_) return;  // maps of different sampling cannot be merged row by row
    // Work over the union of both data bounds, limited to this map's rectangle.
    const int ux0 = std::max(rect_[0], has_data_ ? std::min(bounds_[0], o->x0) : o->x0);
    const int uy0 = std::max(rect_[1], has_data_ ? std::min(bounds_[1], o->y0) : o->y0);
    const int ux1 = std::min(rect_[2], has_data_ ? std::max(bounds_[2], o->x1) : o->x1);
    const int uy1 = std::min(rect_[3], has_data_ ? std::max(bounds_[3], o->y1) : o->y1);
    if (!(ux0 < ux1 && uy0 < uy1)) return;
    if (has_data_) {
        // Rows newly inside the bounds are empty already (invariant of the head array).
        bounds_[0] = ux0, bounds_[1] = uy0, bounds_[2] = ux1, bounds_[3] = uy1;
    } else {
        bounds_[0] = ux0, bounds_[1] = uy0, bounds_[2] = ux1, bounds_[3] = uy1;
        has_data_ = true;
    }
    // This map is indexed from its rectangle's first sub-scanline and the other from its data
    // bounds' first one, as GetInfo hands them out.
    const int base = rect_[1] << s_;
    const int oBase = o->y0 << s_;
    const int oEnd = o->y1 << s_;
    std::vector<std::pair<int, int>> merged;
    for (int k = uy0 << s_; k < (uy1 << s_); ++k) {
        merged.clear();
        // Both lists are finished toggles starting with an enter, so alternating weights track the
        // inside state: this map adds ±1 and the other ±2, giving st = 0 outside both, 1 inside
        // this only, 2 inside the other only and 3 inside both.
        int wt = 1;
        for (Crossing* c = heads_[k - base]; c; c = c->next, wt = -wt)
            merged.emplace_back(c->x, wt);
        if (k >= oBase && k < oEnd) {
            wt = 2;
            for (Crossing* c = o->heads[k - oBase]; c; c = c->next, wt = -wt)
                merged.emplace_back(c->x, wt);
        }
        // Only x decides the order; entries with equal x are summed as one group below, so their
        // order among themselves does not matter.
        std::sort(merged.begin(), merged.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        auto inside = [op](int st) {
            switch (op) {
                case LogicAnd:
                    return st == 3;
                case LogicOr:
                    return st != 0;
                case LogicXor:
                    return st == 1 || st == 2;
                default:
                    // After the range check, default covers only LogicSub: inside this map and not
                    // the other.
                    return st == 1;
            }
        };
        Crossing* head = nullptr;
        Crossing** link = &head;
        int st = 0;
        // A row of this map from 10 to 50 and of the other from 30 to 70 gives st = 1, 3, 2, 0 at
        // 10, 30, 50, 70. And keeps 30–50, or keeps 10–70, xor keeps 10–30 and 50–70, minus keeps
        // 10–30.
        for (size_t i = 0; i < merged.size();) {
            const int x = merged[i].first;
            const int before = st;
            for (; i < merged.size() && merged[i].first == x; ++i) st += merged[i].second;
            const bool a = inside(before), b = inside(st);
            if (a == b) continue;
            // New records come from the lump; the row's old records stay there until Begin or
            // Reset.
            Crossing* c = new_crossing(x, b ? 1 : -1, nullptr);
            *link = c;
            link = &c->next;
        }
        heads_[k - base] = head;
    }
}

}  // namespace korvel

#include "render/edgemap_cell.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "render/edgemap_outline.h"  // kMaxMapCoord

namespace korvel {

void* EdgemapCell::query_interface(const iid& id) noexcept {
    if (id == IEdgemapCell_IID::get()) return static_cast<IEdgemapCell*>(this);
    if (id == IEdgemapCellInfo_IID::get()) return static_cast<IEdgemapCellInfo*>(this);
    return object_base::query_interface(id);
}

void EdgemapCell::Reset(const int rect[4]) {
    for (int i = 0; i < 4; ++i) rect_[i] = std::clamp(rect[i], -kMaxMapCoord, kMaxMapCoord);
    if (dense_) drain_dense([](const CellEdge&) {}, [](int) {});  // leave the grid all zero
    cells_.clear();
    sorted_only_ = false;
    cur_valid_ = false;
    dirty_ = true;
    min_row_ = rect_[3];
    max_row_ = rect_[1] - 1;
}

void EdgemapCell::begin_dense(int x0, int y0, int x1, int y1) {
    dense_rect_[0] = x0, dense_rect_[1] = y0, dense_rect_[2] = x1, dense_rect_[3] = y1;
    dense_w_ = x1 - x0 + 1;
    dense_words_ = (dense_w_ + 63) >> 6;
    const size_t h = size_t(y1 - y0);
    // New elements are zero, old ones are zero by the invariant: nothing to clear.
    if (grid_.size() < size_t(dense_w_) * h) grid_.resize(size_t(dense_w_) * h, DenseCell{0, 0});
    if (bits_.size() < size_t(dense_words_) * h) bits_.resize(size_t(dense_words_) * h, 0);
    dense_ = true;
}

template <class Cell, class Row>
void EdgemapCell::drain_dense(Cell&& cell, Row&& rowDone) {
    const int h = dense_rect_[3] - dense_rect_[1];
    for (int r = 0; r < h; ++r) {
        DenseCell* row = grid_.data() + size_t(r) * size_t(dense_w_);
        uint64_t* bits = bits_.data() + size_t(r) * size_t(dense_words_);
        for (int k = 0; k < dense_words_; ++k) {
            uint64_t m = bits[k];
            if (!m) continue;
            bits[k] = 0;
            do {
                const int c = k * 64 + __builtin_ctzll(m);
                m &= m - 1;
                const DenseCell d = row[c];
                if ((d.cover | d.area) == 0) continue;
                row[c] = DenseCell{0, 0};
                cell(CellEdge{c + dense_rect_[0], r + dense_rect_[1], d.area, d.cover});
            } while (m);
        }
        rowDone(r);
    }
    dense_ = false;
}

void EdgemapCell::spill_dense() {
    drain_dense(
        [this](const CellEdge& c) {
            if (cells_.size() >= kMaxMapRecords) return;
            cells_.push_back(c);
            min_row_ = std::min(min_row_, c.y);
            max_row_ = std::max(max_row_, c.y);
        },
        [](int) {});
}

// Before list geometry is added: the list must hold every cell added so far.
void EdgemapCell::to_list() {
    if (dense_) spill_dense();
    if (sorted_only_) {
        cells_.assign(sorted_.begin(), sorted_.begin() + std::ptrdiff_t(sorted_count_));
        sorted_only_ = false;
    }
}

namespace {
// In 1/256 units, rounded to the nearest: floor(v·256 + 0.5), by truncation and a step down for
// negative fractions (|v·256| stays far below 2^31 inside the clip rectangle).
inline int ToFixed(double v) {
    const double t = v * 256 + 0.5;
    const int i = int(t);
    return i - (double(i) > t ? 1 : 0);
}

inline int64_t floor_div(int64_t a, int64_t b) {  // b > 0
    // Most edges are short enough for the (much faster) 32-bit division; the quotient and the
    // remainder are the same.
    if (a == int32_t(a) && b == int32_t(b)) {
        const int32_t a32 = int32_t(a), b32 = int32_t(b);
        const int32_t q = a32 / b32;
        return (a32 % b32 < 0) ? q - 1 : q;
    }
    const int64_t q = a / b;
    return (a % b < 0) ? q - 1 : q;
}
}  // namespace

// One row piece (xa, ya) → (xb, yb) of row r, ya < yb, cut at every column boundary it
// crosses. The y of the k-th crossing is ya + floor((d0 + 256·k)·DY / DX), d0 the distance to
// the first boundary, stepped without divisions (quotient and remainder carried along).
template <bool Dense>
inline void EdgemapCell::walk_row(int r, int xa, int ya, int xb, int yb, int w) {
    if constexpr (Dense) set_dense_row(r);
    if (xa == xb) {
        const int c = xa >> 8;
        const int cover = w * (yb - ya);
        add_cell<Dense>(c, r, cover, cover * 2 * (xa - (c << 8)));
        return;
    }
    const int step = xb > xa ? 1 : -1;
    int col = xa >> 8;
    if (step < 0 && (xa & 255) == 0) col -= 1;  // going left from a boundary: the column before
    const int lastCol = step > 0 ? ((xb - 1) >> 8) : (xb >> 8);
    int px = xa, py = ya;
    if (col != lastCol) {
        // All of these are non-negative and fit 32 bits (DX < 2^30 inside the map, d0 and DY
        // at most 256), so unsigned 32-bit divisions give the exact quotients; the step per
        // column is only needed past the first crossing.
        const uint32_t DX = uint32_t(step > 0 ? xb - xa : xa - xb);
        const uint32_t DY = uint32_t(yb - ya);
        int nx = step > 0 ? (col + 1) << 8 : col << 8;
        const uint32_t d0 = uint32_t(step > 0 ? nx - xa : xa - nx);
        uint32_t q = d0 * DY / DX, rem = d0 * DY % DX;
        uint32_t lift = 0, lrem = 0;
        if (col + step != lastCol) lift = 256 * DY / DX, lrem = 256 * DY % DX;
        while (col != lastCol) {
            const int ny = ya + int(q);
            if (ny != py) {
                const int cover = w * (ny - py);
                add_cell<Dense>(
                    col, r, cover,
                    cover * ((std::min(px, nx) - (col << 8)) + (std::max(px, nx) - (col << 8))));
            }
            px = nx;
            py = ny;
            col += step;
            nx += 256 * step;
            q += lift;
            rem += lrem;
            // Without a branch: the carry follows the slope's digits, which no predictor can.
            const uint32_t carry = rem >= DX;
            rem -= carry * DX;
            q += carry;
        }
    }
    if (yb != py) {
        const int cover = w * (yb - py);
        add_cell<Dense>(
            col, r, cover,
            cover * ((std::min(px, xb) - (col << 8)) + (std::max(px, xb) - (col << 8))));
    }
}

// One edge in 1/256 units, already inside the map's rows and columns [x0, x1]. The x where it
// crosses each row boundary, rounded to the nearest 1/256, is x1 + floor((2·dx·(yb − y1) + dy)
// / (2·dy)), stepped row by row without divisions.
template <bool Dense>
void EdgemapCell::add_fixed(int x1, int y1, int x2, int y2) {
    if (y1 == y2) return;
    int w = 1;
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        w = -1;
    }
    dirty_ = true;
    const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    const int r0 = y1 >> 8, r1 = (y2 - 1) >> 8;
    if (dx == 0) {
        // Vertical (the sides of boxes, grid lines, orthogonal links): one cell per row, no
        // column stepping; the same cells walk_row would make.
        const int col = x1 >> 8, twiceOffset = 2 * (x1 - (col << 8));
        for (int r = r0; r <= r1; ++r) {
            const int ya = r == r0 ? y1 : r << 8, yb = r == r1 ? y2 : (r + 1) << 8;
            if constexpr (Dense) set_dense_row(r);
            const int cover = w * (yb - ya);
            add_cell<Dense>(col, r, cover, cover * twiceOffset);
        }
        return;
    }
    if (r0 == r1) {
        walk_row<Dense>(r0, x1, y1, x2, y2, w);
        return;
    }
    const int64_t D = 2 * dy;
    const int64_t num = 2 * dx * ((int64_t(r0) + 1) * 256 - y1) + dy;
    int64_t q = floor_div(num, D), rem = num - q * D;
    // The step to the next crossing is only needed past the first one (short edges, such as
    // the pieces of flattened curves, often cross a single row boundary).
    int64_t lift = 0, lrem = 0;
    if (r1 - r0 > 1) {
        const int64_t stepNum = 2 * dx * 256;
        lift = floor_div(stepNum, D), lrem = stepNum - lift * D;
    }
    int xa = x1, ya = y1;
    for (int r = r0; r < r1; ++r) {
        const int yb = (r + 1) << 8;
        const int xb = int(x1 + q);
        walk_row<Dense>(r, xa, ya, xb, yb, w);
        xa = xb;
        ya = yb;
        q += lift;
        rem += lrem;
        const int64_t carry = rem >= D;  // branch-free, as in walk_row
        rem -= carry * D;
        q += carry;
    }
    walk_row<Dense>(r1, xa, ya, x2, y2, w);
}

void EdgemapCell::AddEdge(double ax, double ay, double bx, double by) {
    to_list();
    add_edge<false>(ax, ay, bx, by, rect_);
}

// One edge clipped to clip (left, top, right, bottom): rows cut, columns projected.
template <bool Dense>
void EdgemapCell::add_edge(double ax, double ay, double bx, double by, const int clip[4]) {
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by))
        return;
    const double top = clip[1], bottom = clip[3], left = clip[0], right = clip[2];
    if (top >= bottom || left >= right) return;
    // Rows: cut the edge at the map's top and bottom.
    if ((ay <= top && by <= top) || (ay >= bottom && by >= bottom) || ay == by) return;
    auto cut_y = [&](double y) { return ax + (bx - ax) * ((y - ay) / (by - ay)); };
    double x0 = ax, y0 = ay, x1 = bx, y1 = by;
    if (y0 < top)
        x0 = cut_y(top), y0 = top;
    else if (y0 > bottom)
        x0 = cut_y(bottom), y0 = bottom;
    if (y1 < top)
        x1 = cut_y(top), y1 = top;
    else if (y1 > bottom)
        x1 = cut_y(bottom), y1 = bottom;
    // Columns: split at the left and right borders, projecting the outside parts onto them.
    auto cut_x = [&](double x) { return y0 + (y1 - y0) * ((x - x0) / (x1 - x0)); };
    double xs[4] = {x0, 0, 0, x1}, ys[4] = {y0, 0, 0, y1};
    int n = 1;
    const double lo = std::min(x0, x1), hi = std::max(x0, x1);
    double cuts[2];
    int nc = 0;
    if (lo < left && hi > left) cuts[nc++] = left;
    if (lo < right && hi > right) cuts[nc++] = right;
    if (nc == 2 && x0 > x1) std::swap(cuts[0], cuts[1]);
    for (int i = 0; i < nc; ++i) {
        xs[n] = cuts[i];
        ys[n] = cut_x(cuts[i]);
        ++n;
    }
    xs[n] = x1;
    ys[n] = y1;
    for (int i = 0; i < n; ++i) {
        const double pa = std::clamp(xs[i], left, right), pb = std::clamp(xs[i + 1], left, right);
        add_fixed<Dense>(ToFixed(pa), ToFixed(ys[i]), ToFixed(pb), ToFixed(ys[i + 1]));
    }
}

// The closed edges of an outline: the same walk and the same edges as ForEachClosedEdge into
// add_edge, but each point is rounded to 1/256 once (not once per edge end), and an edge with
// both ends inside the clip rectangle goes straight to add_fixed. For such an edge add_edge
// would cut nothing and clamp nothing, so the cells are the same; edges reaching outside (parts
// of outlines beyond the map) and non-finite points take add_edge as before.
template <bool Dense>
void EdgemapCell::add_outline_edges(const OutlineContour* first, const t_matrix3& m,
                                    const int clip[4]) {
    const double left = clip[0], top = clip[1], right = clip[2], bottom = clip[3];
    // add_edge drops every edge of an empty clip rectangle; no point counts as inside one.
    const bool open = left < right && top < bottom;
    struct Point {
        float x, y;
        int fx, fy;
        bool inside;
    };
    auto point = [&](float x, float y) {
        Point p{x, y, 0, 0, false};
        // The comparisons are false for NaN, so non-finite points are never inside.
        p.inside = open && x >= left && x <= right && y >= top && y <= bottom;
        if (p.inside) p.fx = ToFixed(x), p.fy = ToFixed(y);
        return p;
    };
    auto edge = [&](const Point& a, const Point& b) {
        if (a.inside && b.inside) {
            add_fixed<Dense>(a.fx, a.fy, b.fx, b.fy);
            return;
        }
        add_edge<Dense>(a.x, a.y, b.x, b.y, clip);
    };
    for (const OutlineContour* c = first; c; c = c->next) {
        const OutlinePoint* p = c->first;
        if (!p) continue;
        const vec2f s = m.apply({p->x, p->y});
        const Point start = point(s.x, s.y);
        Point prev = start;
        for (p = p->next; p; p = p->next) {
            const vec2f q = m.apply({p->x, p->y});
            // A repeated point (the stroker's joins make many) gives an empty edge: no cells.
            if (q.x == prev.x && q.y == prev.y) continue;
            const Point cur = point(q.x, q.y);
            edge(prev, cur);
            prev = cur;
        }
        if (prev.x != start.x || prev.y != start.y) edge(prev, start);
    }
}

void EdgemapCell::AddPolygon(const vec2f* pts, int count) {
    if (count < 2) return;
    to_list();
    for (int i = 0; i < count; ++i) {
        const vec2f a = pts[i], b = pts[(i + 1) % count];
        add_edge<false>(a.x, a.y, b.x, b.y, rect_);
    }
}

void EdgemapCell::AddOutline(IOutlineInfo* outline, const t_matrix3* mp) {
    OutlineInfo oi;
    if (!outline || !outline->GetInfo(&oi)) return;
    const t_matrix3 m = mp ? *mp : t_matrix3::identity();
    // The outline's box in device space, in whole cells and clipped to the map: columns
    // [bx0, bx1] (a point on the right border lands in column bx1), rows [by0, by1).
    double box[4];
    const bool finite = TransformedBox(oi, m, box);
    double bx0 = box[0], by0 = box[1], bx1 = box[2], by1 = box[3];
    const double vx0 = std::max(std::floor(bx0), double(rect_[0]));
    const double vy0 = std::max(std::floor(by0), double(rect_[1]));
    const double vx1 = std::min(std::ceil(bx1), double(rect_[2]));
    const double vy1 = std::min(std::ceil(by1), double(rect_[3]));
    bool dense = false;
    if (finite && vx0 <= vx1 && vy0 < vy1 &&
        (vx1 - vx0 + 1) * (vy1 - vy0) <= double(kMaxDenseCells)) {
        const int box[4] = {int(vx0), int(vy0), int(vx1), int(vy1)};
        if (dense_) {
            dense = box[0] >= dense_rect_[0] && box[1] >= dense_rect_[1] &&
                    box[2] <= dense_rect_[2] && box[3] <= dense_rect_[3];
        } else if (cells_.empty() && !cur_valid_ && !sorted_only_) {
            begin_dense(box[0], box[1], box[2], box[3]);
            dense = true;
        }
    }
    if (dense) {
        const int clip[4] = {dense_rect_[0], dense_rect_[1], dense_rect_[2], dense_rect_[3]};
        dirty_ = true;
        add_outline_edges<true>(oi.first, m, clip);
        return;
    }
    to_list();
    add_outline_edges<false>(oi.first, m, rect_);
}

// Counting sort by row, then by column within each row; the dense grid reads back sorted.
void EdgemapCell::sort() {
    if (dense_) {
        dirty_ = false;
        sorted_only_ = true;
        const int h = dense_rect_[3] - dense_rect_[1];
        if (row_start_.size() < size_t(h) + 1) row_start_.resize(size_t(h) + 1);
        // Room for a whole row of cells before each row, so the cell callback only stores.
        if (sorted_.size() < size_t(dense_w_)) sorted_.resize(size_t(dense_w_));
        size_t n = 0;
        int first = -1, last = -1;
        row_start_[0] = 0;
        CellEdge* out = sorted_.data();
        drain_dense([&](const CellEdge& c) { out[n++] = c; },
                    [&](int r) {
                        if (size_t(row_start_[size_t(r)]) != n) {
                            if (first < 0) first = r;
                            last = r;
                        }
                        row_start_[size_t(r) + 1] = int(n);
                        if (sorted_.size() < n + size_t(dense_w_)) {
                            sorted_.resize(std::max(2 * sorted_.size(), n + size_t(dense_w_)));
                            out = sorted_.data();
                        }
                    });
        sorted_count_ = n;
        if (n == 0) {
            row_offset_ = 0;
            min_row_ = rect_[3];
            max_row_ = rect_[1] - 1;
        } else {
            row_offset_ = first;
            min_row_ = dense_rect_[1] + first;
            max_row_ = dense_rect_[1] + last;
        }
        return;
    }
    flush_cell();
    if (!dirty_) return;
    dirty_ = false;
    row_offset_ = 0;
    sorted_count_ = cells_.size();
    if (sorted_.size() < cells_.size()) sorted_.resize(cells_.size());
    if (cells_.empty()) {
        row_start_.assign(1, 0);
        return;
    }
    const int rows = max_row_ - min_row_ + 1;
    row_start_.assign(size_t(rows) + 1, 0);
    for (const CellEdge& c : cells_) ++row_start_[size_t(c.y - min_row_) + 1];
    for (int r = 0; r < rows; ++r) row_start_[size_t(r) + 1] += row_start_[size_t(r)];
    row_count_.assign(row_start_.begin(), row_start_.end() - 1);  // fill cursors
    for (const CellEdge& c : cells_) sorted_[size_t(row_count_[size_t(c.y - min_row_)]++)] = c;
    for (int r = 0; r < rows; ++r) {
        CellEdge* b = sorted_.data() + row_start_[size_t(r)];
        CellEdge* e = sorted_.data() + row_start_[size_t(r) + 1];
        if (e - b < 16) {
            for (CellEdge* i = b + 1; i < e; ++i) {
                const CellEdge v = *i;
                CellEdge* j = i;
                for (; j > b && (j - 1)->x > v.x; --j) *j = *(j - 1);
                *j = v;
            }
        } else {
            std::sort(b, e, [](const CellEdge& a, const CellEdge& c) { return a.x < c.x; });
        }
    }
}

bool EdgemapCell::GetInfo(EdgemapCellInfo* out) {
    if (rect_[0] >= rect_[2] || rect_[1] >= rect_[3]) return false;
    sort();
    out->x0 = rect_[0];
    out->y0 = rect_[1];
    out->x1 = rect_[2];
    out->y1 = rect_[3];
    out->cells = sorted_.data();
    out->cy0 = sorted_count_ == 0 ? rect_[1] : min_row_;
    out->cy1 = sorted_count_ == 0 ? rect_[1] : max_row_ + 1;
    out->row_start = row_start_.data() + row_offset_;
    return true;
}

}  // namespace korvel

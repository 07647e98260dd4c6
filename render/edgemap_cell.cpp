#include "render/edgemap_cell.h"

#include <algorithm>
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
    cells_.clear();
    cur_valid_ = false;
    dirty_ = true;
    min_row_ = rect_[3];
    max_row_ = rect_[1] - 1;
}

namespace {
inline int64_t floor_div(int64_t a, int64_t b) {  // b > 0
    const int64_t q = a / b;
    return (a % b < 0) ? q - 1 : q;
}
}  // namespace

// One row piece (xa, ya) → (xb, yb) of row r, ya < yb, cut at every column boundary it
// crosses. The y of the k-th crossing is ya + floor((d0 + 256·k)·DY / DX), d0 the distance to
// the first boundary, stepped without divisions (quotient and remainder carried along).
inline void EdgemapCell::walk_row(int r, int xa, int ya, int xb, int yb, int w) {
    if (xa == xb) {
        const int c = xa >> 8;
        set_cell(c, r);
        const int cover = w * (yb - ya);
        cur_.cover += cover;
        cur_.area += cover * 2 * (xa - (c << 8));
        return;
    }
    const int step = xb > xa ? 1 : -1;
    int col = xa >> 8;
    if (step < 0 && (xa & 255) == 0) col -= 1;  // going left from a boundary: the column before
    const int lastCol = step > 0 ? ((xb - 1) >> 8) : (xb >> 8);
    int px = xa, py = ya;
    if (col != lastCol) {
        const int64_t DX = step > 0 ? int64_t(xb) - xa : int64_t(xa) - xb;
        const int64_t DY = int64_t(yb) - ya;
        int nx = step > 0 ? (col + 1) << 8 : col << 8;
        const int64_t d0 = step > 0 ? int64_t(nx) - xa : int64_t(xa) - nx;
        int64_t q = d0 * DY / DX, rem = d0 * DY % DX;
        const int64_t lift = 256 * DY / DX, lrem = 256 * DY % DX;
        while (col != lastCol) {
            const int ny = ya + int(q);
            if (ny != py) {
                set_cell(col, r);
                const int cover = w * (ny - py);
                cur_.cover += cover;
                cur_.area += cover * ((std::min(px, nx) - (col << 8)) + (std::max(px, nx) - (col << 8)));
            }
            px = nx;
            py = ny;
            col += step;
            nx += 256 * step;
            q += lift;
            rem += lrem;
            if (rem >= DX) rem -= DX, ++q;
        }
    }
    if (yb != py) {
        set_cell(col, r);
        const int cover = w * (yb - py);
        cur_.cover += cover;
        cur_.area += cover * ((std::min(px, xb) - (col << 8)) + (std::max(px, xb) - (col << 8)));
    }
}

// One edge in 1/256 units, already inside the map's rows and columns [x0, x1]. The x where it
// crosses each row boundary, rounded to the nearest 1/256, is x1 + floor((2·dx·(yb − y1) + dy)
// / (2·dy)), stepped row by row without divisions.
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
    if (r0 == r1) {
        walk_row(r0, x1, y1, x2, y2, w);
        return;
    }
    const int64_t D = 2 * dy;
    const int64_t num = 2 * dx * ((int64_t(r0) + 1) * 256 - y1) + dy;
    int64_t q = floor_div(num, D), rem = num - q * D;
    const int64_t stepNum = 2 * dx * 256;
    const int64_t lift = floor_div(stepNum, D), lrem = stepNum - lift * D;
    int xa = x1, ya = y1;
    for (int r = r0; r < r1; ++r) {
        const int yb = (r + 1) << 8;
        const int xb = int(x1 + q);
        walk_row(r, xa, ya, xb, yb, w);
        xa = xb;
        ya = yb;
        q += lift;
        rem += lrem;
        if (rem >= D) rem -= D, ++q;
    }
    walk_row(r1, xa, ya, x2, y2, w);
}

// Converts a device-space edge piece (inside the map rows, x within [x0, x1]) to 1/256 units.
void EdgemapCell::add_clipped_x(double ax, double ay, double bx, double by) {
    auto fx = [](double v) { return int(std::floor(v * 256 + 0.5)); };
    add_fixed(fx(ax), fx(ay), fx(bx), fx(by));
}

void EdgemapCell::AddEdge(double ax, double ay, double bx, double by) {
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by))
        return;
    const double top = rect_[1], bottom = rect_[3], left = rect_[0], right = rect_[2];
    if (top >= bottom || left >= right) return;
    // Rows: cut the edge at the map's top and bottom.
    if ((ay <= top && by <= top) || (ay >= bottom && by >= bottom) || ay == by) return;
    auto cut_y = [&](double y) { return ax + (bx - ax) * ((y - ay) / (by - ay)); };
    double x0 = ax, y0 = ay, x1 = bx, y1 = by;
    if (y0 < top) x0 = cut_y(top), y0 = top;
    else if (y0 > bottom) x0 = cut_y(bottom), y0 = bottom;
    if (y1 < top) x1 = cut_y(top), y1 = top;
    else if (y1 > bottom) x1 = cut_y(bottom), y1 = bottom;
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
        add_clipped_x(pa, ys[i], pb, ys[i + 1]);
    }
}

void EdgemapCell::AddPolygon(const vec2f* pts, int count) {
    if (count < 2) return;
    for (int i = 0; i < count; ++i) {
        const vec2f a = pts[i], b = pts[(i + 1) % count];
        AddEdge(a.x, a.y, b.x, b.y);
    }
}

void EdgemapCell::AddOutline(IOutlineInfo* outline, const t_matrix3* mp) {
    OutlineInfo oi;
    if (!outline || !outline->GetInfo(&oi)) return;
    const t_matrix3 m = mp ? *mp : t_matrix3::identity();
    ForEachClosedEdge(oi.first, m,
                      [this](float x0, float y0, float x1, float y1) { AddEdge(x0, y0, x1, y1); });
}

// Counting sort by row, then by column within each row.
void EdgemapCell::sort() {
    flush_cell();
    if (!dirty_) return;
    dirty_ = false;
    sorted_.resize(cells_.size());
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
    out->cy0 = cells_.empty() ? rect_[1] : min_row_;
    out->cy1 = cells_.empty() ? rect_[1] : max_row_ + 1;
    out->row_start = row_start_.data();
    return true;
}

}  // namespace korvel

// EdgemapCell: exact-area coverage cells, the canvas's own rasteriser.
//
// Every edge is cut at each pixel row and, within a row, at each pixel column, so each piece
// lies inside one pixel cell. A piece from (xa, ya) to (xb, yb), in 1/256 pixel with xa <= xb,
// records in its cell
//     cover = winding·|yb − ya|                        (how much of the row height it spans)
//     area  = cover·((xa − 256·col) + (xb − 256·col))  (twice the signed area to its left)
// where winding is +1 for a downward edge and −1 for an upward one. Walking a row left to right
// with the running cover sum F, a cell's pixel is covered by |F·256 − area/2| / 256 (in 1/256
// units, capped at 256 = full) and the pixels up to the next cell by min(|F|, 256): the
// non-zero rule with exact area anti-aliasing and no sub-scanline sampling error.
//
// Pieces of an edge that fall in the same cell are summed on the spot (the renderer would sum
// them anyway), so a long straight edge makes one cell per crossed pixel. Cells are stored
// unsorted and sorted by row, then column, once when the map is read.
//
// Robustness: edges with a non-finite coordinate are dropped. Each edge is clipped in double
// precision to the map's rows; parts left or right of the map are projected onto its left or
// right border, which keeps every row's winding right while all cell columns stay within
// [x0, x1]. The map rectangle is limited to ±kMaxMapCoord pixels, so 1/256 units fit an int;
// past kMaxMapRecords cells further cells are dropped.
//
// Two stores. An outline whose box (clipped to the map) has at most kMaxDenseCells cells is
// accumulated into a dense grid over that box: every piece adds to its cell in place and sets
// the cell's bit, and reading the map walks the set bits in order, which sorts for free and
// skips the per-cell bookkeeping of the list. Edges of such an outline are
// clipped to the box instead of the map; as every point lies in the box (affine images of the
// box's corners bound the transformed points, rounding included) the cuts and the cells are the
// same, and the grid can never be written outside. Anything else (large shapes, single edges,
// a second outline beyond the first one's box) goes to the unsorted cell list; dense cells are
// moved to the list first, so a map holds one store at a time. Both read back identically: one
// record per cell, summed, as the renderer would sum them.
#pragma once

#include <cstdint>
#include <vector>

#include "base/object.h"
#include "render/edgemap_outline.h"  // kMaxMapRecords
#include "render/outline.h"

namespace korvel {

struct CellEdge {
    int x;  // pixel column
    int y;  // pixel row
    int area;
    int cover;
};

struct EdgemapCellInfo {
    int x0, y0, x1, y1;
    const CellEdge* cells;  // sorted by row, then column
    // Rows that hold cells: [cy0, cy1). A map of many small shapes is reset per shape, so
    // only these rows are indexed (nothing proportional to the map height is touched).
    int cy0, cy1;
    // Cells of row y (cy0 <= y < cy1) are [row_start[y − cy0], row_start[y − cy0 + 1]).
    const int* row_start;
};

class IEdgemapCellInfo {
public:
    // False when the rectangle is empty.
    virtual bool GetInfo(EdgemapCellInfo* out) = 0;

protected:
    ~IEdgemapCellInfo() = default;
};

class IEdgemapCell : public IEdgemapCellInfo {
public:
    virtual void Reset(const int rect[4]) = 0;
    virtual void AddOutline(IOutlineInfo* outline, const t_matrix3* m) = 0;
    virtual void Finish() = 0;

protected:
    ~IEdgemapCell() = default;
};

KORVEL_DECLARE_IID(IEdgemapCellInfo_IID, 0x52454e44, 0x45444345, 0, 1);
KORVEL_DECLARE_IID(IEdgemapCell_IID, 0x52454e44, 0x45444345, 0, 2);

class EdgemapCell final : public IEdgemapCell, public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override;

    bool GetInfo(EdgemapCellInfo* out) override;
    void Reset(const int rect[4]) override;
    void AddOutline(IOutlineInfo* outline, const t_matrix3* m) override;
    void Finish() override { sort(); }

    // One edge in device coordinates.
    void AddEdge(double ax, double ay, double bx, double by);
    // Adds a polygon directly (device coordinates), closing it.
    void AddPolygon(const vec2f* pts, int count);

    // Outline boxes of at most this many cells use the dense grid (8 bytes a cell).
    static constexpr int kMaxDenseCells = 1 << 18;

private:
    struct DenseCell {
        int cover, area;
    };
    // The two stores behind one walk: Dense adds into the grid, otherwise cells go to the list.
    template <bool Dense>
    void add_edge(double ax, double ay, double bx, double by, const int clip[4]);
    // Every closed edge of the contours from first, transformed by m, clipped to clip.
    template <bool Dense>
    void add_outline_edges(const OutlineContour* first, const t_matrix3& m, const int clip[4]);
    template <bool Dense>
    void add_fixed(int x1, int y1, int x2, int y2);
    template <bool Dense>
    void walk_row(int r, int xa, int ya, int xb, int yb, int w);
    template <bool Dense>
    void add_cell(int col, int r, int cover, int area) {
        if constexpr (Dense) {
            const unsigned c = unsigned(col - dense_rect_[0]);
            grid_row_[c].cover += cover;
            grid_row_[c].area += area;
            bits_row_[c >> 6] |= uint64_t(1) << (c & 63);
        } else {
            set_cell(col, r);
            cur_.cover += cover;
            cur_.area += area;
        }
    }
    // Starts dense accumulation over the box [x0, x1] × [y0, y1) (cells, rows).
    void begin_dense(int x0, int y0, int x1, int y1);
    // Moves the dense cells to the list (when the map must take geometry beyond the box).
    void spill_dense();
    // Before geometry goes to the list: every cell added so far must be in it.
    void to_list();
    // Calls cell(c) for every non-zero dense cell in row-major order, rowDone(r) after each
    // row r of the box (0 = its top row), and zeroes the grid.
    template <class Cell, class Row>
    void drain_dense(Cell&& cell, Row&& rowDone);
    void flush_cell() {
        if (cur_valid_ && (cur_.cover != 0 || cur_.area != 0) && cells_.size() < kMaxMapRecords) {
            cells_.push_back(cur_);
            if (cur_.y < min_row_) min_row_ = cur_.y;
            if (cur_.y > max_row_) max_row_ = cur_.y;
        }
        cur_valid_ = false;
    }
    void set_cell(int col, int row) {
        if (cur_valid_ && cur_.x == col && cur_.y == row) return;
        flush_cell();
        cur_ = {col, row, 0, 0};
        cur_valid_ = true;
    }
    void sort();

    int rect_[4] = {0, 0, 0, 0};
    std::vector<CellEdge> cells_;
    std::vector<CellEdge> sorted_;
    size_t sorted_count_ = 0;  // records of sorted_ in use (the vector only grows)
    // Read back from the dense grid, the cells exist only in sorted_; adding more geometry
    // first copies them back to the list.
    bool sorted_only_ = false;
    std::vector<int> row_start_;
    int row_offset_ = 0;  // row_start_[row_offset_] belongs to min_row_
    std::vector<int> row_count_;
    CellEdge cur_{0, 0, 0, 0};
    bool cur_valid_ = false;
    bool dirty_ = false;
    int min_row_ = 0, max_row_ = -1;

    // Dense store: the grid and one bit per cell marking the cells added to. Cells without
    // their bit are zero, and so are all bits outside active use (drain_dense restores that).
    bool dense_ = false;
    int dense_rect_[4] = {0, 0, 0, 0};   // x0, y0, x1 (last column, inclusive), y1 (exclusive)
    int dense_w_ = 0, dense_words_ = 0;  // cells and bit words per row
    std::vector<DenseCell> grid_;
    std::vector<uint64_t> bits_;
    DenseCell* grid_row_ = nullptr;  // the row being walked
    uint64_t* bits_row_ = nullptr;
    void set_dense_row(int r) {
        const size_t ri = size_t(r - dense_rect_[1]);
        grid_row_ = grid_.data() + ri * size_t(dense_w_);
        bits_row_ = bits_.data() + ri * size_t(dense_words_);
    }
};

using edgemap_cell_object = iface_object<IEdgemapCell, IEdgemapCell_IID>;

}  // namespace korvel

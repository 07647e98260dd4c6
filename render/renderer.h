// Scanline renderers: read a finished edge map, turn each pixel row into runs of constant
// coverage, fetch colours from a paint and let a blender composite them into a surface.
//
// RendererOutline reads EdgemapOutline (sub-scanline crossing lists); RendererCell reads
// EdgemapCell (exact-area cells). Both emit one blender call per run of equal coverage, so the
// inside of a shape costs one FillSpan per row.
//
// Coverage is first a raw value 0..256 (256 = pixel fully covered), mapped through a 257-entry
// coverage table (identity unless a table object is set) and multiplied by the call's alpha.
// Nothing outside the intersection of the surface's writable rectangle, the map and the
// requested rectangles is ever written.
#pragma once

#include <cstdint>
#include <vector>

#include "base/object.h"
#include "render/blender.h"
#include "render/edgemap_cell.h"
#include "render/edgemap_outline.h"
#include "render/edgemap_polygon.h"
#include "render/paint.h"
#include "render/surface.h"

namespace korvel {

// The coverage table the renderers look raw coverage 0..256 up in (257 entries): the identity.
const uint16_t* IdentityCoverageTable();

class IRendererOutline {
public:
    virtual void Render(const object& surface, const object& edgemap, const int rects[][4],
                        int rectCount, int alpha) = 0;

protected:
    ~IRendererOutline() = default;
};

class IRendererCell {
public:
    virtual int Render(const object& surface, const object& cellmap, const int* rect,
                       int alpha) = 0;

protected:
    ~IRendererCell() = default;
};

class IRendererPolygon {
public:
    virtual int Render(const object& surface, const object& polygonmap, const int rects[][4],
                       int rectCount, int alpha) = 0;

protected:
    ~IRendererPolygon() = default;
};

KORVEL_DECLARE_IID(IRendererPolygon_IID, 0x52454e44, 0x524e4452, 0, 3);
KORVEL_DECLARE_IID(IRendererOutline_IID, 0x52454e44, 0x524e4452, 0, 1);
KORVEL_DECLARE_IID(IRendererCell_IID, 0x52454e44, 0x524e4452, 0, 2);

// State shared by the renderers: paint, blender, the fetched-pixel buffer.
class RendererBase {
public:
    RendererBase();
    void SetPaint(const object& p) { paint_ = p; }
    void SetBlender(const object& b) { blender_ = b; }

protected:
    const uint16_t* table();
    // Paints [x0, x1) of row `row` (a pointer to pixel 0 of the row) with coverage byte cov.
    // `solid` is true for a kind-0 paint whose colour is `colour`.
    void paint_run(uint8_t* row, int y, int x0, int x1, int cov);
    bool begin_paint(PixelFormat dstFormat);
    void end_paint();

    paint_object paint_;
    blender_object blender_;
    // Fetched pixels are blended untinted.
    static constexpr rgba kNoTint{255, 255, 255, 255};
    // Per-call paint state.
    int kind_ = -1;
    PixelFormat dst_format_ = PixelFormat::kColor, src_format_ = PixelFormat::kColor;
    int dst_bpp_ = 4;
    rgba colour_{0, 0, 0, 0};
    std::vector<uint8_t> buffer_;
};

class RendererOutline final : public IRendererOutline,
                              public RendererBase,
                              public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override;
    void Render(const object& surface, const object& edgemap, const int rects[][4], int rectCount,
                int alpha) override;

    // Rows built by the last Render (each row once, however many rectangles share it).
    int RowsBuilt() const { return rows_built_; }

private:
    struct Span {
        int x0, x1;
        uint8_t coverage;
    };
    void build_row(const EdgemapOutlineInfo& info, int y, int alpha, int ax0, int ax1);

    std::vector<Span> spans_;
    std::vector<int> row_first_;  // per area row: first span index, −1 when not built
    std::vector<int> row_end_;
    std::vector<std::pair<int, int>> cells_;  // (column, packed count/area) scratch
    std::vector<int> cell_count_, cell_area_;
    int rows_built_ = 0;
};

class RendererCell final : public IRendererCell, public RendererBase, public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override;
    // Answers the number of rows painted.
    int Render(const object& surface, const object& cellmap, const int* rect, int alpha) override;

private:
    template <class Pixel, class Span>
    int walk_cells(const EdgemapCellInfo& info, const rect& area, uint8_t* bits, int stride,
                   int alpha, Pixel&& pixel, Span&& span);
    int render_solid(const EdgemapCellInfo& info, const rect& area, uint8_t* bits, int stride,
                     int alpha);
    int render_general(const EdgemapCellInfo& info, const rect& area, uint8_t* bits, int stride,
                       int alpha);

    std::vector<uint8_t> alpha_run_;
    std::vector<AlphaRun> runs_;
};

// Texture-mapped convex polygons. Each pixel's coverage comes from the polygon's 2^s
// sub-scanline spans (exact along x, sampled in y), as in RendererOutline; the texture is
// sampled along the row at pixel centres with (u, v) interpolated linearly in x between the
// ends of the row's middle sub-scanline, and composited with the pixel's coverage. Polygons of
// one map are drawn one after the other.
class RendererPolygon final : public IRendererPolygon,
                              public RendererBase,
                              public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override;
    void SetTexture(const object& t) { texture_ = t; }
    // Answers the number of rows painted.
    int Render(const object& surface, const object& polygonmap, const int rects[][4], int rectCount,
               int alpha) override;

private:
    texture_object texture_;
    std::vector<std::pair<int, int>> cells_;
    std::vector<uint8_t> texels_;
};

}  // namespace korvel

// libFuzzer target for the fill and stroke pipelines: random geometry (including NaN,
// infinities, huge and denormal coordinates, degenerate and self-overlapping figures, absurd
// stroke widths and precisions) is streamed into outlines, scan-converted by both edge maps
// (and combined logically) and rendered into small surfaces of every format, some of them
// viewports hanging over their target's edge, some of zero size. Nothing may crash, leak or
// invoke undefined behaviour, and no byte outside a viewport's visible part may change. The
// cell map's two stores (the dense grid of small outlines, the list of single edges) must
// give the same cells for the same edges.
//
// Build (clang): CC=clang CXX=clang++ cmake -S . -B build-fuzz -DGORVA_FUZZ=ON
//                cmake --build build-fuzz --target render_fuzz
// Run:           build-fuzz/fuzz/render_fuzz -max_total_time=600 corpus-render/
// Replay:        build-fuzz/fuzz/render_fuzz crash-file...
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/edgemap_polygon.h"
#include "render/path.h"
#include "render/path_to_edgemap.h"
#include "tests/support/pixels/draw_util.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

// Reads the input front to back; past the end everything is zero.
class Reader {
public:
    Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    uint8_t byte() { return i_ < n_ ? d_[i_++] : 0; }
    bool done() const { return i_ >= n_; }
    float coord() {
        // Mostly modest values (so shapes hit the surface), sometimes raw float bits.
        const uint8_t k = byte();
        if (k < 200) return float(int(byte()) - 64) / 4.0f + float(k % 8) / 8.0f;
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = bits << 8 | byte();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    vec2f point() { return {coord(), coord()}; }

private:
    const uint8_t* d_;
    size_t n_;
    size_t i_ = 0;
};

void EmitGeometry(Reader& r, IPathTo& p) {
    const int ops = 1 + r.byte() % 24;
    for (int i = 0; i < ops && !r.done(); ++i) {
        const vec2f a = r.point(), b = r.point(), c = r.point();
        switch (r.byte() % 9) {
            case 0: {
                const t_matrix3 m{{{r.coord(), r.coord(), r.coord()},
                                   {r.coord(), r.coord(), r.coord()},
                                   {0, 0, 1}}};
                p.Move(&a, r.byte() % 4 == 0 ? &m : nullptr, r.byte() & 1);
                break;
            }
            case 1:
                p.Line(&a);
                break;
            case 2:
                p.BezierQ(&a, &b);
                break;
            case 3:
                p.BezierC(&a, &b, &c);
                break;
            case 4:
                p.ArcAngle(&a, r.coord(), r.coord());
                break;
            case 5:
                p.ArcSweep(r.coord(), r.coord(), r.coord(), r.byte() & 1, r.byte() & 1, &a);
                break;
            case 6: {
                float xy[7];
                for (float& f : xy) f = r.coord();
                p.LinesXY(int(r.byte() % 9) - 1, xy);
                break;
            }
            case 7: {
                const vec2f pts[3] = {a, b, c};
                p.BezierCs(int(r.byte() % 5), pts);
                break;
            }
            default:
                p.Move(&a, nullptr, true);
                break;
        }
    }
}

// The cells of a cell map, one per cell with its records summed, empty sums left out.
std::vector<CellEdge> SummedCells(EdgemapCell& m) {
    std::vector<CellEdge> out;
    EdgemapCellInfo info;
    if (!m.GetInfo(&info)) return out;
    for (int y = info.cy0; y < info.cy1; ++y)
        for (int i = info.row_start[y - info.cy0]; i < info.row_start[y - info.cy0 + 1]; ++i) {
            const CellEdge& c = info.cells[i];
            if (!out.empty() && out.back().y == c.y && out.back().x == c.x) {
                out.back().cover += c.cover;
                out.back().area += c.area;
            } else {
                out.push_back(c);
            }
        }
    std::erase_if(out, [](const CellEdge& c) { return c.cover == 0 && c.area == 0; });
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r(data, size);
    const auto fmt = static_cast<PixelFormat>(r.byte() % kPixelFormatCount);
    const int w = r.byte() % 40, h = r.byte() % 40;
    const uint8_t canary = 0x5a;
    auto target = MakeSurface(w + 8, h + 8, fmt, {canary, canary, canary, canary});
    // A viewport that may hang over any edge of the target.
    auto view = surface_object(make_object<SurfaceViewport>());
    auto* vp =
        static_cast<SurfaceViewport*>(InterfaceOf<ISurfaceViewport, ISurfaceViewport_IID>(view));
    vp->SetTarget(target);
    const int vx = int(r.byte() % 24) - 8, vy = int(r.byte() % 24) - 8;
    vp->SetViewport({vx, vy, vx + w, vy + h});
    if (r.byte() & 1) vp->SetClip({int(r.byte() % 16) - 4, int(r.byte() % 16) - 4, 30, 30});
    rect visible;
    vp->GetDestRect(visible);

    CellPen cells;
    OutlinePen outline(r.byte() % 5);
    const float precision = r.byte() % 4 == 0 ? r.coord() : 1.0f;
    cells.SetPrecision(precision);
    while (!r.done()) {
        const uint8_t what = r.byte();
        const rgba colour{r.byte(), r.byte(), r.byte(), r.byte()};
        const int alpha = r.byte();
        Reader sub = r;  // the geometry is read once per pipeline from the same bytes
        const Geometry g = [&sub](IPathTo& p) { EmitGeometry(sub, p); };
        switch (what % 4) {
            case 0:
                cells.Fill(view, g, colour, alpha);
                break;
            case 1:
                cells.Stroke(view, g, r.coord(), colour, alpha);
                break;
            case 2:
                outline.Fill(view, g, colour, what & 4 ? 1 : 0, alpha);
                break;
            default:
                outline.Stroke(view, g, r.coord(), colour, alpha);
                break;
        }
        r = sub;
    }

    // The last outline of the cell pen, under a matrix from the input, added whole (small
    // boxes use the dense grid) and edge by edge (always the list): the same cells.
    if (OutlineInfo oi; cells.outline()->GetInfo(&oi)) {
        Reader mr(data, size);
        const t_matrix3 m{{{mr.coord(), mr.coord(), mr.coord()},
                           {mr.coord(), mr.coord(), mr.coord()},
                           {0, 0, 1}}};
        const t_matrix3 used = mr.byte() & 1 ? m : t_matrix3::identity();
        const int rc[4] = {int(mr.byte() % 8) - 4, int(mr.byte() % 8) - 4, w + 4, h + 4};
        EdgemapCell whole, edges;
        whole.Reset(rc);
        edges.Reset(rc);
        whole.AddOutline(cells.outline(), &used);
        ForEachClosedEdge(oi.first, used, [&](float x0, float y0, float x1, float y1) {
            edges.AddEdge(x0, y0, x1, y1);
        });
        const std::vector<CellEdge> a = SummedCells(whole), b = SummedCells(edges);
        if (a.size() != b.size()) __builtin_trap();
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].cover != b[i].cover ||
                a[i].area != b[i].area)
                __builtin_trap();
    }

    // Logical paths through PathToEdgemap on the same bytes.
    {
        Reader lr(data, size);
        auto a = path_logic_object::create<PathLogic>();
        auto b = path_logic_object::create<PathLogic>();
        EmitGeometry(lr, *a);
        EmitGeometry(lr, *b);
        a->Logic(lr.byte() % 5, static_cast<PathLogic*>(b.get()), nullptr);
        a->Logic(lr.byte() % 5, static_cast<PathLogic*>(a.get()), nullptr);
        auto map = make_object<EdgemapOutline>();
        PathToEdgemap build;
        const int rc[4] = {int(lr.byte() % 8) - 4, int(lr.byte() % 8) - 4, w, h};
        build.BuildClipped(
            static_cast<EdgemapOutline*>(InterfaceOf<IEdgemapOutline, IEdgemapOutline_IID>(map)),
            static_cast<PathLogic*>(a.get()), nullptr, make_object<OutlineGenStroke>(),
            lr.byte() & 1, static_cast<PathLogic*>(b.get()), nullptr,
            make_object<OutlineGenPaint>(), 0, nullptr, rc, lr.byte() % 5, nullptr);
        RendererOutline ro;
        ro.SetPaint(make_object<PaintSolidColor>(rgba{200, 1, 2, 3}));
        const int rects[2][4] = {{0, 0, w, h}, {-100, -100, 1000, 3}};
        ro.Render(view, map, rects, 2, 255);
    }

    // Texture-mapped polygons from the same bytes.
    {
        Reader pr(data, size);
        auto pmap = make_object<EdgemapPolygon>();
        iface_object<IEdgemapPolygon, IEdgemapPolygon_IID> pm(pmap);
        const int rc[4] = {int(pr.byte() % 8) - 4, int(pr.byte() % 8) - 4, w + 4, h + 4};
        pm->Reset(pr.byte() % 6, rc);
        for (int n = 0; n < 3 && !pr.done(); ++n) {
            vec2f pts[6], uv[6];
            for (int i = 0; i < 6; ++i) pts[i] = pr.point(), uv[i] = {pr.coord(), pr.coord()};
            pm->AddPolygon(int(pr.byte() % 7), pts, uv, nullptr);
        }
        auto texture = make_object<TextureImageNearest>();
        iface_object<ITextureImage, ITextureImage_IID> ti(texture);
        ti->SetSource(MakeSurface(1 + pr.byte() % 5, 1 + pr.byte() % 5, PixelFormat(pr.byte() % 3),
                                  {9, 8, 7, 6}));
        ti->SetWrap(WrapMode(pr.byte() & 1));
        RendererPolygon rp;
        rp.SetTexture(texture);
        const int rects[1][4] = {{-3, -3, w + 3, h + 3}};
        rp.Render(view, pmap, rects, 1, pr.byte());
    }

    // Every target byte outside the viewport's visible part is untouched.
    int stride = 0;
    const uint8_t* bits = target->GetBits(&stride);
    const int bpp = BytesPerPixel(fmt);
    for (int y = 0; y < h + 8; ++y)
        for (int x = 0; x < w + 8; ++x) {
            const int lx = x - vx, ly = y - vy;
            if (lx >= visible.x0 && lx < visible.x1 && ly >= visible.y0 && ly < visible.y1)
                continue;
            for (int c = 0; c < bpp; ++c)
                if (bits[intptr_t(y) * stride + x * bpp + c] != canary) __builtin_trap();
        }
    return 0;
}

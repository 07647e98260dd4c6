#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "render/edgemap_cell.h"
#include "render/edgemap_outline.h"
#include "render/path.h"
#include "render/path_to_edgemap.h"
#include "tests/support/pixels/draw_util.h"

namespace korvel {
namespace {

using testing::MakeSurface;
using testing::PixelAt;
using Pairs = std::vector<std::pair<int, int>>;

// An outline holding the given polygons.
object MakeOutline(const std::vector<std::vector<vec2f>>& polys) {
    auto o = make_object<Outline>();
    outline_object out(o);
    for (const auto& p : polys) out->InsertPoints(out->NewContour(), p.data(), int(p.size()));
    return o;
}

EdgemapOutline* Map(object& m) {
    return static_cast<EdgemapOutline*>(InterfaceOf<IEdgemapOutline, IEdgemapOutline_IID>(m));
}

object BuildMap(const std::vector<std::vector<vec2f>>& polys, int evenOdd, bool finish = true,
                const int* rect = nullptr) {
    static const int full[4] = {0, 0, 16, 16};
    auto m = make_object<EdgemapOutline>();
    EdgemapOutline* e = Map(m);
    e->Reset(2, rect ? rect : full);
    e->Begin();
    object o = MakeOutline(polys);
    e->AddOutline(outline_object(o).get(), nullptr);
    if (finish) e->Finish(evenOdd);
    return m;
}

const std::vector<vec2f> kSquare05 = {{0.5f, 0.5f}, {2.5f, 0.5f}, {2.5f, 2.5f}, {0.5f, 2.5f}};

TEST(EdgemapOutline, RectangleCrossesSubScanlinesTwoToNine) {
    object m = BuildMap({kSquare05}, 0, false);
    for (int k = 0; k < 16; ++k) {
        const Pairs c = Map(m)->Crossings(k);
        if (k >= 2 && k <= 9)
            EXPECT_EQ(c, (Pairs{{128, -1}, {640, 1}})) << k;  // up on the left, down on the right
        else
            EXPECT_TRUE(c.empty()) << k;
    }
}

TEST(EdgemapOutline, CoincidentOppositeEdgesCancel) {
    // Two squares sharing the edge x = 2: the shared edge's crossings vanish.
    object m =
        BuildMap({{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {{2, 0}, {4, 0}, {4, 2}, {2, 2}}}, 0, false);
    EXPECT_EQ(Map(m)->Crossings(3), (Pairs{{0, -1}, {1024, 1}}));
}

TEST(EdgemapOutline, FillRulesDifferOnAStarAndADoubledContour) {
    // Five-pointed star (self-overlapping): the centre has winding 2.
    std::vector<vec2f> star;
    for (int i = 0; i < 5; ++i) {
        const float a = -kPi / 2 + i * 4 * kPi / 5;
        star.push_back({8 + 7 * std::cos(a), 8 + 7 * std::sin(a)});
    }
    const int centre = 8 * 4 + 1;  // a sub-scanline through the centre
    auto inside = [](const Pairs& toggles, int x) {
        bool in = false;
        for (auto [tx, w] : toggles)
            if (tx <= x) in = w > 0;
        return in;
    };
    object nz = BuildMap({star}, 0), eo = BuildMap({star}, 1);
    EXPECT_TRUE(inside(Map(nz)->Crossings(centre), 8 * 256));
    EXPECT_FALSE(inside(Map(eo)->Crossings(centre), 8 * 256));
    // Both agree inside a point of the star.
    EXPECT_TRUE(inside(Map(eo)->Crossings(2 * 4 + 2), 8 * 256));
    // A contour drawn twice: filled under non-zero, empty under even-odd.
    const std::vector<vec2f> sq = {{2, 2}, {10, 2}, {10, 10}, {2, 10}};
    object nz2 = BuildMap({sq, sq}, 0), eo2 = BuildMap({sq, sq}, 1);
    EXPECT_EQ(Map(nz2)->Crossings(20), (Pairs{{512, 1}, {2560, -1}}));
    EXPECT_TRUE(Map(eo2)->Crossings(20).empty());
}

TEST(EdgemapOutline, CombineEvaluatesTheLogicalOperations) {
    const std::vector<vec2f> a = {{2, 2}, {10, 2}, {10, 10}, {2, 10}};
    const std::vector<vec2f> b = {{6, 4}, {14, 4}, {14, 12}, {6, 12}};
    const std::vector<vec2f> far = {{12, 0}, {15, 0}, {15, 1}, {12, 1}};
    struct Case {
        int op;
        Pairs row;  // toggles on sub-scanline 24 (y = 6.1), where both squares are
    } cases[] = {
        {LogicAnd, {{1536, 1}, {2560, -1}}},
        {LogicOr, {{512, 1}, {3584, -1}}},
        {LogicXor, {{512, 1}, {1536, -1}, {2560, 1}, {3584, -1}}},
        {LogicSub, {{512, 1}, {1536, -1}}},
    };
    for (const Case& c : cases) {
        object m = BuildMap({a}, 0), o = BuildMap({b}, 0);
        Map(m)->Combine(c.op, Map(o));
        EXPECT_EQ(Map(m)->Crossings(24), c.row) << c.op;
    }
    // Minus itself leaves nothing; or of disjoint maps keeps both.
    object m = BuildMap({a}, 0);
    Map(m)->Combine(LogicSub, Map(m));
    for (int k = 0; k < 64; ++k) EXPECT_TRUE(Map(m)->Crossings(k).empty());
    object m2 = BuildMap({a}, 0), o2 = BuildMap({far}, 0);
    Map(m2)->Combine(LogicOr, Map(o2));
    EXPECT_EQ(Map(m2)->Crossings(2), (Pairs{{3072, 1}, {3840, -1}}));
    EXPECT_EQ(Map(m2)->Crossings(24), (Pairs{{512, 1}, {2560, -1}}));
}

TEST(EdgemapOutline, ShapesCrossingTheLeftBorderKeepTheirWinding) {
    // A rectangle from x = −20 to 5 on a map starting at x = 0: the left edge is clamped onto
    // the border, so the row is inside from 0 to 5. A shape entirely left adds nothing.
    const std::vector<vec2f> r = {{-20, 2}, {5, 2}, {5, 6}, {-20, 6}};
    const std::vector<vec2f> left = {{-30, 0}, {-25, 0}, {-25, 16}, {-30, 16}};
    object m = BuildMap({r, left}, 0);
    EXPECT_EQ(Map(m)->Crossings(12), (Pairs{{0, 1}, {1280, -1}}));
    EXPECT_TRUE(Map(m)->Crossings(40).empty());
}

TEST(EdgemapOutline, HugeAndNonFiniteCoordinatesStayInsideTheMap) {
    const std::vector<vec2f> wild = {{-1e30f, -1e30f}, {1e30f, 5}, {NAN, 3},
                                     {8, INFINITY},    {4, 12},    {3e9f, -3e9f}};
    object m = BuildMap({wild}, 0);
    const EdgemapOutlineInfo* info = Map(m)->GetInfo();
    EXPECT_GE(info->x0, 0);
    EXPECT_LE(info->x1, 16);
    for (int k = 0; k < 64; ++k)
        for (auto [x, w] : Map(m)->Crossings(k)) {
            EXPECT_GE(x, 0);
            EXPECT_LE(x, 16 * 256);
        }
}

TEST(PathToEdgemap, LogicalPathsAreEvaluatedOnEdgeMaps) {
    auto a = path_logic_object::create<PathLogic>();
    auto b = path_logic_object::create<PathLogic>();
    auto rect = [](IPathTo& p, float x0, float y0, float x1, float y1) {
        const vec2f s{x0, y0}, pts[3] = {{x1, y0}, {x1, y1}, {x0, y1}};
        p.Move(&s, nullptr, true);
        p.Lines(3, pts);
    };
    rect(*a, 2, 2, 10, 10);
    rect(*b, 2, 2, 10, 10);
    const t_matrix3 shift = t_matrix3::translation(4, 2);
    ASSERT_TRUE(a->Logic(LogicSub, static_cast<PathLogic*>(b.get()), &shift));
    auto map = make_object<EdgemapOutline>();
    PathToEdgemap builder;
    const int r[4] = {0, 0, 16, 16};
    float bounds[4];
    builder.Build(Map(map), static_cast<PathLogic*>(a.get()), nullptr,
                  make_object<OutlineGenPaint>(), 0, nullptr, r, 2, bounds);
    EXPECT_EQ(Map(map)->Crossings(24), (Pairs{{512, 1}, {1536, -1}}));  // [2,10) minus [6,14)
    EXPECT_EQ(Map(map)->Crossings(10), (Pairs{{512, 1}, {2560, -1}}));  // above the other one
    EXPECT_EQ(bounds[0], 2);
    EXPECT_EQ(bounds[2], 14);
    // A clip path cuts the result down.
    auto clip = path_logic_object::create<PathLogic>();
    rect(*clip, 0, 0, 4, 16);
    builder.BuildClipped(Map(map), static_cast<PathLogic*>(a.get()), nullptr,
                         make_object<OutlineGenPaint>(), 0, static_cast<PathLogic*>(clip.get()),
                         nullptr, make_object<OutlineGenPaint>(), 0, nullptr, r, 2, nullptr);
    EXPECT_EQ(Map(map)->Crossings(24), (Pairs{{512, 1}, {1024, -1}}));
}

TEST(EdgemapCell, UnitSquareMakesTwoCellsWithZeroAreaAndCoversOnePixel) {
    auto mo = make_object<EdgemapCell>();
    iface_object<IEdgemapCell, IEdgemapCell_IID> m(mo);
    const int r[4] = {0, 0, 4, 4};
    m->Reset(r);
    object o = MakeOutline({{{1, 1}, {2, 1}, {2, 2}, {1, 2}}});
    m->AddOutline(outline_object(o).get(), nullptr);
    m->Finish();
    EdgemapCellInfo info;
    ASSERT_TRUE(m->GetInfo(&info));
    EXPECT_EQ(info.cy0, 1);  // horizontal edges leave no cells: only row 1 has any
    EXPECT_EQ(info.cy1, 2);
    ASSERT_EQ(info.row_start[1] - info.row_start[0], 2);
    const CellEdge* c = info.cells + info.row_start[0];
    EXPECT_EQ(c[0].x, 1);
    EXPECT_EQ(c[0].area, 0);
    EXPECT_EQ(std::abs(c[0].cover), 256);
    EXPECT_EQ(c[1].x, 2);
    EXPECT_EQ(c[1].area, 0);
    EXPECT_EQ(c[1].cover, -c[0].cover);

    auto surf = MakeSurface(4, 4, PixelFormat::kCoverage);
    RendererCell rc;
    rc.SetPaint(make_object<PaintSolidColor>(rgba{255, 0, 0, 0}));
    rc.Render(surf, mo, nullptr, 255);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(*PixelAt(surf, x, y), (x == 1 && y == 1) ? 255 : 0) << x << "," << y;
}

// The cells of a cell map, records of one cell summed and empty sums dropped: what a renderer
// sees, whichever store the map used.
std::vector<std::array<int, 4>> SummedCells(IEdgemapCell* m) {
    std::vector<std::array<int, 4>> out;
    EdgemapCellInfo info;
    if (!m->GetInfo(&info)) return out;
    for (int y = info.cy0; y < info.cy1; ++y) {
        const CellEdge* c = info.cells + info.row_start[y - info.cy0];
        const CellEdge* e = info.cells + info.row_start[y - info.cy0 + 1];
        for (; c < e; ++c) {
            EXPECT_EQ(c->y, y);
            if (!out.empty() && out.back()[0] == y && out.back()[1] == c->x) {
                EXPECT_GE(c->x, out.back()[1]);
                out.back()[2] += c->cover, out.back()[3] += c->area;
            } else {
                if (!out.empty() && out.back()[0] == y) {
                    EXPECT_GT(c->x, out.back()[1]);
                }
                out.push_back({y, c->x, c->cover, c->area});
            }
        }
    }
    std::erase_if(out, [](const auto& c) { return c[2] == 0 && c[3] == 0; });
    return out;
}

TEST(EdgemapCell, DenseAndListStoresGiveTheSameCells) {
    // Outlines fed through AddOutline (small ones use the dense grid) against the same edges fed
    // one by one (always the list). A step without points reads the map in between; a step
    // with `reset` starts over without reading, so the grid must have been left clean.
    struct Step {
        std::vector<vec2f> pts;
        bool rotate = false;
        bool reset = false;
    };
    const std::vector<vec2f> tri{{3.3f, 2.1f}, {20.7f, 9.5f}, {8.2f, 30.9f}};
    const std::vector<vec2f> inside{{5, 5}, {15.5f, 6.25f}, {9, 14}};
    const std::vector<vec2f> far{{300.5f, 200.2f}, {340, 260.7f}, {280.1f, 250}};
    const std::vector<vec2f> big{{0.5f, 0.5f}, {590.5f, 3}, {580, 590.25f}, {2, 570}};
    const std::vector<vec2f> across{{-30.5f, -10}, {12.25f, 4.5f}, {6, 40.75f}};
    // Too large for the grid and beyond the map's right and bottom: list edges inside the map
    // and edges that must be clipped, in one contour.
    const std::vector<vec2f> beyond{{100, 50.5f}, {700.5f, 80}, {650, 720.25f}, {90, 610}};
    const std::vector<vec2f> repeated{{3.3f, 2.1f},  {3.3f, 2.1f},  {20.7f, 9.5f},
                                      {20.7f, 9.5f}, {8.2f, 30.9f}, {3.3f, 2.1f}};
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<vec2f> infinite{{5, 5}, {25.5f, 8}, {inf, 12}, {9, 30}};
    const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
        {"one small shape", {{tri}}},
        {"second shape inside the first one's box", {{tri}, {inside}}},
        {"second shape beyond the box", {{tri}, {far}}},
        {"more geometry after a read", {{tri}, {}, {far}}},
        {"large shape, then a small one", {{big}, {tri}}},
        {"box clipped by the map's left and top", {{across}}},
        {"transformed outline", {{tri, true}, {inside, true}}},
        {"reset without a read", {{tri}, {inside, false, true}}},
        {"large shape beyond the map's right and bottom", {{beyond}}},
        {"repeated points", {{repeated}}},
        {"a point at infinity", {{infinite}}},
    };
    const int rect[4] = {0, 0, 600, 600};
    const t_matrix3 rot = Mul(t_matrix3::rotation(0.3f), t_matrix3::translation(40.25f, 7.5f));
    for (const auto& [name, steps] : cases) {
        auto dense = make_object<EdgemapCell>();
        auto list = make_object<EdgemapCell>();
        iface_object<IEdgemapCell, IEdgemapCell_IID> d(dense);
        auto* l =
            static_cast<EdgemapCell*>(iface_object<IEdgemapCell, IEdgemapCell_IID>(list).get());
        d->Reset(rect);
        l->Reset(rect);
        for (const Step& st : steps) {
            if (st.reset) {
                d->Reset(rect);
                l->Reset(rect);
            }
            if (st.pts.empty()) {
                EXPECT_EQ(SummedCells(d.get()), SummedCells(l)) << name << ", read in between";
                continue;
            }
            object o = MakeOutline({st.pts});
            d->AddOutline(outline_object(o).get(), st.rotate ? &rot : nullptr);
            std::vector<vec2f> dev;
            for (const vec2f& p : st.pts) dev.push_back(st.rotate ? rot.apply(p) : p);
            l->AddPolygon(dev.data(), int(dev.size()));
        }
        d->Finish();
        l->Finish();
        const auto cells = SummedCells(d.get());
        EXPECT_FALSE(cells.empty()) << name;
        EXPECT_EQ(cells, SummedCells(l)) << name;
    }
}

TEST(EdgemapCell, ExactAreaOfSlantedEdges) {
    // A triangle (0,0) (4,0) (0,4): pixels on the diagonal are half covered, pixels below it
    // full, pixels above it empty — exactly, in 1/256 steps.
    auto mo = make_object<EdgemapCell>();
    iface_object<IEdgemapCell, IEdgemapCell_IID> m(mo);
    const int r[4] = {0, 0, 4, 4};
    m->Reset(r);
    object o = MakeOutline({{{0, 0}, {4, 0}, {0, 4}}});
    m->AddOutline(outline_object(o).get(), nullptr);
    auto surf = MakeSurface(4, 4, PixelFormat::kCoverage);
    RendererCell rc;
    rc.SetPaint(make_object<PaintSolidColor>(rgba{255, 0, 0, 0}));
    rc.Render(surf, mo, nullptr, 255);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Half coverage passes through 8-bit alpha twice (raw 128 · 255/256 → 127): ±1.
            const int want = x + y < 3 ? 255 : (x + y == 3 ? 128 : 0);
            EXPECT_NEAR(*PixelAt(surf, x, y), want, 1) << x << "," << y;
        }
}

}  // namespace
}  // namespace korvel

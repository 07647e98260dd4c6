#include "render/stroke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/outline.h"
#include "render/path_to_outline.h"
#include "tests/support/pixels/draw_util.h"

namespace korvel {
namespace {

using testing::CellPen;
using testing::MakeSurface;
using testing::PixelAt;

std::vector<std::vector<vec2f>> Contours(IOutline* o) {
    std::vector<std::vector<vec2f>> out;
    OutlineInfo info;
    if (!o->GetInfo(&info)) return out;
    for (OutlineContour* c = info.first; c; c = c->next) {
        out.emplace_back();
        for (OutlinePoint* p = c->first; p; p = p->next) out.back().push_back({p->x, p->y});
    }
    return out;
}

struct Stroked {
    object outline = make_object<Outline>();
    object gen = make_object<OutlineGenStroke>();
    OutlineGenStroke* stroke() {
        return static_cast<OutlineGenStroke*>(
            InterfaceOf<IOutlineGenStroke, IOutlineGenStroke_IID>(gen));
    }
    void Run(const std::function<void(IPathTo&)>& g, float width) {
        stroke()->SetWidth(width);
        PathSegmentToOutline d;
        d.Begin(outline, gen);
        g(d);
        d.End(nullptr);
    }
    std::vector<std::vector<vec2f>> contours() { return Contours(outline_object(outline).get()); }
};

TEST(Outline, InsertingAtOneHandleReversesAndAtTheReturnedHandleAppends) {
    Outline o;
    OutlineHandle h = o.NewContour();
    const vec2f a{1, 0}, b{2, 0}, c{3, 0};
    o.InsertPoint(h, &a);
    o.InsertPoint(h, &b);
    o.InsertPoint(h, &c);
    OutlineHandle h2 = o.NewContour();
    h2 = o.InsertPoint(h2, &a);
    h2 = o.InsertPoint(h2, &b);
    o.InsertPoint(h2, &c);
    auto cs = Contours(&o);
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_EQ(cs[0][0].x, 3);
    EXPECT_EQ(cs[0][2].x, 1);
    EXPECT_EQ(cs[1][0].x, 1);
    EXPECT_EQ(cs[1][2].x, 3);
    OutlineInfo info;
    ASSERT_TRUE(o.GetInfo(&info));
    EXPECT_EQ(info.bbox[0], 1);
    EXPECT_EQ(info.bbox[2], 3);
    o.Clear();
    EXPECT_FALSE(o.GetInfo(&info));
}

TEST(Outline, ClipRectNormalisesTheRectangleAndRebuildsTheBox) {
    auto clip = [](const float r[4]) {
        Outline o;
        const vec2f sq[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
        o.InsertPoints(o.NewContour(), sq, 4);
        o.ClipRect(r, nullptr);
        return std::make_pair(Contours(&o), [&] {
            OutlineInfo i;
            o.GetInfo(&i);
            return std::vector<float>(i.bbox, i.bbox + 4);
        }());
    };
    const float r1[4] = {2, 3, 20, 8}, r2[4] = {20, 8, 2, 3};
    auto a = clip(r1), b = clip(r2);
    ASSERT_EQ(a.first.size(), 1u);
    ASSERT_EQ(a.first[0].size(), b.first[0].size());
    for (size_t i = 0; i < a.first[0].size(); ++i) {
        EXPECT_EQ(a.first[0][i].x, b.first[0][i].x);
        EXPECT_EQ(a.first[0][i].y, b.first[0][i].y);
    }
    EXPECT_EQ(a.second, (std::vector<float>{2, 3, 10, 8}));
}

TEST(Stroke, OpenSegmentOfWidthTwoIsARectangleWithButtEnds) {
    Stroked s;
    s.Run(
        [](IPathTo& p) {
            const vec2f a{0, 0}, b{10, 0};
            p.Move(&a, nullptr, false);
            p.Line(&b);
        },
        2);
    auto cs = s.contours();
    ASSERT_EQ(cs.size(), 1u);
    ASSERT_EQ(cs[0].size(), 4u);
    // Left side forwards, right side backwards: a closed ribbon.
    const vec2f want[4] = {{0, -1}, {10, -1}, {10, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(cs[0][size_t(i)].x, want[i].x) << i;
        EXPECT_FLOAT_EQ(cs[0][size_t(i)].y, want[i].y) << i;
    }
}

// Counts the calls and passes them on, to see the join and cap structure of a figure.
struct SpyJoint final : IJoint, virtual object_base {
    int calls = 0;
    JointBevel bevel;
    void* query_interface(const iid& id) noexcept override {
        if (id == IJoint_IID::get()) return static_cast<IJoint*>(this);
        return object_base::query_interface(id);
    }
    OutlineHandle Join(IOutline* o, OutlineHandle h, const vec2f* pt, const vec2f* a,
                       const vec2f* b, const vec2f* c, const vec2f* d, const vec2f* e,
                       const vec2f* f, float prec) override {
        ++calls;
        return bevel.Join(o, h, pt, a, b, c, d, e, f, prec);
    }
};
struct SpyCap final : ICap, virtual object_base {
    int calls = 0;
    void* query_interface(const iid& id) noexcept override {
        if (id == ICap_IID::get()) return static_cast<ICap*>(this);
        return object_base::query_interface(id);
    }
    OutlineHandle Cap(IOutline*, OutlineHandle h, const vec2f*, const vec2f*, const vec2f*,
                      float) override {
        ++calls;
        return h;
    }
};

TEST(Stroke, ClosedTriangleGetsClosingEdgeAndThreeBevelsButNoCaps) {
    Stroked s;
    auto joint = joint_object::create<SpyJoint>();
    auto cap = cap_object::create<SpyCap>();
    s.stroke()->SetJoint(joint);
    s.stroke()->SetCaps(cap, cap);
    const auto tri = [](IPathTo& p) {
        const vec2f a{2, 2}, b{14, 2}, c{8, 12};
        p.Move(&a, nullptr, true);
        p.Line(&b);
        p.Line(&c);  // the closing edge c → a is the stroker's job
    };
    s.Run(tri, 2);
    EXPECT_EQ(static_cast<SpyJoint*>(joint.get())->calls, 3);
    EXPECT_EQ(static_cast<SpyCap*>(cap.get())->calls, 0);
    ASSERT_EQ(s.contours().size(), 1u);
    // Every point of the outline of the triangle's three sides is inside the stroke: render it
    // and check the middle of each side and each corner point is fully covered.
    auto surf = MakeSurface(16, 16, PixelFormat::kCoverage);
    CellPen pen;
    pen.Stroke(surf, tri, 2, {255, 0, 0, 0});
    // The horizontal side (y = 2 ± 1) and its corners are fully covered ...
    for (auto [x, y] : {std::pair{8, 2}, {2, 2}, {13, 2}}) {
        EXPECT_EQ(*PixelAt(surf, x, y), 255) << x << "," << y;
        EXPECT_EQ(*PixelAt(surf, x, y - 1), 255) << x << "," << y - 1;
    }
    // ... and the pixels the slanted sides run through nearly so (about 0.87 of their area).
    EXPECT_GT(*PixelAt(surf, 10, 6), 200);
    EXPECT_GT(*PixelAt(surf, 5, 6), 200);
    EXPECT_EQ(*PixelAt(surf, 8, 6), 0);  // the hole stays open
}

TEST(Stroke, RightAngleTurnBevelsTheOuterSideAndPassesTheCornerInside) {
    auto surf = MakeSurface(16, 16, PixelFormat::kCoverage);
    CellPen pen;
    pen.Stroke(surf,
               [](IPathTo& p) {
                   const vec2f a{2, 3}, b{12, 3}, c{12, 13};
                   p.Move(&a, nullptr, false);
                   p.Line(&b);
                   p.Line(&c);
               },
               2, {255, 0, 0, 0});
    // Outer corner square [12,13]×[2,3] is cut diagonally by the bevel: half covered.
    EXPECT_NEAR(*PixelAt(surf, 12, 2), 128, 1);
    // Inner corner: covered fully by both legs, nothing spills inside the turn.
    EXPECT_EQ(*PixelAt(surf, 11, 3), 255);
    EXPECT_EQ(*PixelAt(surf, 10, 5), 0);
    // Flat (butt) ends exactly at the end points.
    EXPECT_EQ(*PixelAt(surf, 1, 3), 0);
    EXPECT_EQ(*PixelAt(surf, 2, 3), 255);
    EXPECT_EQ(*PixelAt(surf, 12, 13), 0);
    EXPECT_EQ(*PixelAt(surf, 12, 12), 255);
}

TEST(Stroke, FoldingCurveAddsTrianglesAndLeavesNoGap) {
    // A tight quadratic: at its apex the radius of curvature (3.2) is below the half width
    // (6), so the inner side folds back.
    const vec2f P0{4, 45}, P1{20, -25}, P2{36, 45};
    const auto curve = [&](IPathTo& p) {
        p.Move(&P0, nullptr, false);
        p.BezierQ(&P1, &P2);
    };
    Stroked s;
    s.Run(curve, 12);
    EXPECT_GT(s.contours().size(), 1u);  // fold triangles are contours of their own
    for (size_t i = 1; i < s.contours().size(); ++i) EXPECT_EQ(s.contours()[i].size(), 3u);
    // No gap: every pixel whose centre is within half width − 1 of the curve (away from the
    // butt ends) is fully covered.
    auto surf = MakeSurface(40, 50, PixelFormat::kCoverage);
    CellPen pen;
    pen.Stroke(surf, curve, 12, {255, 0, 0, 0});
    int checked = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 40; ++x) {
            float best = 1e9f, bestT = 0;
            for (int i = 0; i <= 800; ++i) {
                const float t = i / 800.0f;
                const float px = (1 - t) * (1 - t) * P0.x + 2 * t * (1 - t) * P1.x + t * t * P2.x;
                const float py = (1 - t) * (1 - t) * P0.y + 2 * t * (1 - t) * P1.y + t * t * P2.y;
                const float d = std::hypot(px - (x + 0.5f), py - (y + 0.5f));
                if (d < best) best = d, bestT = t;
            }
            if (best < 6 - 1 && bestT > 0.05f && bestT < 0.95f) {
                ++checked;
                EXPECT_EQ(*PixelAt(surf, x, y), 255) << x << "," << y;
            }
        }
    EXPECT_GT(checked, 200);
}

TEST(Stroke, HairlineWidthUsesAHalfTurnAngleStep) {
    OutlineGenStroke s;
    s.SetWidth(0.0002f);
    EXPECT_FLOAT_EQ(s.AngleStep(), kPi);
    s.SetWidth(2);
    EXPECT_FLOAT_EQ(s.AngleStep(), std::sqrt(1.6f));
}

TEST(Stroke, CurvesAreOffsetWithinTheTolerance) {
    // Stroke a circle of radius 50 with width 20: every outline point of the ribbon lies at
    // 40 or 60 from the centre (± the 0.2 unit flattening tolerance).
    Stroked s;
    s.Run(
        [](IPathTo& p) {
            const vec2f a{50, 0}, c{0, 0};
            p.Move(&a, nullptr, true);
            p.ArcAngle(&c, 1, 2 * kPi);
        },
        20);
    auto cs = s.contours();
    ASSERT_FALSE(cs.empty());
    int n = 0;
    for (const vec2f& v : cs[0]) {
        const float r = std::hypot(v.x, v.y);
        // (a join may also put the centre-line point itself, at radius 50)
        EXPECT_TRUE(std::fabs(r - 40) < 0.2f || std::fabs(r - 60) < 0.2f ||
                    std::fabs(r - 50) < 0.01f)
            << r;
        ++n;
    }
    EXPECT_GT(n, 40);
}

}  // namespace
}  // namespace korvel

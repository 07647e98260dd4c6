/*
 * Tests for the path recorder, the segment maths and flattening. Path and PathLogic store each
 * call as a segment in a singly linked list that the tests walk through GetInfo and GetLogicInfo.
 * SegQuadratic, SegCubic and SegArc are checked for their division counts and points. The last two
 * tests flatten a path into an Outline, once from a stored PathInfo through PathToOutline and once
 * streamed through PathSegmentToOutline, and compare the points and the chord error.
 */
#include "render/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "render/outline.h"
#include "render/outline_gen.h"
#include "render/path_to_outline.h"

namespace korvel {
namespace {

// Follows next from first until null, so an empty path counts 0.
int CountSegments(IPathInfo* p) {
    int n = 0;
    for (PathSeg* s = p->GetInfo()->first; s; s = s->next) ++n;
    return n;
}

// The expected counts assume whole groups only: LinesXY(5) gives two xy pairs, BezierQsXY(7) one
// control and end pair of four floats, BezierCs(2) too few points for one cubic, BezierCsXY(6)
// exactly one cubic, and a negative count nothing.
TEST(PathStore, ArrayFormsRoundCountsDownToWholeGroups) {
    auto path = path_object::create<Path>();
    IPathInfo* info = static_cast<Path*>(path.get());
    const float xy[7] = {1, 2, 3, 4, 5, 6, 7};
    const vec2f pts[2] = {{1, 1}, {2, 2}};
    struct Case {
        const char* name;
        std::function<void()> add;
        int expected;
    } cases[] = {
        {"LinesXY(5)", [&] { path->LinesXY(5, xy); }, 2},
        {"BezierQsXY(7)", [&] { path->BezierQsXY(7, xy); }, 1},
        {"BezierCs(2)", [&] { path->BezierCs(2, pts); }, 0},
        {"BezierCsXY(6)", [&] { path->BezierCsXY(6, xy); }, 1},
        {"Lines(-3)", [&] { path->Lines(-3, pts); }, 0},
    };
    for (const Case& c : cases) {
        // The one path is reused by every case, so it is cleared first or counts would add up.
        path->Clear();
        c.add();
        EXPECT_EQ(CountSegments(info), c.expected) << c.name;
    }
}

// A scale(2, 3) matrix would change the stored point if it were applied; x stays 1 and m[1][1]
// stays 3, so point and matrix are stored as passed, and the closed flag is stored as 1.
TEST(PathStore, RecordsKeepArgumentsWithoutTransforming) {
    auto path = path_object::create<Path>();
    const t_matrix3 m = t_matrix3::scale(2, 3);
    const vec2f p{1, 2}, c{3, 4}, e{5, 6};
    path->Move(&p, &m, true);
    path->BezierQ(&c, &e);
    PathInfo* info = static_cast<Path*>(path.get())->GetInfo();
    auto* mv = static_cast<PathSegMove*>(info->first);
    ASSERT_EQ(mv->kind, kSegMove);
    EXPECT_EQ(mv->point.x, 1);
    EXPECT_EQ(mv->matrix.m[1][1], 3);
    EXPECT_EQ(mv->closed, 1);
    auto* q = static_cast<PathSegBezierQ*>(mv->next);
    ASSERT_EQ(q->kind, kSegBezierQ);
    EXPECT_EQ(q->control.x, 3);
    EXPECT_EQ(q->end.y, 6);
    EXPECT_EQ(info->last, q);
}

// The matrix set on an empty path stays in PathInfo and does not stop later segments from being
// recorded.
TEST(PathStore, TransformOnEmptyPathKeepsMatrixForLaterSegments) {
    auto path = path_object::create<Path>();
    const t_matrix3 m = t_matrix3::translation(5, 7);
    path->Transform(&m);
    const vec2f e{1, 1};
    path->Line(&e);
    PathInfo* info = static_cast<Path*>(path.get())->GetInfo();
    EXPECT_EQ(info->matrix.m[0][2], 5);
    EXPECT_EQ(info->matrix.m[1][2], 7);
    EXPECT_NE(info->first, nullptr);
    // A second transform applies after the first.
    const t_matrix3 s = t_matrix3::scale(2, 2);
    path->Transform(&s);
    // Translation x 5 followed by scale 2 gives 10, so the new matrix applies after the one
    // already stored.
    EXPECT_EQ(info->matrix.m[0][2], 10);
}

// Logic returns false and leaves the root a plain factor unless both operands hold segments. On
// success the root becomes an expression whose right factor is a copy of the other path carrying
// the given matrix.
TEST(PathLogicStore, LogicNeedsTwoNonEmptyOperandsAndAppendingDiscardsTheExpression) {
    auto a = path_logic_object::create<PathLogic>();
    auto b = path_logic_object::create<PathLogic>();
    auto* ai = static_cast<PathLogic*>(a.get());
    auto* bi = static_cast<PathLogic*>(b.get());
    EXPECT_FALSE(a->Logic(LogicOr, bi, nullptr));  // both empty
    const vec2f p{0, 0}, q{1, 0}, r{1, 1};
    a->Move(&p, nullptr, true);
    a->Line(&q);
    EXPECT_FALSE(a->Logic(LogicOr, bi, nullptr));  // other empty
    EXPECT_EQ(ai->GetLogicInfo()->root->kind, kNodeFactor);
    b->Move(&p, nullptr, true);
    b->Line(&r);
    const t_matrix3 m = t_matrix3::translation(3, 0);
    ASSERT_TRUE(a->Logic(LogicSub, bi, &m));
    auto* root = static_cast<PathNodeExpr*>(ai->GetLogicInfo()->root);
    ASSERT_EQ(root->kind, kNodeExpr);
    EXPECT_EQ(root->op, LogicSub);
    auto* right = static_cast<PathNodeFactor*>(root->right);
    EXPECT_EQ(right->info.matrix.m[0][2], 3);  // the copy carries m
    // The copy owns its own segment list, so later changes to b do not reach a's expression.
    EXPECT_NE(right->info.first,
              static_cast<PathNodeFactor*>(bi->GetLogicInfo()->root)->info.first);
    // Deep copy of an expression.
    auto c = path_logic_object::create<PathLogic>();
    c->Set(ai);
    EXPECT_EQ(static_cast<PathLogic*>(c.get())->GetLogicInfo()->root->kind, kNodeExpr);
    // Logic with itself works on a copy.
    ASSERT_TRUE(a->Logic(LogicAnd, ai, nullptr));
    // Appending discards the expression: one factor with exactly that one line.
    a->Line(&q);
    PathNode* n = ai->GetLogicInfo()->root;
    ASSERT_EQ(n->kind, kNodeFactor);
    auto* f = static_cast<PathNodeFactor*>(n);
    EXPECT_EQ(f->info.first, f->info.last);
    EXPECT_EQ(f->info.first->kind, kSegLine);
}

// Clearing the source leaves three segments in b, so Set copies each segment instead of sharing
// the list.
TEST(PathStore, SetCopiesEverySegment) {
    auto a = path_object::create<Path>();
    auto b = path_object::create<Path>();
    const vec2f p{0, 0}, q{1, 0};
    a->Move(&p, nullptr, false);
    a->Line(&q);
    a->ArcAngle(&p, 1, 1);
    b->Set(static_cast<Path*>(a.get()));
    EXPECT_EQ(CountSegments(static_cast<Path*>(b.get())), 3);
    a->Clear();
    EXPECT_EQ(CountSegments(static_cast<Path*>(b.get())), 3);
}

// ---- segments ----------------------------------------------------------------------------

TEST(Segments, FlatteningFactorFollowsTheSecondDerivative) {
    // The division count grows with the curve's second derivative; a straight, evenly spaced
    // quadratic needs only its two end points.
    const t_matrix3 id = t_matrix3::identity();
    SegQuadratic q;
    q.Set({0, 0}, {5, 0}, {10, 0}, id);  // evenly spaced, a = 0
    EXPECT_EQ(q.GetDivision(1), 2);
    // Here a = P0 − 2·P1 + P2 = (0, −200); 15.8 rounds up to 16 steps, plus one for the end point
    // gives 17.
    q.Set({0, 0}, {50, 100}, {100, 0}, id);  // |a| = 200: k = sqrt(200 / 0.8) = 15.8 steps
    EXPECT_EQ(q.GetDivision(1), 17);
    // A precision of 2 roughly doubles the count: 33 instead of 17.
    EXPECT_EQ(q.GetDivision(2), 33);
    SegCubic c;
    // a = 0 but b has only a y component: k comes from |b|.
    c.Set({0, 0}, {0, 10}, {0, 10}, {0, 0}, id);
    // a = 3·P1 − P0 − 3·P2 + P3 = 0; b = 3·(P0 − 2·P1 + P2) = (0, −30).
    EXPECT_EQ(c.a.x, 0);
    EXPECT_EQ(c.a.y, 0);
    // With |b| = 30: sqrt(0.2 / 30) = 0.0816, 1 / (2 · 0.0816) = 6.12, ceil gives 7, plus one
    // gives 8.
    EXPECT_EQ(c.GetDivision(1), int(std::ceil(1.0f / (2 * std::sqrt(float(0.2 / 30.0))))) + 1);
    EXPECT_GT(c.GetDivision(1), 2);
}

// Huge control points must stay capped at kMaxDivision, and a NaN must fall back to the minimum of
// 2 and not loop or overflow.
TEST(Segments, NonFiniteGeometryKeepsTheDivisionBounded) {
    SegQuadratic q;
    q.Set({0, 0}, {1e30f, 1e30f}, {0, 1}, t_matrix3::identity());
    EXPECT_LE(q.GetDivision(1), kMaxDivision);
    q.Set({0, 0}, {NAN, 0}, {0, 1}, t_matrix3::identity());
    EXPECT_EQ(q.GetDivision(1), 2);
}

// Wraps GetPoint so a point can be used inside an expression.
vec2f At(const IPathSegment& s, float t) {
    vec2f p;
    s.GetPoint(&p, t);
    return p;
}

// Start (10, 0) around the origin with ratio 1: a full turn ends back at the start, and a quarter
// of it reaches (0, 10).
TEST(Segments, ArcAngleTurnsAndNormalisesLongSweeps) {
    const t_matrix3 id = t_matrix3::identity();
    SegArc a;
    a.SetAngle({10, 0}, {0, 0}, 1, 2 * kPi, id);
    EXPECT_NEAR(At(a, 1).x, 10, 1e-4);
    EXPECT_NEAR(At(a, 1).y, 0, 1e-4);
    EXPECT_NEAR(At(a, 0.25f).y, 10, 1e-4);  // positive sweep turns towards +y
    a.SetAngle({10, 0}, {0, 0}, 1, 5 * kPi, id);
    EXPECT_NEAR(a.sweep, 3 * kPi, 1e-5);  // one full turn plus π
    EXPECT_NEAR(At(a, 1).x, -10, 1e-3);
    a.SetAngle({10, 0}, {0, 0}, 0.5f, 0, id);
    // SetAngle itself accepts a zero sweep and only marks the segment invalid.
    EXPECT_FALSE(a.IsValid());  // sweep 0: skipped by the flattener
    // A matrix maps the whole arc: scaled by 2 and moved.
    const t_matrix3 m = Mul(t_matrix3::scale(2, 2), t_matrix3::translation(1, 1));
    a.SetAngle({10, 0}, {0, 0}, 1, kPi / 2, m);
    EXPECT_NEAR(At(a, 0).x, 21, 1e-4);
    EXPECT_NEAR(At(a, 1).x, 1, 1e-3);
    EXPECT_NEAR(At(a, 1).y, 21, 1e-3);
}

// Half the chord is 5, so each centre lies sqrt(100 − 25) = 8.66 from (5, 0); a small arc's
// midpoint is 10 − 8.66 = 1.34 from the chord, a large arc's 10 + 8.66 = 18.66.
TEST(Segments, ArcSweepDrawsTheFourSvgArcs) {
    const t_matrix3 id = t_matrix3::identity();
    // From (0, 0) to (10, 0) on circles of radius 10: centres at (5, ±8.66).
    struct Case {
        bool large, sweep;
        float midY;  // y at t = 0.5
    } cases[] = {
        {false, true, -1.34f},  // small arc bulging up (y−) turning positively
        {false, false, 1.34f},  // small arc bulging down
        {true, false, 18.66f},  // large arc around the lower centre
        {true, true, -18.66f},  // large arc around the upper centre
    };
    for (const Case& c : cases) {
        SegArc a;
        ASSERT_TRUE(a.SetSweep({0, 0}, 10, 10, 0, c.large, c.sweep, {10, 0}, id));
        EXPECT_NEAR(At(a, 0).x, 0, 1e-3);
        EXPECT_NEAR(At(a, 1).x, 10, 1e-3);
        EXPECT_NEAR(At(a, 1).y, 0, 1e-3);
        EXPECT_NEAR(At(a, 0.5f).y, c.midY, 0.01) << c.large << c.sweep;
        EXPECT_EQ(a.sweep > 0, c.sweep);
    }
    // Radii too small: a half ellipse in the direction of `sweep`, whatever largeArc says.
    for (bool large : {false, true}) {
        SegArc a;
        ASSERT_TRUE(a.SetSweep({0, 0}, 1, 1, 0, large, true, {10, 0}, id));
        EXPECT_NEAR(At(a, 0.5f).x, 5, 1e-3);
        EXPECT_NEAR(At(a, 0.5f).y, -5, 1e-3);
        EXPECT_NEAR(At(a, 1).x, 10, 1e-3);
    }
    SegArc a;
    // SetSweep returns false and draws nothing for a zero radius or for identical end points.
    EXPECT_FALSE(a.SetSweep({0, 0}, 0, 5, 0, false, true, {10, 0}, id));  // zero radius
    EXPECT_FALSE(a.SetSweep({3, 3}, 5, 5, 0, false, true, {3, 3}, id));   // end == start
}

// The same calls through the IPathTo interface must flatten to identical points whether recorded
// first or streamed directly.
TEST(Flattening, StoredAndStreamedPathsGiveTheSamePoints) {
    auto stored = path_object::create<Path>();
    const t_matrix3 m = Mul(t_matrix3::rotation(0.3f), t_matrix3::translation(4, 5));
    const vec2f p0{1, 2}, c{10, 20}, e{30, 2}, ac{20, 10};
    auto emit = [&](IPathTo& p) {
        p.Move(&p0, &m, false);
        p.BezierQ(&c, &e);
        p.ArcAngle(&ac, 0.5f, 2.0f);
        p.ArcSweep(8, 4, 0.2f, true, false, &p0);
        p.Line(&c);
    };
    emit(*stored);
    auto o1 = make_object<Outline>();
    auto o2 = make_object<Outline>();
    auto gen = make_object<OutlineGenPaint>();
    PathToOutline conv;
    conv.Convert(o1, static_cast<Path*>(stored.get())->GetInfo(), gen, nullptr);
    PathSegmentToOutline stream;
    stream.Begin(o2, gen);
    emit(stream);
    vec2f cur;
    // The last call was Line(&c); cur matches c while m rotates, so End reports the current point
    // before the matrix.
    stream.End(&cur);
    EXPECT_FLOAT_EQ(cur.x, c.x);
    OutlineInfo i1, i2;
    ASSERT_TRUE(outline_object(o1)->GetInfo(&i1));
    ASSERT_TRUE(outline_object(o2)->GetInfo(&i2));
    int n = 0;
    // The loop runs while either list has points and asserts both do, so a length mismatch fails
    // here.
    for (OutlinePoint *a = i1.first->first, *b = i2.first->first; a || b;
         a = a->next, b = b->next) {
        ASSERT_TRUE(a && b);
        EXPECT_FLOAT_EQ(a->x, b->x);
        EXPECT_FLOAT_EQ(a->y, b->y);
        ++n;
    }
    // More than 20 points shows the curves were really subdivided, not reduced to chords between
    // calls.
    EXPECT_GT(n, 20);
    // The first point is p0 through m.
    const vec2f d = m.apply(p0);
    EXPECT_NEAR(i1.first->first->x, d.x, 1e-4);
    EXPECT_NEAR(i1.first->first->y, d.y, 1e-4);
}

// A sagitta of 0.2 at radius 100 allows chords of about 0.126 rad, so roughly 50 points for the
// full circle.
TEST(Flattening, ChordErrorStaysWithinTheToleranceForLargeAndSmallCurves) {
    // Circles of radius 100 and arcs of radius 6 (a link's rounded corner): every chord
    // midpoint lies within 0.2 units of the true curve.
    struct Case {
        float r, sweep;
    } cases[] = {{100, 2 * kPi}, {6, kPi / 2}, {2, kPi / 2}, {30, 1.0f}};
    for (const Case& c : cases) {
        auto o = make_object<Outline>();
        auto gen = make_object<OutlineGenPaint>();
        PathSegmentToOutline s;
        s.Begin(o, gen);
        const vec2f a{c.r, 0}, centre{0, 0};
        s.Move(&a, nullptr, false);
        s.ArcAngle(&centre, 1, c.sweep);
        s.End(nullptr);
        OutlineInfo info;
        ASSERT_TRUE(outline_object(o)->GetInfo(&info));
        float worst = 0;
        for (OutlinePoint* p = info.first->first; p && p->next; p = p->next) {
            const float mx = (p->x + p->next->x) / 2, my = (p->y + p->next->y) / 2;
            // A chord midpoint lies inside the circle; the radius minus its distance from the
            // centre is the chord's sagitta.
            worst = std::max(worst, c.r - std::sqrt(mx * mx + my * my));
        }
        EXPECT_LT(worst, 0.2f) << c.r;
        if (c.r == 100) {
            EXPECT_GT(worst, 0.05f);  // and not wastefully fine
        }
    }
}

}  // namespace
}  // namespace korvel

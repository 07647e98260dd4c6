// Canvas geometry as tables: the label and route rules, the areas of nodes and links.
#include "app/canvas/geometry.h"

#include <gtest/gtest.h>

namespace gorva::canvas {
namespace {

TEST(CanvasGeometry, SnapRoundsHalvesUp) {
    const std::pair<int64_t, int64_t> cases[] = {{0, 0},
                                                 {2, 0},
                                                 {3, 5},
                                                 {-2, 0},
                                                 {-3, -5},
                                                 {7, 5},
                                                 {8, 10},
                                                 {-7, -5},
                                                 {-8, -10},
                                                 {12, 10},
                                                 {13, 15},
                                                 {-13, -15},
                                                 {10000002, 10000000},
                                                 {-10000003, -10000005}};
    for (auto [v, snapped] : cases) EXPECT_EQ(Snap(v), snapped) << v;
}

TEST(CanvasGeometry, NodeBoundsAndConnectorAreas) {
    const Box b = NodeBounds({100, 50}, {80, 33});
    EXPECT_EQ(b, (Box{100, 34, 180, 67}));  // top = y − 33/2
    EXPECT_EQ(InputArea(b), (Box{100, 45, 110, 55}));
    EXPECT_EQ(OutputArea(b), (Box{170, 45, 180, 55}));
    EXPECT_EQ(NodeBounds({0, -5}, {80, 33}).top, -21);  // division truncates towards zero
    // Comment boxes: at least 20 × 20 of text, 5 px around it.
    EXPECT_EQ(CommentSize({0, 12}), (Size{30, 30}));
    EXPECT_EQ(CommentSize({57, 36}), (Size{67, 46}));
}

TEST(CanvasGeometry, LabelTextCarriesThePriorityOnlyWithSeveralOutputs) {
    struct Case {
        int condition;
        int outputs, priority;
        std::u16string text;
    };
    const Case cases[] = {{1, 1, 1, u"[0-9]+"}, {1, 2, 1, u"1: [0-9]+"},   {2, 2, 2, u"2: Field"},
                          {0, 1, 1, u"-"},      {0, 3, 3, u"3: -"},        {2, 1, 1, u"Field"},
                          {7, 1, 1, u"-"},      {1, 12, 10, u"10: [0-9]+"}};
    for (const Case& c : cases)
        EXPECT_EQ(LabelText(c.condition, u"[0-9]+", u"Field", c.outputs, c.priority), c.text);
}

TEST(CanvasGeometry, LabelBoxFollowsWidthAndAlignment) {
    struct Case {
        int64_t width;
        int align;
        Box box;
        int64_t end;
        int64_t textX;
    };
    // Anchor (100, 200); text 40 × 14, so the text needs 50.
    const Case cases[] = {
        {0, 0, {100, 186, 150, 200}, 150, 105},  // width 0: text + 10
        {0, 1, {100, 186, 150, 200}, 150, 125},
        {80, 0, {100, 186, 180, 200}, 180, 105},  // wider than the text
        {80, 1, {100, 186, 180, 200}, 180, 140},
        {80, 2, {100, 186, 180, 200}, 180, 175},
        {30, 0, {100, 186, 150, 200}, 130, 105},  // narrower: the whole text still shows
        {30, 1, {90, 186, 140, 200}, 130, 115},   // … and starts left of the anchor
        {30, 2, {80, 186, 130, 200}, 130, 125},
        {30, 9, {100, 186, 150, 200}, 130, 105},  // unknown alignment: as left
    };
    for (const Case& c : cases) {
        const Label l = LabelLayout({{100, 200}, c.width, c.align, {40, 14}});
        EXPECT_EQ(l.box, c.box) << c.width << " " << c.align;
        EXPECT_EQ(l.end, (Point{c.end, 200})) << c.width << " " << c.align;
        EXPECT_EQ(l.textAt, (Point{c.textX, 200})) << c.width << " " << c.align;
    }
}

// The end point of a half walked from the origin.
Point EndOf(const HalfRoute& h) {
    std::vector<RoutePiece> pieces;
    WalkHalf(h, 0, 0, pieces);
    return pieces.empty() ? Point{} : Point{int64_t(pieces.back().x1), int64_t(pieces.back().y1)};
}

TEST(CanvasGeometry, EveryHalfEndsWhereItWasAskedToGo) {
    for (int64_t dx : {-300, -21, -20, -19, -1, 0, 1, 19, 20, 21, 300})
        for (int64_t dy : {-300, -41, -40, -31, -21, -15, -1, 0, 1, 15, 21, 31, 40, 41, 300}) {
            const Point want{dx, dy};
            EXPECT_EQ(EndOf(StandardFirstHalf(dx, dy)), want) << dx << "," << dy;
            EXPECT_EQ(EndOf(StandardSecondHalf(dx, dy)), want) << dx << "," << dy;
            EXPECT_EQ(EndOf(TwistedFirstHalf(dx, dy)), want) << dx << "," << dy;
            EXPECT_EQ(EndOf(TwistedSecondHalf(dx, dy)), want) << dx << "," << dy;
            const HalfRoute h = StandardFirstHalf(dx, dy);
            EXPECT_EQ(h.Reversed().Reversed(), h);
            EXPECT_EQ(EndOf(h.Reversed()), (Point{-dx, -dy}));
        }
}

TEST(CanvasGeometry, DirectAndLoopShapes) {
    // 20 px behind the anchor is direct, 19 px loops.
    EXPECT_EQ(StandardFirstHalf(-20, 100).r,
              (HalfRoute{{0, -10, 10, 80, 0, 0, 0, 0, 0, 0, 10, -10, 0}}.r));
    const HalfRoute loop = StandardFirstHalf(-19, 100);
    EXPECT_EQ(loop.r[0], -19);
    EXPECT_EQ(loop.r[1], -10);
    EXPECT_EQ(loop.r[5], 10);
    EXPECT_EQ(loop.r[7], 10);
    EXPECT_EQ(loop.r[11], -10);
    EXPECT_EQ(loop.r[3], 50);  // m − L with m = dy − 40
    EXPECT_EQ(loop.r[9], 10);  // the run next to the node is L long
    // |dy| = 15: no vertical run, corners of 7 and 8.
    const HalfRoute flat = StandardSecondHalf(50, 15);
    EXPECT_EQ(flat.r, (HalfRoute{{30, 10, 7, 0, 0, 0, 0, 0, 0, 0, 8, 10, 0}}.r));
    EXPECT_EQ(StandardSecondHalf(50, -15).r[2], -7);
    EXPECT_EQ(StandardSecondHalf(50, -15).r[10], -8);
    // Same height: one straight run.
    EXPECT_EQ(StandardSecondHalf(-40, 0).r, (HalfRoute{{-40}}.r));
}

TEST(CanvasGeometry, TargetRightOfTheLabelGivesOneStraightLine) {
    // S at (100, 50); anchor 30 px further right on the same line; T beyond the label end.
    LinkInput in{{100, 50}, {300, 50}, {{130, 50}, 0, 0, {40, 14}}, 0};
    const LinkRoute r = RouteLink(in);
    ASSERT_EQ(r.pieces.size(), 2u);  // S → A, then the label line merged with the run to T
    EXPECT_EQ(r.pieces[0], (RoutePiece{RoutePiece::kRun, 100.5, 50.5, 130.5, 50.5}));
    EXPECT_EQ(r.pieces[1], (RoutePiece{RoutePiece::kRun, 130.5, 50.5, 300.5, 50.5}));
    // Hit rectangles: S → A, E → T (not the label line), then the label box.
    ASSERT_EQ(r.hitRects.size(), 3u);
    EXPECT_EQ(r.hitRects[0], (Box{100, 46, 130, 54}));
    EXPECT_EQ(r.hitRects[1], (Box{180, 46, 300, 54}));
    EXPECT_EQ(r.hitRects[2], (Box{130, 36, 180, 50}));
}

TEST(CanvasGeometry, TargetLeftOfTheLabelEndLoopsAndEntersFromTheLeft) {
    LinkInput in{{0, 0}, {60, 100}, {{40, 0}, 0, 0, {40, 14}}, 0};  // E = (90, 0)
    const LinkRoute r = RouteLink(in);
    ASSERT_FALSE(r.pieces.empty());
    const RoutePiece& last = r.pieces.back();
    EXPECT_DOUBLE_EQ(last.x1, 60.5);
    EXPECT_DOUBLE_EQ(last.y1, 100.5);
    EXPECT_GT(last.x1, last.x0);  // enters heading right
    // It leaves the label end to the right before turning back.
    const RoutePiece& afterLabel = r.pieces[1];
    EXPECT_EQ(afterLabel.kind, RoutePiece::kRun);
    EXPECT_DOUBLE_EQ(afterLabel.x1, 90.5);
    EXPECT_EQ(r.pieces[2].kind, RoutePiece::kCorner);
    EXPECT_GT(r.pieces[2].x1, r.pieces[2].x0);
    // Pieces join up.
    for (size_t i = 1; i < r.pieces.size(); ++i) {
        EXPECT_DOUBLE_EQ(r.pieces[i].x0, r.pieces[i - 1].x1) << i;
        EXPECT_DOUBLE_EQ(r.pieces[i].y0, r.pieces[i - 1].y1) << i;
    }
}

TEST(CanvasGeometry, TwistedStyleTraversesTheLabelFromRightToLeft) {
    LinkInput in{{0, 0}, {200, 80}, {{100, 40}, 0, 0, {40, 14}}, 1};  // A (100, 40), E (150, 40)
    const LinkRoute r = RouteLink(in);
    EXPECT_EQ(r.secondStart, (Point{100, 40}));
    bool sawLabelLine = false;
    for (const RoutePiece& p : r.pieces)
        if (p.kind == RoutePiece::kRun && p.y0 == 40.5 && p.x0 == 150.5 && p.x1 < p.x0)
            sawLabelLine = true;
    EXPECT_TRUE(sawLabelLine);
    EXPECT_DOUBLE_EQ(r.pieces.back().x1, 200.5);
    EXPECT_DOUBLE_EQ(r.pieces.back().y1, 80.5);
    // Unknown style: only the label, whose box is the one area.
    in.style = 5;
    const LinkRoute none = RouteLink(in);
    EXPECT_FALSE(none.drawn);
    EXPECT_TRUE(none.pieces.empty());
    ASSERT_EQ(none.hitRects.size(), 1u);
    EXPECT_EQ(none.hitRects[0], none.label.box);
}

TEST(CanvasGeometry, AbsurdCoordinatesStayFiniteAndAreasStayBounded) {
    for (int64_t big : {int64_t(10000000), int64_t(-10000000), int64_t(INT32_MAX)}) {
        LinkInput in{{big, -big}, {-big, big}, {{big / 2, big / 3}, big, 2, {40, 14}}, 0};
        const LinkRoute r = RouteLink(in);
        EXPECT_LE(r.hitRects.size(), size_t(kMaxAreaRects));
        EXPECT_DOUBLE_EQ(r.pieces.back().x1, double(-big) + 0.5);
        EXPECT_DOUBLE_EQ(r.pieces.back().y1, double(big) + 0.5);
    }
}

TEST(CanvasGeometry, RubberLinkLeavesTheOutputHeadingRight) {
    for (Point to : {Point{200, 0}, Point{200, 80}, Point{-50, 80}, Point{-50, -80}}) {
        const auto pieces = RubberLink({0, 0}, to);
        ASSERT_FALSE(pieces.empty());
        EXPECT_GT(pieces.front().x1, pieces.front().x0) << to.x << "," << to.y;
        EXPECT_DOUBLE_EQ(pieces.back().x1, double(to.x) + 0.5);
        EXPECT_DOUBLE_EQ(pieces.back().y1, double(to.y) + 0.5);
    }
}

}  // namespace
}  // namespace gorva::canvas

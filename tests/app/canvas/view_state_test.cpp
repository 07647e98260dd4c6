// The canvas view: opening centred, resizing about the centre, and the extent that only grows.
#include "app/canvas/view_state.h"

#include <gtest/gtest.h>

namespace gorva::canvas {
namespace {

TEST(CanvasView, OpeningCentresASmallGraphAndShowsALargeOneFromItsTopLeft) {
    ViewState v;
    // A graph of 200 × 100 (240 × 140 with margins) in a 1000 × 50 client: centred across,
    // from its top margin down.
    v.Open({0, 0, 200, 100}, 1000, 50);
    EXPECT_EQ(v.Extent(), (Box{-400, -20, 600, 120}));
    EXPECT_EQ(v.Scroll(), (Point{0, 0}));
    const Box vp = v.Viewport();
    EXPECT_EQ((vp.left + vp.right) / 2, 100);
    EXPECT_EQ(vp.top, -20);
    // Wider than the client: its left end (the Start node's side) is in view.
    v.Open({0, 0, 3000, 100}, 500, 400);
    EXPECT_EQ(v.Viewport().left, -20);
    // An empty graph opens around the origin.
    v.Open({0, 0, 0, 0}, 100, 100);
    EXPECT_EQ(v.Extent(), (Box{-50, -50, 50, 50}));
}

TEST(CanvasView, ScrollingBeyondTheGraphKeepsTheGrownExtent) {
    ViewState v;
    v.Open({0, 0, 200, 100}, 240, 140);
    const Box opened = v.Extent();
    for (int i = 0; i < 5; ++i) v.HorizontalBar(BarAction::kLineForward);
    v.Wheel(-240, false);  // two notches down
    EXPECT_EQ(v.Extent().right, opened.right + 100);
    EXPECT_EQ(v.Extent().bottom, opened.bottom + 40);
    v.HorizontalBar(BarAction::kHome);
    v.VerticalBar(BarAction::kHome);
    EXPECT_EQ(v.Scroll(), (Point{0, 0}));
    EXPECT_EQ(v.Extent().right, opened.right + 100);  // still the larger range
    // Page and end moves stay inside the extent.
    v.HorizontalBar(BarAction::kPageForward);
    v.HorizontalBar(BarAction::kPageForward);
    EXPECT_EQ(v.Scroll().x, v.Extent().Width() - 240);
    v.HorizontalBar(BarAction::kEnd);
    EXPECT_EQ(v.Viewport().right, v.Extent().right);
    v.HorizontalBar(BarAction::kThumb, v.Extent().left + 30);
    EXPECT_EQ(v.Scroll().x, 30);
    v.Wheel(120, true);
    EXPECT_EQ(v.Scroll().x, 50);
    // Fractions of a notch add up instead of being dropped: eight 15-unit steps are a notch.
    for (int i = 0; i < 8; ++i) v.Wheel(15, true);
    EXPECT_EQ(v.Scroll().x, 70);
    v.Wheel(-7, false);  // 7/120 of 20 px: one pixel and a sixth, the sixth kept
    v.Wheel(-5, false);
    EXPECT_EQ(v.Scroll().y, 2);
}

TEST(CanvasView, ResizingShowsTheGraphAsOpenedUntilScrolledThenKeepsTheCentre) {
    ViewState v;
    v.Open({0, 0, 400, 400}, 200, 200);
    // Before any scroll, a resize shows the graph as it opens in the new size: from its
    // top-left corner when it is larger.
    v.Resize(100, 300);
    EXPECT_EQ(v.Viewport().left, -20);
    EXPECT_EQ(v.Viewport().top, -20);
    v.ScrollBy(40, 40);
    const Box before = v.Viewport();
    v.Resize(200, 200);
    const Box after = v.Viewport();
    EXPECT_EQ((before.left + before.right) / 2, (after.left + after.right) / 2);
    EXPECT_EQ((before.top + before.bottom) / 2, (after.top + after.bottom) / 2);
    EXPECT_EQ(Union(v.Extent(), after), v.Extent());
}

TEST(CanvasView, RevealBringsTheSelectionFiftyPixelsInside) {
    ViewState v;
    v.Open({0, 0, 1000, 1000}, 300, 300);
    const Box vp = v.Viewport();
    EXPECT_FALSE(v.Reveal({vp.left + 10, vp.top + 10, vp.left + 50, vp.top + 50}, Side::kLeft));
    ASSERT_TRUE(v.Reveal({vp.right - 20, 0, vp.right + 30, 10}, Side::kRight));
    EXPECT_EQ(v.Viewport().right, vp.right + 30 + 50);
    ASSERT_TRUE(v.Reveal({0, vp.top - 100, 10, vp.top - 90}, Side::kTop));
    EXPECT_EQ(v.Viewport().top, vp.top - 150);
}

TEST(CanvasView, AutoScrollMovesTowardsTheMouse) {
    ViewState v;
    v.Open({0, 0, 100, 100}, 100, 100);
    const Point o = v.Origin();
    EXPECT_FALSE(v.AutoScroll({50, 50}));
    EXPECT_TRUE(v.AutoScroll({-1, 100}));
    EXPECT_EQ(v.Origin(), (Point{o.x - 20, o.y + 20}));
}

}  // namespace
}  // namespace gorva::canvas

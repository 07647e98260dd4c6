// The engine against the slow reference (16 × 16 supersampling of exact shapes), and the
// committed golden image of the canvas-like scene.
//
// Tolerances. Both sides composite an 8-bit coverage with the same blender, so differences
// come from geometry alone:
//  - curves are flattened with a chord error of at most 0.2 px, which can move an edge by that
//    much inside a pixel: up to 0.2 · 255 ≈ 51 units on the pixels along a curve;
//  - 16 × 16 point sampling misestimates an edge's area by up to 1/16 of a pixel (16 units),
//    typically far less;
//  - the engine's exact-area cells are exact for straight edges.
//  - where two edges of one shape pass through the same pixel (a star's self-intersections,
//    the overlapping legs of a sharply turning stroke) the cell rasteriser sums their signed
//    areas before taking the non-zero coverage, which over-estimates that pixel. This is the
//    known price of exact-area cells (AGG and FreeType's rasteriser pay it too); such shapes
//    are held to a bound on the number of differing pixels instead of the largest difference.
// So simple shapes agree within 16 units (straight) or 24 (curves at precision 4), everything
// within 64 at the canvas's precision 1.
#include "reference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/pixels/png_writer.h"

namespace korvel {
namespace {

using namespace korvel::testing;

TEST(Reference, SmallCanvasSceneMatchesSupersampling) {
    const Scene scene = CanvasScene(240, 160, 5, 5, 7);
    const surface_object ref = DrawReference(scene, 240, 160);
    const ImageDiff d = Compare(DrawEngine(scene, 240, 160), ref);
    std::printf("small canvas scene: %s\n", Describe(d).c_str());
    EXPECT_LE(d.max, 64) << Describe(d);
    EXPECT_EQ(d.over[2], 0) << Describe(d);
    // With four times the precision the flattening error shrinks sixteenfold: only sampling
    // error is left.
    const ImageDiff fine = Compare(DrawEngine(scene, 240, 160, 4), ref);
    std::printf("small canvas scene, precision 4: %s\n", Describe(fine).c_str());
    EXPECT_LE(fine.max, 24) << Describe(fine);
    EXPECT_LE(fine.over[0], 240 * 160 / 1000) << Describe(fine);
}

bool SelfOverlapping(const Shape& s) {
    return (s.kind == Shape::kPolygon && s.pts.size() > 3) ||
           (s.kind == Shape::kPolyStroke && s.pts.size() > 2);
}

TEST(Reference, RandomSimpleShapesFromFixedSeedsMatchSupersampling) {
    int worst = 0, shapes = 0;
    for (uint32_t seed = 1; seed <= 32; ++seed) {
        Scene scene;
        for (const Shape& s : RandomScene(48, 48, 6, seed))
            if (!SelfOverlapping(s)) scene.push_back(s);
        shapes += int(scene.size());
        const ImageDiff d = Compare(DrawEngine(scene, 48, 48, 4), DrawReference(scene, 48, 48));
        EXPECT_LE(d.max, 24) << "seed " << seed << ": " << Describe(d);
        worst = std::max(worst, d.max);
    }
    std::printf("random simple shapes: %d shapes, max difference %d\n", shapes, worst);
    EXPECT_GT(shapes, 80);
}

TEST(Reference, RandomSelfOverlappingShapesDifferOnlyWhereEdgesShareAPixel) {
    long over24 = 0, edgePixels = 0;
    for (uint32_t seed = 1; seed <= 32; ++seed) {
        Scene scene;
        for (const Shape& s : RandomScene(48, 48, 6, seed))
            if (SelfOverlapping(s)) scene.push_back(s);
        const ImageDiff d = Compare(DrawEngine(scene, 48, 48, 4), DrawReference(scene, 48, 48));
        EXPECT_LE(d.max, 96) << "seed " << seed << ": " << Describe(d);
        over24 += d.over[1];
        edgePixels += d.differing;
    }
    std::printf("random self-overlapping shapes: %ld of %ld differing pixels by more than 24\n",
                over24, edgePixels);
    EXPECT_LE(over24 * 10, edgePixels);  // at most a tenth of the edge pixels
}

TEST(Reference, StraightEdgesAgreeWithinSamplingError) {
    // Triangles only: no flattening, no crossings: only the reference's sampling error remains.
    for (uint32_t seed = 100; seed < 110; ++seed) {
        Scene scene;
        for (const Shape& s : RandomScene(48, 48, 12, seed))
            if (s.kind == Shape::kPolygon && s.pts.size() == 3) scene.push_back(s);
        const ImageDiff d = Compare(DrawEngine(scene, 48, 48), DrawReference(scene, 48, 48));
        EXPECT_LE(d.max, 16) << "seed " << seed << ": " << Describe(d);
    }
}

const char* kGolden = GORVA_RENDER_TESTDATA "/canvas_scene_1600x1000.png";

Scene GoldenScene() { return CanvasScene(1600, 1000, 120, 160, 2026); }

// The committed image is what the engine draws; it was checked against the reference (the
// disabled test below, run before committing) and is held here to one unit per channel, the
// room float rounding may need on another compiler.
TEST(Golden, CanvasSceneMatchesTheCommittedImage) {
    const surface_object engine = DrawEngine(GoldenScene(), 1600, 1000);
    if (const char* out = std::getenv("GORVA_WRITE_GOLDEN"); out && *out == '1') {
        ASSERT_TRUE(WritePng(kGolden, engine.get()));
        GTEST_SKIP() << "wrote " << kGolden;
    }
    object golden;
    ASSERT_TRUE(ReadPng(kGolden, PixelFormat::kColorAlpha, golden)) << kGolden;
    const ImageDiff d = Compare(engine, surface_object(golden));
    std::printf("golden: %s\n", Describe(d).c_str());
    EXPECT_LE(d.max, 1) << Describe(d);
}

// Slow: 1600 × 1000 supersampled. Run with --gtest_also_run_disabled_tests before committing
// a new golden image.
TEST(Golden, DISABLED_CommittedImageMatchesTheReference) {
    object golden;
    ASSERT_TRUE(ReadPng(kGolden, PixelFormat::kColorAlpha, golden));
    const ImageDiff d = Compare(surface_object(golden), DrawReference(GoldenScene(), 1600, 1000));
    std::printf("golden vs reference: %s\n", Describe(d).c_str());
    EXPECT_LE(d.max, 64) << Describe(d);
    EXPECT_EQ(d.over[2], 0) << Describe(d);
}

}  // namespace
}  // namespace korvel

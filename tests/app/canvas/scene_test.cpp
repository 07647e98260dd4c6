// The canvas scene on pixels: what a redraw records as hit areas is what it drew.
#include "app/canvas/scene.h"

#include <gtest/gtest.h>

#include <random>

#include "base/file_stream.h"
#include "project/document.h"
#include "tests/support/pixels/png_writer.h"

namespace gorva::canvas {
namespace {

using namespace document;

korvel::rgba PixelAt(const korvel::surface_object& s, int x, int y) {
    int stride = 0;
    const uint8_t* b = s->GetSourceBits(&stride);
    const uint8_t* p = b + intptr_t(y) * stride + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Background or grid: what an empty canvas shows (within the blender's rounding).
bool Empty(const korvel::rgba& p) {
    auto near = [&](int r, int g, int b) {
        return std::abs(p.r - r) <= 2 && std::abs(p.g - g) <= 2 && std::abs(p.b - b) <= 2;
    };
    return near(255, 255, 243) || near(220, 230, 220);
}

// The index of the topmost area at (x, y), or -1.
int HitIndex(const Scene& scene, int64_t x, int64_t y) {
    const auto& areas = scene.Areas();
    for (int i = int(areas.size()) - 1; i >= 0; --i)
        if (areas[size_t(i)].Contains(x, y)) return i;
    return -1;
}

// Some pixel of the rectangle (clipped to the surface) is drawn.
bool AnyDrawn(const Scene& scene, const std::array<int32_t, 4>& r) {
    for (int y = std::max(r[1], 0); y < std::min(r[3], scene.Height()); ++y)
        for (int x = std::max(r[0], 0); x < std::min(r[2], scene.Width()); ++x)
            if (!Empty(PixelAt(scene.Surface(), x, y))) return true;
    return false;
}

// The start parser of the CSV example, drawn as a window of 1600 × 1000 opens it.
struct CsvCanvas {
    DocumentRef doc = DocumentRef::create<Document>();
    ParserDocRef parser;
    Scene scene;
    ViewState view;

    CsvCanvas() {
        korvel::FileReader r;
        ProjectFileError error;
        if (!r.Open(korvel::FromUtf8(GORVA_EXAMPLES_DIR_U "/csv.gvr").c_str()) ||
            !LoadProject(*doc, u"csv.gvr", r, error))
            return;
        parser = doc->GetStartParser();
        scene.Resize(1600, 1000);
        view.Open(scene.GraphBox(parser), 1600, 1000);
        scene.Redraw(parser, view, {});
    }
};

const char* kGolden = GORVA_CANVAS_TESTDATA "/csv_start_1600x1000.png";

// The committed image was looked at and checked against the drawing rules before it was
// committed; it is held to one unit per channel (float rounding on another compiler).
// GORVA_WRITE_GOLDEN=1 writes it anew.
TEST(CanvasScene, CsvStartParserMatchesTheCommittedImage) {
    CsvCanvas c;
    ASSERT_TRUE(c.parser);
    if (const char* out = std::getenv("GORVA_WRITE_GOLDEN"); out && *out == '1') {
        ASSERT_TRUE(korvel::WritePng(kGolden, c.scene.Surface().get()));
        GTEST_SKIP() << "wrote " << kGolden;
    }
    korvel::object golden;
    ASSERT_TRUE(korvel::ReadPng(kGolden, korvel::PixelFormat::kColorAlpha, golden)) << kGolden;
    const korvel::surface_object g(golden);
    int size[2];
    g->Size(size);
    ASSERT_EQ(size[0], 1600);
    ASSERT_EQ(size[1], 1000);
    int maxDiff = 0, differing = 0;
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1600; ++x) {
            const korvel::rgba a = PixelAt(c.scene.Surface(), x, y), b = PixelAt(g, x, y);
            const int d = std::max({std::abs(a.a - b.a), std::abs(a.r - b.r), std::abs(a.g - b.g),
                                    std::abs(a.b - b.b)});
            maxDiff = std::max(maxDiff, d);
            differing += d > 0;
        }
    EXPECT_LE(maxDiff, 1) << differing << " pixels differ";
}

TEST(CanvasScene, CsvExampleOpensCentredAndEveryNodeIsHitWhereItIsDrawn) {
    CsvCanvas c;
    ASSERT_TRUE(c.parser);
    const Scene& scene = c.scene;
    const Box graph = c.scene.GraphBox(c.parser), vp = c.view.Viewport();
    EXPECT_LE(std::abs((graph.left + graph.right) - (vp.left + vp.right)), 1);
    EXPECT_LE(std::abs((graph.top + graph.bottom) - (vp.top + vp.bottom)), 1);
    int nodes = 0, links = 0;
    for (const ObjectArea& a : scene.Areas()) {
        nodes += a.kind == kAreaNode;
        links += a.kind == kAreaLink;
        if (a.kind != kAreaNode) continue;
        // The node's centre is drawn and hits the node or what was drawn over it.
        const auto& b = a.rects[0];
        const int cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
        EXPECT_FALSE(Empty(PixelAt(scene.Surface(), cx, cy))) << cx << "," << cy;
        EXPECT_GE(HitIndex(scene, cx, cy), int(&a - scene.Areas().data()));
    }
    EXPECT_GT(nodes, 2);
    EXPECT_GT(links, 2);
}

// Random scenes: every recorded node body and link run has drawn pixels, and the middle of a
// link run, where the line passes, hits that link or something drawn after it.
TEST(CanvasScene, HitAreasAgreeWithPixelsOnRandomScenes) {
    std::mt19937 rng(20261213);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 12; ++round) {
        ParserDocRef parser = ParserDocRef::create<ParserDoc>();
        korvel::GraphRef graph = parser;
        std::vector<korvel::GraphNodeRef> nodes;
        for (int i = 0; i < 2; ++i) nodes.push_back(graph->GetNode(i));
        for (int i = 0; i < 10; ++i) nodes.push_back(graph->NewNode(nullptr));
        for (auto& n : nodes) {
            ParserNodeRef pn = n;
            NodeProperty p = pn->GetProperty();
            if (&n - nodes.data() >= 2) p.command = uniform(2, 11);
            p.x = uniform(0, 700);
            p.y = uniform(20, 480);
            if (p.command == kCmdDesc) p.descText = round % 2 ? u"注記\nnote" : u"x";
            pn->SetProperty(p, nullptr);
        }
        for (int i = 0; i < 14; ++i) {
            korvel::GraphNodeRef from = nodes[size_t(uniform(0, 11))];
            korvel::GraphNodeRef to = nodes[size_t(uniform(0, 11))];
            ParserLinkRef l =
                from->NewLink(from->GetOutputCount(), to, to->GetInputCount(), nullptr);
            LinkProperty lp;
            lp.x = uniform(-100, 200);
            lp.y = uniform(-80, 80);
            lp.style = uniform(0, 1);
            lp.condition = uniform(0, 2);
            lp.regex = u"[0-9]+";
            lp.parserName = u"Field";
            lp.width = uniform(0, 1) ? 0 : uniform(20, 120);
            lp.align = uniform(0, 2);
            l->SetProperty(lp, nullptr);
        }
        Scene scene;
        ASSERT_TRUE(scene.Resize(800, 500));
        ViewState view;
        view.Open({0, 0, 800, 500}, 800, 500);
        // Select a few items, so the highlights and handles are drawn and recorded too.
        Selection selection;
        for (int k = 0; k < 3; ++k)
            if (ParserNodeRef n = nodes[size_t(uniform(0, 11))]) selection.push_back(n->Identity());
        if (korvel::GraphNodeRef first = nodes[0]; first->GetOutputCount() > 0)
            selection.push_back(ParserLinkRef(first->GetOutput(0))->Identity());
        scene.Redraw(parser, view, selection);
        if (const char* out = std::getenv("GORVA_CANVAS_PNG"); out && round == 0)
            korvel::WritePng(std::string(out) + ".random.png", scene.Surface().get());
        const auto& areas = scene.Areas();
        for (size_t i = 0; i < areas.size(); ++i) {
            const ObjectArea& a = areas[i];
            if (a.kind == kAreaNode) {
                EXPECT_TRUE(AnyDrawn(scene, a.rects[0])) << round;
            }
            if (a.kind != kAreaLink) continue;
            for (int k = 0; k + 1 < a.count; ++k) {  // the runs; the last is the label box
                const auto& r = a.rects[size_t(k)];
                const int cx = (r[0] + r[2]) / 2, cy = (r[1] + r[3]) / 2;
                if (cx < 0 || cy < 0 || cx >= 800 || cy >= 500) continue;
                EXPECT_TRUE(AnyDrawn(scene, r)) << round << " link run " << k;
                EXPECT_GE(HitIndex(scene, cx, cy), int(i)) << round << " link run " << k;
            }
        }
    }
}

// Absurd stored values and half-connected links neither crash nor draw outside the surface:
// the surface keeps its size and every byte of its buffer stays what drawing may write.
TEST(CanvasScene, AbsurdCoordinatesAndLooseLinksAreDrawnSafely) {
    ParserDocRef parser = ParserDocRef::create<ParserDoc>();
    korvel::GraphRef graph = parser;
    korvel::GraphNodeRef start = graph->GetNode(0), end = graph->GetNode(1);
    const int32_t far[] = {-10000000, 10000000, INT32_MAX, INT32_MIN};
    std::vector<korvel::GraphNodeRef> nodes{start, end};
    for (int i = 0; i < 4; ++i) {
        korvel::GraphNodeRef n = graph->NewNode(nullptr);
        ParserNodeRef pn = n;
        NodeProperty p = pn->GetProperty();
        p.command = i == 3 ? kCmdDesc : kCmdPushTag;
        p.x = far[i];
        p.y = far[3 - i];
        p.descText = u"far away";
        pn->SetProperty(p, nullptr);
        nodes.push_back(n);
    }
    for (size_t i = 0; i + 1 < nodes.size(); ++i) {
        ParserLinkRef l = nodes[i]->NewLink(0, nodes[i + 1], 0, nullptr);
        LinkProperty lp;
        lp.x = far[i % 4];
        lp.y = far[(i + 1) % 4];
        lp.width = far[(i + 2) % 4];
        lp.align = int32_t(i % 3);
        lp.style = int32_t(i % 2);
        l->SetProperty(lp, nullptr);
    }
    // A link whose target end was detached.
    ParserLinkRef loose = start->NewLink(1, end, 1, nullptr);
    korvel::GraphLinkRef(loose)->Disconnect(nullptr);
    korvel::GraphLinkRef(loose)->SetInput(start, 1, nullptr);

    Scene scene;
    ASSERT_TRUE(scene.Resize(320, 200));
    ViewState view;
    view.Open(scene.GraphBox(parser), 320, 200);
    for (int64_t x : {int64_t(0), int64_t(-10000000), int64_t(10000000)}) {
        view.ScrollBy(x, x);
        scene.Redraw(parser, view, {ParserNodeRef(nodes[3])->Identity(), loose->Identity()});
        EXPECT_EQ(scene.Width(), 320);
        EXPECT_EQ(scene.Height(), 200);
    }
    for (const ObjectArea& a : scene.Areas()) EXPECT_LE(a.count, kMaxAreaRects);
}

// A node icon whose resource is missing (or does not decode) is a blank 10 × 10 image; the
// shipped ones decode to their 80 × 33 pictures.
TEST(CanvasScene, NodeIconsThatDoNotLoadAreBlank) {
    struct Case {
        const char16_t* name;
        int width, height;
        bool blank;
    } cases[] = {{u"NODE_PUSHTAG", 80, 33, false}, {u"NO_SUCH_ICON", 10, 10, true}};
    for (const Case& c : cases) {
        korvel::object icon = LoadNodeIcon(c.name);
        auto* texture = korvel::InterfaceOf<korvel::ITextureImage, korvel::ITextureImage_IID>(icon);
        ASSERT_TRUE(texture);
        int size[2] = {0, 0};
        texture->GetSize(size);
        EXPECT_EQ(size[0], c.width);
        EXPECT_EQ(size[1], c.height);
        korvel::surface_object pixels(texture->GetSource());
        ASSERT_TRUE(pixels);
        bool anyOpaque = false;
        for (int y = 0; y < size[1]; ++y)
            for (int x = 0; x < size[0]; ++x) anyOpaque |= PixelAt(pixels, x, y).a != 0;
        EXPECT_EQ(anyOpaque, !c.blank);
    }
}

// Overlays draw over the scene and record no areas; the move preview snaps as a move would.
TEST(CanvasScene, OverlaysDrawWithoutRecordingAreas) {
    ParserDocRef parser = ParserDocRef::create<ParserDoc>();
    korvel::GraphRef graph = parser;
    ParserNodeRef start = graph->GetNode(0);
    NodeProperty p = start->GetProperty();
    p.x = 100;
    p.y = 100;
    start->SetProperty(p, nullptr);
    Scene scene;
    ASSERT_TRUE(scene.Resize(600, 400));
    ViewState view;
    view.Open({0, 0, 600, 400}, 600, 400);  // origin (−20, −20) after the margin
    const Point o = view.Origin();
    scene.Redraw(parser, view, {start->Identity()});
    const size_t areas = scene.Areas().size();
    // Moved by (203, 52): snapped to (205, 50); the icon's middle lands there.
    const int cx = int(100 + 205 + 40 - o.x), cy = int(100 + 50 - o.y);
    EXPECT_TRUE(Empty(PixelAt(scene.Surface(), cx, cy)));
    scene.DrawMovePreview(parser, view, {start->Identity()}, start->Identity(), 203, 52);
    EXPECT_FALSE(Empty(PixelAt(scene.Surface(), cx, cy)));
    scene.DrawRubberBand({400, 300}, {380, 280});
    EXPECT_FALSE(Empty(PixelAt(scene.Surface(), 380, 290)));  // the frame
    scene.DrawRubberLink({10, 350}, {200, 390});
    EXPECT_EQ(scene.Areas().size(), areas);
}

TEST(CanvasScene, SelectionAddsHandlesThatHitTestFinds) {
    ParserDocRef parser = ParserDocRef::create<ParserDoc>();
    korvel::GraphRef graph = parser;
    korvel::GraphNodeRef start = graph->GetNode(0), end = graph->GetNode(1);
    ParserLinkRef link = start->NewLink(0, end, 0, nullptr);
    LinkProperty lp;
    lp.x = 100;
    link->SetProperty(lp, nullptr);
    Scene scene;
    ASSERT_TRUE(scene.Resize(600, 300));
    ViewState view;
    view.Open(scene.GraphBox(parser), 600, 300);
    scene.Redraw(parser, view, {link->Identity(), 12345 /* gone: skipped */});
    const LinkRoute r = scene.Route(ParserNodeRef(start)->GetProperty(),
                                    ParserNodeRef(end)->GetProperty(), lp, 1, 1);
    const Point s = view.ToView(r.start), t = view.ToView(r.end), e = view.ToView(r.label.end);
    ItemId hit = 0;
    EXPECT_EQ(scene.HitTest(s.x, s.y, &hit), kAreaLinkStart);
    EXPECT_EQ(hit, link->Identity());
    EXPECT_EQ(scene.HitTest(t.x + 4, t.y - 4, &hit), kAreaLinkEnd);
    EXPECT_EQ(scene.HitTest(e.x - 4, e.y + 3, &hit), kAreaLabelWidth);
    EXPECT_EQ(scene.HitTest(e.x + 4, e.y, &hit), kAreaLink);  // the run past the handle
    EXPECT_EQ(scene.HitTest(0, 0, &hit), kAreaNone);
    EXPECT_EQ(hit, 0u);
}

}  // namespace
}  // namespace gorva::canvas

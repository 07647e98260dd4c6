// The parser canvas at 1600 × 1000: a generated parser of 300 nodes and 400 links (labels,
// both route styles, comment boxes, a selection), redrawn by the canvas core, and the same
// primitives (grid rectangles, the 80 × 33 images, the stroked routes with their corners, the
// label texts, the selection bands) drawn with QPainter on a QImage and with cairo, in one
// binary; then one dragging frame (redraw, move preview, present). CPU time, least of the
// repetitions; the ratios are printed at the end:
//   canvas redraw ours/qpainter: R   (below 1: ours is faster)
//   canvas redraw ours/cairo: R
//   canvas frame ms: T
//   canvas drag frame ms: T   (50 selected nodes dragged through the editing state machine)
#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <map>
#include <random>
#include <string>

#include "app/canvas/interaction.h"
#include "app/canvas/scene.h"
#include "app/parser_editor.h"
#include "bench/least_time.h"

#if GORVA_BENCH_CAIRO
#include <cairo.h>
#endif

namespace {

using namespace gorva::canvas;
using namespace document;

constexpr int kW = 1600, kH = 1000;

// The generated parser: 15 columns × 20 rows of nodes, 400 links between near neighbours.
struct Fixture {
    // The document every engine draws. A new parser already holds nodes 0 and 1, which the
    // constructor fetches with GetNode before adding the rest.
    ParserDocRef parser = ParserDocRef::create<ParserDoc>();
    // Holds the ids of four links (k = 0, 100, 200, 300) and five nodes. ThePrimitives turns each
    // id into a band, and the redraw and drag-frame benchmarks pass the whole list as the
    // selection.
    Selection selection;
    // Set to the last id pushed, node 260. BM_DragFrame hands it to the move preview as the
    // grabbed item.
    ItemId grabbed = 0;
    ViewState view;

    Fixture() {
        // A fixed seed makes every run and every engine see the same links and label offsets.
        std::mt19937 rng(300400);
        auto uniform = [&](int lo, int hi) {
            return std::uniform_int_distribution<int>(lo, hi)(rng);
        };
        korvel::GraphRef graph = parser;
        // Indexes 0 and 1 are the two existing nodes; 298 new ones follow, so index i in `nodes`
        // is also the grid slot computed below.
        std::vector<korvel::GraphNodeRef> nodes{graph->GetNode(0), graph->GetNode(1)};
        while (nodes.size() < 300) nodes.push_back(graph->NewNode(nullptr));
        for (size_t i = 0; i < nodes.size(); ++i) {
            ParserNodeRef n = nodes[i];
            NodeProperty p = n->GetProperty();
            // Nodes 0 and 1 keep their command. From 2 on, every tenth index becomes a comment
            // box, and the rest cycle through commands 2 to 10. For example, i = 13 gives 2 + 13 %
            // 9 = 6.
            if (i >= 2) p.command = i % 10 == 0 ? kCmdDesc : 2 + int(i % 9);
            // Column i % 15 has a 105-pixel pitch and row i / 15 a 50-pixel pitch. For example, i
            // = 37 lands in column 7, row 2, at (745, 125).
            p.x = 10 + 105 * int(i % 15);
            p.y = 25 + 50 * int(i / 15);
            if (p.command == kCmdDesc) p.descText = u"コメント";
            // Arguments as a real converter has them: each command shows its own under it.
            p.tagName = u"record";
            p.attrName = u"id";
            p.attrValue = u"7";
            p.textAttrName = u"name";
            n->SetProperty(p, nullptr);
        }
        for (int k = 0; k < 400; ++k) {
            // Targets stay within 16 indices of the source, clamped to 0..299, so a link reaches
            // at most two rows away. A clamp onto the source itself gives a self-loop.
            const int from = uniform(0, 299);
            const int to = std::clamp(from + uniform(-16, 16), 0, 299);
            // Each new link takes the next output slot of its source and the next input slot of
            // its target.
            ParserLinkRef l = nodes[size_t(from)]->NewLink(
                nodes[size_t(from)]->GetOutputCount(), nodes[size_t(to)],
                nodes[size_t(to)]->GetInputCount(), nullptr);
            LinkProperty lp;
            lp.x = 85;
            // The label's y offset is one of -10, -5, 0, 5 or 10.
            lp.y = uniform(-2, 2) * 5;
            // Every fourth link (k = 0, 4, 8, ...) gets style 1 and the rest style 0, so both
            // route styles appear.
            lp.style = k % 4 == 0 ? 1 : 0;
            lp.condition = k % 3;
            lp.regex = u"[0-9]+";
            lp.parserName = u"Field";
            l->SetProperty(lp, nullptr);
            if (k % 100 == 0) selection.push_back(l->Identity());
        }
        // Selects indices 20, 80, 140, 200 and 260. All are multiples of ten, so every selected
        // node is a comment box.
        for (int i = 20; i < 300; i += 60)
            selection.push_back(ParserNodeRef(nodes[size_t(i)])->Identity());
        grabbed = selection.back();
        view.Open({0, 0, kW - 40, kH - 40}, kW, kH);
    }
};

// Built on the first call and shared by all benchmarks, so building the fixture is never inside a
// timed loop.
Fixture& TheFixture() {
    static Fixture f;
    return f;
}

// What the other engines draw: the scene's primitives, computed once with the canvas geometry.
struct Primitives {
    // Each grid line is kept as a one-pixel-wide box spanning the surface.
    std::vector<Box> gridRects;
    struct Icon {
        double x, y;
    };
    // These are the top-left corners where the 80 × 33 image is drawn, one per node that is not a
    // comment box.
    std::vector<Icon> icons;
    std::vector<Box> comments;
    struct Label {
        double x, y;
        // Holds UTF-8 text converted from the document's UTF-16 through QString, as both engines
        // take it.
        std::string text;
    };
    std::vector<Label> labels;
    std::vector<std::vector<RoutePiece>> routes;
    // The selection boxes before the 3-pixel widening that both engines apply.
    std::vector<Box> bands;
};

// Computed once and lazily; only the QPainter and cairo benchmarks call it, and they do so before
// their loops.
const Primitives& ThePrimitives() {
    static const Primitives prims = [] {
        Primitives p;
        Fixture& f = TheFixture();
        Scene scene;
        scene.Resize(kW, kH);
        // Every primitive is shifted by the view origin, so the other engines draw in surface
        // coordinates without a transform.
        const Point o = f.view.Origin();
        // The double modulo keeps the first line at or after 0 even though C++ % can return a
        // negative remainder. For example, o.x = 30 gives (-5 + 25) % 25 = 20.
        for (int x = int(((-o.x) % 25 + 25) % 25); x < kW; x += 25)
            p.gridRects.push_back({x, 0, x + 1, kH});
        for (int y = int(((-o.y) % 25 + 25) % 25); y < kH; y += 25)
            p.gridRects.push_back({0, y, kW, y + 1});
        korvel::GraphRef graph = f.parser;
        for (int i = 0; i < graph->GetNodeCount(); ++i) {
            korvel::GraphNodeRef gn = graph->GetNode(i);
            ParserNodeRef n = gn;
            const NodeProperty np = n->GetProperty();
            const Box b = scene.NodeBounds(np);
            if (np.command == kCmdDesc)
                p.comments.push_back({b.left - o.x, b.top - o.y, b.right - o.x, b.bottom - o.y});
            else
                p.icons.push_back({double(b.left - o.x), double(b.top - o.y)});
            // A node with a non-empty main argument gets a label centred under it, one pixel below
            // its bottom edge.
            if (const std::u16string a = document::MainArgument(np); !a.empty())
                p.labels.push_back({double(b.left + b.Width() / 2 - o.x),
                                    double(b.bottom + 1 - o.y),
                                    QString::fromStdU16String(a).toStdString()});
            const int outputs = gn->GetOutputCount();
            for (int k = 0; k < outputs; ++k) {
                korvel::GraphLinkRef gl = gn->GetOutput(k);
                ParserLinkRef l = gl;
                ParserNodeRef t = gl->GetOutput();
                // The route gets the source's output count and this link's 1-based slot k + 1, the
                // same pair LabelText receives below.
                const LinkRoute r =
                    scene.Route(np, t->GetProperty(), l->GetProperty(), outputs, k + 1);
                // The pieces are copied, so shifting them leaves r.label intact for the label
                // anchor.
                std::vector<RoutePiece> pieces = r.pieces;
                for (RoutePiece& piece : pieces) {
                    piece.x0 -= double(o.x), piece.x1 -= double(o.x);
                    piece.y0 -= double(o.y), piece.y1 -= double(o.y);
                }
                p.routes.push_back(std::move(pieces));
                const LinkProperty lp = l->GetProperty();
                const std::u16string text =
                    LabelText(lp.condition, lp.regex, lp.parserName, outputs, k + 1);
                p.labels.push_back({double(r.label.textAt.x - o.x), double(r.label.textAt.y - o.y),
                                    QString::fromStdU16String(text).toStdString()});
            }
        }
        for (ItemId id : f.selection) {
            ParserItemRef item = f.parser->FindItem(id);
            Box b;
            // A node's band is its bounds. Otherwise the item is a link, and its band is the label
            // box of its route.
            if (ParserNodeRef n = item) {
                b = scene.NodeBounds(n->GetProperty());
            } else {
                korvel::GraphLinkRef gl = item;
                ParserNodeRef s = gl->GetInput(), t = gl->GetOutput();
                b = scene
                        .Route(s->GetProperty(), t->GetProperty(),
                               ParserLinkRef(item)->GetProperty(), 1, 1)
                        .label.box;
            }
            p.bands.push_back({b.left - o.x, b.top - o.y, b.right - o.x, b.bottom - o.y});
        }
        return p;
    }();
    return prims;
}

// A quarter ellipse as the cubic the other engines draw it with.
template <class CurveTo>
void Corner(const RoutePiece& p, CurveTo curveTo) {
    // This is the well-known cubic Bézier constant 4(√2 − 1)/3 for a quarter circle. Each control
    // point lies this fraction along its leg.
    constexpr double k = 0.5522847498;
    const double dx = p.x1 - p.x0, dy = p.y1 - p.y0;
    // A piece that leaves horizontally bends along x first. For example, (0,0) to (10,10) gives
    // control points (5.52, 0) and (10, 4.48); otherwise the axes swap.
    if (p.fromHorizontal)
        curveTo(p.x0 + k * dx, p.y0, p.x1, p.y1 - k * dy, p.x1, p.y1);
    else
        curveTo(p.x0, p.y0 + k * dy, p.x1 - k * dx, p.y1, p.x1, p.y1);
}

// Times the canvas core's full redraw of the shared fixture. The Scene is created and sized
// outside the loop.
void BM_CanvasOurs(benchmark::State& state) {
    Fixture& f = TheFixture();
    Scene scene;
    scene.Resize(kW, kH);
    for (auto _ : state) {
        scene.Redraw(f.parser, f.view, f.selection);
        // Touching the pixels keeps the redraw from being optimised away.
        benchmark::DoNotOptimize(scene.Surface()->GetBits(nullptr));
    }
}

// Draws the same primitives with QPainter. The icon ellipse is rasterised once before timing, so
// each frame only blits it.
void BM_CanvasQPainter(benchmark::State& state) {
    const Primitives& p = ThePrimitives();
    QImage target(kW, kH, QImage::Format_ARGB32_Premultiplied);
    QImage icon(80, 33, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    {
        QPainter ip(&icon);
        ip.setRenderHint(QPainter::Antialiasing);
        ip.setBrush(QColor(220, 245, 220));
        ip.setPen(QColor(0, 128, 0));
        ip.drawEllipse(QRectF(0.5, 0.5, 79, 32));
    }
    // If this family is absent, Qt's font matching substitutes another, so text cost can differ
    // between machines.
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(12);
    for (auto _ : state) {
        // A painter is begun and ended each iteration, so that setup and the final flush are
        // inside the timing.
        QPainter g(&target);
        g.setRenderHint(QPainter::Antialiasing);
        // The target is reused, so every frame first repaints the whole background.
        g.fillRect(0, 0, kW, kH, QColor(255, 255, 243));
        for (const Box& r : p.gridRects)
            g.fillRect(QRect(int(r.left), int(r.top), int(r.Width()), int(r.Height())),
                       QColor(220, 230, 220));
        for (const auto& i : p.icons) g.drawImage(QPointF(i.x, i.y), icon);
        for (const Box& c : p.comments) {
            // The fill is inset by one pixel. The outline sits on half-pixel coordinates, so the
            // antialiased one-pixel stroke covers whole pixels.
            g.fillRect(QRectF(c.left + 1, c.top + 1, c.Width() - 2, c.Height() - 2),
                       QColor(240, 230, 230, 150));
            g.setPen(QColor(110, 0, 0));
            g.drawRect(QRectF(c.left + 0.5, c.top + 0.5, c.Width() - 1, c.Height() - 1));
        }
        g.setPen(QPen(QColor(120, 120, 120), 1.0));
        g.setBrush(Qt::NoBrush);
        for (const auto& route : p.routes) {
            if (route.empty()) continue;
            // Each route is one path opened at its first piece's start. A line piece only needs
            // its end, because every piece starts where the previous one ended.
            QPainterPath path(QPointF(route[0].x0, route[0].y0));
            for (const RoutePiece& piece : route) {
                if (piece.kind == RoutePiece::kCorner)
                    Corner(piece, [&](double a, double b, double c, double d, double e, double f) {
                        path.cubicTo(a, b, c, d, e, f);
                    });
                else
                    path.lineTo(piece.x1, piece.y1);
            }
            g.drawPath(path);
        }
        g.setFont(font);
        g.setPen(Qt::black);
        for (const auto& l : p.labels)
            g.drawText(QPointF(l.x, l.y), QString::fromStdString(l.text));
        for (const Box& b : p.bands) {
            // Each band grows by 3 pixels on every side.
            g.fillRect(QRectF(b.left - 3, b.top - 3, b.Width() + 6, b.Height() + 6),
                       QColor(143, 143, 248, 120));
        }
        g.end();
        benchmark::DoNotOptimize(target.bits());
    }
}

#if GORVA_BENCH_CAIRO
// Draws the same primitives with cairo. The icon surface and target surface are made once and
// destroyed after the loop.
void BM_CanvasCairo(benchmark::State& state) {
    const Primitives& p = ThePrimitives();
    cairo_surface_t* icon = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 33);
    {
        cairo_t* ic = cairo_create(icon);
        cairo_save(ic);
        // The translate and scale turn a unit circle into an ellipse with radii 39.5 and 16,
        // centred in the icon. Restoring before the stroke keeps the line width unscaled.
        cairo_translate(ic, 40, 16.5);
        cairo_scale(ic, 39.5, 16);
        cairo_arc(ic, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(ic);
        cairo_set_source_rgb(ic, 220 / 255.0, 245 / 255.0, 220 / 255.0);
        cairo_fill_preserve(ic);
        cairo_set_source_rgb(ic, 0, 0.5, 0);
        cairo_stroke(ic);
        cairo_destroy(ic);
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 1, 243 / 255.0);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 220 / 255.0, 230 / 255.0, 220 / 255.0);
        // All grid rectangles go into one path and are filled with a single call.
        for (const Box& r : p.gridRects)
            cairo_rectangle(cr, double(r.left), double(r.top), double(r.Width()),
                            double(r.Height()));
        cairo_fill(cr);
        for (const auto& i : p.icons) {
            // Each icon becomes the source at its own offset, and the paint blits it.
            cairo_set_source_surface(cr, icon, i.x, i.y);
            cairo_paint(cr);
        }
        for (const Box& c : p.comments) {
            cairo_set_source_rgba(cr, 240 / 255.0, 230 / 255.0, 230 / 255.0, 150 / 255.0);
            cairo_rectangle(cr, c.left + 1, c.top + 1, c.Width() - 2, c.Height() - 2);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 110 / 255.0, 0, 0);
            cairo_set_line_width(cr, 1);
            cairo_rectangle(cr, c.left + 0.5, c.top + 0.5, c.Width() - 1, c.Height() - 1);
            cairo_stroke(cr);
        }
        cairo_set_source_rgb(cr, 120 / 255.0, 120 / 255.0, 120 / 255.0);
        cairo_set_line_width(cr, 1.0);
        for (const auto& route : p.routes) {
            if (route.empty()) continue;
            cairo_move_to(cr, route[0].x0, route[0].y0);
            for (const RoutePiece& piece : route) {
                if (piece.kind == RoutePiece::kCorner)
                    Corner(piece, [&](double a, double b, double c, double d, double e, double f) {
                        cairo_curve_to(cr, a, b, c, d, e, f);
                    });
                else
                    cairo_line_to(cr, piece.x1, piece.y1);
            }
            cairo_stroke(cr);
        }
        // Uses cairo's simple text API, selecting the face again on every frame.
        cairo_select_font_face(cr, "Noto Sans CJK JP", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 12);
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (const auto& l : p.labels) {
            cairo_move_to(cr, l.x, l.y);
            cairo_show_text(cr, l.text.c_str());
        }
        cairo_set_source_rgba(cr, 143 / 255.0, 143 / 255.0, 248 / 255.0, 120 / 255.0);
        for (const Box& b : p.bands) {
            cairo_rectangle(cr, b.left - 3, b.top - 3, b.Width() + 6, b.Height() + 6);
            cairo_fill(cr);
        }
        cairo_destroy(cr);
        // The surface is flushed before its data is read, so cairo's pending drawing is complete.
        cairo_surface_flush(s);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
    }
    cairo_surface_destroy(s);
    cairo_surface_destroy(icon);
}
#endif

// Copying a 1600 × 1000 surface into the window's image.
void BM_Present(benchmark::State& state) {
    // Redrawn once with no selection; the loop times only the copy into the image.
    Scene scene;
    scene.Resize(kW, kH);
    scene.Redraw(TheFixture().parser, TheFixture().view, {});
    QImage image;
    for (auto _ : state) {
        gorva::PresentSurface(scene.Surface(), image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// One frame while dragging the selection: redraw, move preview, present.
void BM_DragFrame(benchmark::State& state) {
    Fixture& f = TheFixture();
    Scene scene;
    scene.Resize(kW, kH);
    QImage image;
    // The step makes the preview's first offset argument cycle from 7 to 46 while the second stays
    // 3, so each frame differs.
    int step = 0;
    for (auto _ : state) {
        scene.Redraw(f.parser, f.view, f.selection);
        scene.DrawMovePreview(f.parser, f.view, f.selection, f.grabbed, 7 + step % 40, 3);
        gorva::PresentSurface(scene.Surface(), image);
        ++step;
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The editing state machine's window, reduced to what a drag uses: presenting the surface.
class BenchHost final : public IInteractionHost {
public:
    // Present dereferences this pointer, so it must be set before anything presents, such as
    // RedrawAndPresent.
    Interaction* owner = nullptr;
    // Receives each present. BM_DragSelection reads its bits to keep the work observable.
    QImage image;
    // A drag needs none of these window services, so they do nothing or return empty, false or
    // zero.
    void CaptureMouse() override {}
    void ReleaseMouse() override {}
    void StartTimer() override {}
    void StopTimer() override {}
    void SetCursor(CanvasCursor) override {}
    Point MousePosition() override { return {}; }
    void Present() override { gorva::PresentSurface(owner->GetScene().Surface(), image); }
    void OpenCommentEditor(const std::u16string&) override {}
    void PlaceCommentEditor(const Box&) override {}
    std::u16string CloseCommentEditor() override { return {}; }
    bool ClipboardHasParser() override { return false; }
    bool WriteClipboard(const std::vector<uint8_t>&) override { return false; }
    bool ReadClipboard(std::vector<uint8_t>&) override { return false; }
    void ShowError(CanvasError) override {}
};

// Dragging 50 selected nodes over the generated parser through the editing state machine: each
// mouse move is a redraw, the move preview of the 50 and a present.
void BM_DragSelection(benchmark::State& state) {
    // The drag runs on a parser inside its own Document, filled by Paste from the fixture's
    // parser.
    DocumentRef doc = DocumentRef::create<Document>();
    ParserDocRef parser = ParserDocRef::create<ParserItem>();
    treedata::TreeNodeRef asTree = parser;
    doc->GetRoot()->InsertChild(asTree, 0, nullptr);
    ParserDocRef source = TheFixture().parser;
    parser->Paste(source, true, nullptr, nullptr);
    BenchHost host;
    Interaction it(ItemRef(parser)->Identity(), host, doc);
    // Wired before the first RedrawAndPresent, which calls Present.
    host.owner = &it;
    it.Resize(kW, kH);
    // Uses the fixture's view, so the press point maps the same way.
    it.View() = TheFixture().view;
    // Every sixth node, the grabbed one among them.
    Selection selection;
    korvel::GraphRef graph = parser;
    // Selects indices 2, 8, 14, ... until 50 are chosen; the 50th is 296. Node 2, the first, is
    // the one pressed below.
    for (int i = 2; i < graph->GetNodeCount() && selection.size() < 50; i += 6)
        selection.push_back(ParserNodeRef(graph->GetNode(i))->Identity());
    it.SetSelection(selection);
    it.RedrawAndPresent();
    const NodeProperty grabbed = ParserNodeRef(graph->GetNode(2))->GetProperty();
    // The press is 30 right of and 12 above the node's stored position, converted to view
    // coordinates.
    const Point press = it.View().ToView({grabbed.x + 30, grabbed.y - 12});
    it.Post(CanvasEvent::kPress, {.point = press});
    // A press followed by a 10-pixel diagonal move should enter kMoving. If it does not,
    // SkipWithError before the loop keeps the loop from running.
    it.Post(CanvasEvent::kMove, {.point = {press.x + 10, press.y + 10}});
    if (it.CurrentState() != CanvasState::kMoving)
        state.SkipWithError("the press did not start a move");
    int step = 0;
    for (auto _ : state) {
        ++step;
        // Each iteration is one move event, with x offset 10..209 and y 0..69, so the pointer
        // keeps changing.
        it.Post(CanvasEvent::kMove, {.point = {press.x + 10 + step % 200, press.y + step % 70}});
        benchmark::DoNotOptimize(host.image.constBits());
    }
    // Cancels the drag so the machine leaves kMoving before it is destroyed.
    it.Post(CanvasEvent::kCancel);
}

// Prints the summary lines after the normal console report, using each benchmark's least
// repetition time.
class RatioReporter : public gorva_bench::LeastTimeReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        // A negative result from Least counts as no figure.
        const double ours = Least("BM_CanvasOurs");
        std::printf("\n");
        const std::pair<const char*, const char*> others[] = {{"qpainter", "BM_CanvasQPainter"},
                                                              {"cairo", "BM_CanvasCairo"}};
        for (auto [label, name] : others)
            if (const double t = Least(name); ours >= 0 && t > 0)
                std::printf("canvas redraw ours/%s: %.2f\n", label, ours / t);
        if (const double t = Least("BM_DragFrame"); t >= 0)
            std::printf("canvas frame ms: %.2f\n", t);
        if (const double t = Least("BM_Present"); t >= 0)
            std::printf("canvas present ms: %.2f\n", t);
        if (const double t = Least("BM_DragSelection"); t >= 0)
            std::printf("canvas drag frame ms: %.2f\n", t);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is set before QGuiApplication exists, so the binary runs without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // QPainter's text needs the font database
    // Every benchmark reports in milliseconds, runs at least 0.5 s per repetition, and runs five
    // repetitions, whose least time the reporter uses.
    for (auto* b : {
             benchmark::RegisterBenchmark("BM_CanvasOurs", BM_CanvasOurs),
                 benchmark::RegisterBenchmark("BM_CanvasQPainter", BM_CanvasQPainter),
#if GORVA_BENCH_CAIRO
                 benchmark::RegisterBenchmark("BM_CanvasCairo", BM_CanvasCairo),
#endif
                 benchmark::RegisterBenchmark("BM_Present", BM_Present),
                 benchmark::RegisterBenchmark("BM_DragFrame", BM_DragFrame),
                 benchmark::RegisterBenchmark("BM_DragSelection", BM_DragSelection)
         })
        b->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
    // Initialize comes after registration, so command-line flags such as a filter apply to the
    // benchmarks listed here.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

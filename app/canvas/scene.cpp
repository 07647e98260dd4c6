/*
 * Draws a parser graph onto an off-screen surface and records the hit areas that let a pointer
 * position be mapped back to an item. Redraw clears the recorded areas, paints the background and
 * grid, then draws each node followed by that node's output links, then the run marks, then the
 * selection highlights. Boxes and link routes are computed in document coordinates from node and
 * link properties plus measured text, and every drawing call shifts them by the view origin. Text
 * sizes are cached per font. All strokes go through one shared set of path, outline, cell map,
 * renderer and paint members. While a comment is being edited, the editor size set through
 * SetCommentEditor replaces that comment node's measured bounds.
 */
#include "app/canvas/scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "base/kstring.h"
#include "base/resource.h"
#include "project/link_place.h"
#include "render/blender.h"
#include "render/edgemap_cell.h"
#include "render/image_loader.h"
#include "render/paint.h"
#include "render/path_to_outline.h"
#include "render/renderer.h"
#include "render/stroke.h"

namespace gorva::canvas {

using document::IParserLink;
using document::IParserNode;
using document::ItemId;
using document::LinkProperty;
using document::NodeProperty;
using document::ParserItemRef;
using document::ParserLinkRef;
using document::ParserNodeRef;
using korvel::InterfaceOf;
using korvel::object;
using korvel::rgba;
using korvel::vec2f;

namespace {

// Colours, {a, r, g, b} with straight alpha.
constexpr rgba kBackground{255, 255, 255, 243};
constexpr rgba kGrid{255, 220, 230, 220};
constexpr rgba kNodeBand{120, 143, 143, 248};
constexpr rgba kNodeLine{255, 143, 143, 248};
constexpr rgba kLinkBand{120, 149, 234, 191};
constexpr rgba kLinkLine{255, 86, 164, 124};
constexpr rgba kEndHandleFrame{255, 150, 50, 50};
constexpr rgba kEndHandleFill{150, 255, 100, 100};
constexpr rgba kWidthHandleFrame{255, 228, 100, 50};
constexpr rgba kWidthHandleFill{150, 254, 205, 139};
constexpr rgba kCommentFill{150, 240, 230, 230};
constexpr rgba kCommentFrame{255, 110, 0, 0};
constexpr rgba kLine{255, 120, 120, 120};
constexpr rgba kCallText{255, 0, 0, 100};
constexpr rgba kLabelText{255, 0, 0, 0};
// A node's argument under it, in the command icons' green; the mark of a link that appends to
// the collected text.
constexpr rgba kArgumentText{255, 0, 110, 0};
constexpr rgba kAppendMark{255, 0, 110, 0};
constexpr rgba kCommentText{255, 110, 0, 0};
constexpr rgba kRubberFill{20, 0, 84, 227};
constexpr rgba kRubberFrame{255, 0, 84, 227};
constexpr rgba kRubberLink{150, 255, 0, 0};
// Run marks: the path taken, a pattern that did not match, a sub-parser that failed, the node
// where a failed run stopped.
constexpr rgba kMarkPassed{255, 0, 150, 60};
constexpr rgba kMarkNoMatch{255, 220, 40, 40};
constexpr rgba kMarkNever{255, 150, 150, 150};  // coverage: never passed, never reached
constexpr rgba kMarkCallFailed{255, 150, 60, 200};
constexpr rgba kMarkStop{200, 255, 140, 0};

// The face every canvas text asks for; fontconfig resolves it to the installed Japanese face.
constexpr const char16_t* kFace = u"Meiryo";

// The node icons, decoded once per process, by command; a command without an icon of its own
// (the comment box, or a value no command has) shows None's.
const std::array<object, document::kNodeCommandCount>& Icons() {
    // The lambda runs once, on the first call, because the array is a function-local static. Slots
    // for commands without an icon stay empty objects, and IconOf redirects those commands to
    // kCmdNone's slot.
    static const std::array<object, document::kNodeCommandCount> icons = [] {
        std::array<object, document::kNodeCommandCount> out;
        for (const document::NodeCommandInfo& c : document::kNodeCommands)
            if (c.icon) out[size_t(c.command)] = LoadNodeIcon(c.icon);
        return out;
    }();
    return icons;
}

// Returns a reference into the process-wide array, so the reference stays valid after the call.
const object& IconOf(int command) {
    const document::NodeCommandInfo* c = document::FindNodeCommand(command);
    return Icons()[size_t(c && c->icon ? command : int(document::kCmdNone))];
}

// Falls back to 10×10 when the icon object is not a texture; otherwise the texture's own size
// overwrites the default.
Size IconSize(int command) {
    int size[2] = {10, 10};
    if (auto* t = InterfaceOf<korvel::ITexture, korvel::ITexture_IID>(IconOf(command)))
        t->GetSize(size);
    return {size[0], size[1]};
}

// A box in view coordinates, as float rectangle corners for the drawing context.
void Corners(const Box& b, float out[4]) {
    // The order is left, top, right, bottom, which is the rectangle layout FillRect passes to the
    // graphics context.
    out[0] = float(b.left), out[1] = float(b.top), out[2] = float(b.right),
    out[3] = float(b.bottom);
}

Box Shifted(const Box& b, Point by) {
    return {b.left + by.x, b.top + by.y, b.right + by.x, b.bottom + by.y};
}

// A negative amount shrinks the box. DrawBox uses Grown(b, -1) to get the fill area inside its
// 1-px frame.
Box Grown(const Box& b, int64_t by) {
    return {b.left - by, b.top - by, b.right + by, b.bottom + by};
}

// Where a link stands in the graph: its ends (empty when gone) and its 1-based place among its
// source's outputs, which is its priority and decides its label's prefix.
struct LinkPlace {
    ParserLinkRef link;
    ParserNodeRef source, target;
    // outputs is the source node's output count. priority keeps its default of 1 when the place
    // index is negative, that is, when the link was not found among the outputs.
    int outputs = 0, priority = 1;
};

// Returns an empty place when the item is not both a parser link and a graph link. target is the
// graph link's output converted to a parser node, which is empty if that output is not one.
// Callers check link, source and target before they use a route.
LinkPlace PlaceOf(const ParserItemRef& item) {
    LinkPlace p;
    p.link = item;
    korvel::GraphLinkRef asGraphLink = item;
    if (!p.link || !asGraphLink) return p;
    const document::LinkPlace place = document::PlaceOfLink(asGraphLink);
    p.source = place.source;
    p.target = asGraphLink->GetOutput();
    p.outputs = place.count;
    if (place.index >= 0) p.priority = place.index + 1;
    return p;
}

}  // namespace

// Decodes a named program resource into an RGBA surface and wraps it in a nearest-sampling
// texture. A usable texture always comes back. When the resource cannot be opened or reports a
// non-positive size, the surface is 10×10. When reading fails, the pixels are zeroed. For example,
// a missing name yields a 10×10 surface of all-zero pixels.
object LoadNodeIcon(const char16_t* name) {
    int size[2] = {10, 10};
    korvel::surface_object pixels = korvel::surface_object::create<korvel::Surface>();
    auto reader = korvel::stream_read_object::create<korvel::ResourceReader>();
    korvel::LoaderImagefile loader;
    const bool opened = static_cast<korvel::ResourceReader*>(reader.get())
                            ->Open(korvel::ProgramResources(), name) &&
                        loader.Open(reader);
    if (opened) loader.GetSize(size, 0);
    if (!opened || size[0] <= 0 || size[1] <= 0) size[0] = size[1] = 10;
    auto* s = static_cast<korvel::Surface*>(pixels.get());
    s->CreateBuffer(size, korvel::PixelFormat::kColorAlpha);
    int stride = 0;
    uint8_t* bits = s->GetBits(&stride);
    // Rows are cleared one at a time using the stride, because a row's pitch may be wider than its
    // 4-byte pixels. Row y starts at bits + y*stride.
    if (!opened || !loader.ReadImage(0, korvel::PixelFormat::kColorAlpha, bits, stride))
        for (int y = 0; y < size[1]; ++y)  // blank
            std::memset(bits + intptr_t(y) * stride, 0, size_t(size[0]) * 4);
    auto texture = korvel::make_object<korvel::TextureImageNearest>();
    InterfaceOf<korvel::ITextureImage, korvel::ITextureImage_IID>(texture)->SetSource(pixels);
    return texture;
}

// The rectangles are half-open, and only the first count of them are tested. For example,
// {0,0,10,10} contains (9,9) but not (10,5).
bool ObjectArea::Contains(int64_t x, int64_t y) const noexcept {
    for (int i = 0; i < count; ++i) {
        const auto& r = rects[size_t(i)];
        if (r[0] <= x && x < r[2] && r[1] <= y && y < r[3]) return true;
    }
    return false;
}

// Line strokes use a 1-px stroker, and run marks use the 3-px stroker. The call font differs from
// the label and comment fonts only in the last MakeFont argument. The renderer always paints with
// linePaint_, whose colour StrokePieces sets before each render. Resize(1, 1) guarantees a surface
// exists before the first real resize.
Scene::Scene()
    : g_(korvel::graphics_object::create<korvel::Graphics>()),
      solid_(korvel::make_object<korvel::PaintSolidColor>()),
      path_(korvel::path_object::create<korvel::Path>()),
      outline_(korvel::outline_object::create<korvel::Outline>()),
      stroker_(korvel::make_object<korvel::OutlineGenStroke>()),
      toOutline_(korvel::make_object<korvel::PathToOutline>()),
      cellmap_(korvel::make_object<korvel::EdgemapCell>()),
      renderer_(korvel::make_object<korvel::RendererCell>()),
      linePaint_(korvel::make_object<korvel::PaintSolidColor>(kLine)),
      wideStroker_(korvel::make_object<korvel::OutlineGenStroke>()) {
    InterfaceOf<korvel::IOutlineGenStroke, korvel::IOutlineGenStroke_IID>(wideStroker_)
        ->SetWidth(3.0f);
    const vec2f size{0, float(kFontHeight)};
    labelFont_ = korvel::MakeFont(kFace, &size, 0);
    callFont_ = korvel::MakeFont(kFace, &size, 1);
    commentFont_ = korvel::MakeFont(kFace, &size, 0);
    InterfaceOf<korvel::IOutlineGenStroke, korvel::IOutlineGenStroke_IID>(stroker_)->SetWidth(1.0f);
    auto* renderer = static_cast<korvel::RendererCell*>(
        InterfaceOf<korvel::IRendererCell, korvel::IRendererCell_IID>(renderer_));
    renderer->SetPaint(linePaint_);
    renderer->SetBlender(korvel::make_object<korvel::BlenderOverlap>());
    Resize(1, 1);
}

// Sizes below 1 are raised to 1. An unchanged size returns true without work. If the new buffer
// cannot be created, the old surface and size are kept and the call returns false.
bool Scene::Resize(int width, int height) {
    width = std::max(1, width);
    height = std::max(1, height);
    if (surface_ && size_[0] == width && size_[1] == height) return true;
    auto s = korvel::surface_object::create<korvel::Surface>();
    const int size[2] = {width, height};
    if (!static_cast<korvel::Surface*>(s.get())->CreateBuffer(size,
                                                              korvel::PixelFormat::kColorAlpha))
        return false;
    surface_ = s;
    size_[0] = width;
    size_[1] = height;
    // The graphics context must be pointed at the new surface, or later fills would land on the
    // old one.
    g_->SetSurface(surface_);
    return true;
}

// ---- measuring and geometry

Size Scene::MeasureText(const std::u16string& text, const object& font) {
    // Empty text returns {0,0} without touching the cache, and the graphics context is left alone.
    if (text.empty()) return {0, 0};
    // Every redraw measures every label again; the fonts never change, so sizes are kept.
    auto& sizes = measured_[font.get_object()];
    if (auto it = sizes.find(text); it != sizes.end()) return it->second;
    if (sizes.size() >= kMaxMeasured) sizes.clear();  // a bound, not a policy: rarely reached
    // This changes the shared context's font and alignment. Every drawing path sets both again
    // before it draws text, so measuring between draws does no harm.
    g_->SetFont(font);
    g_->SetTextAlign(0, 0);
    float box[4];
    const vec2f at{0, 0};
    g_->MeasureText(box, text.data(), int(text.size()), &at);
    // Sizes are rounded up so the text never overflows its box. For example, a measured width of
    // 12.3 becomes 13.
    const Size size{int64_t(std::ceil(box[2] - box[0])), int64_t(std::ceil(box[3] - box[1]))};
    sizes.emplace(text, size);
    return size;
}

// Returns the text unchanged when it fits. Otherwise it returns the longest prefix whose width
// with "…" appended is within the limit. When no prefix fits, the result is "…" alone, even if
// that is wider than the limit.
std::u16string Scene::Ellipsized(const std::u16string& text, const object& font, int64_t width) {
    if (MeasureText(text, font).width <= width) return text;
    // The longest prefix that fits with the ellipsis, by halving (widths grow with length).
    size_t lo = 0, hi = text.size();
    while (lo < hi) {
        // mid rounds up so that lo always advances and the loop ends. With 10 characters where 4
        // fit, the steps are: mid 5 fails, so hi becomes 4; then mid 2, 3 and 4 succeed, and lo
        // ends at 4.
        const size_t mid = (lo + hi + 1) / 2;
        if (MeasureText(text.substr(0, mid) + u"…", font).width <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    // Never cut a surrogate pair in half.
    if (lo > 0 && korvel::IsHighSurrogate(text[lo - 1])) --lo;
    return text.substr(0, lo) + u"…";
}

Box Scene::NodeBounds(const NodeProperty& node) {
    // Comment nodes are sized from their measured text plus the comment framing. Every other node
    // takes its icon's size. canvas::NodeBounds then places that size relative to the node's
    // position.
    const Size size = node.command == document::kCmdDesc
                          ? CommentSize(MeasureText(node.descText, commentFont_))
                          : IconSize(node.command);
    return canvas::NodeBounds({node.x, node.y}, size);
}

// Links leave a node at its right edge and enter the next at its left edge, both at the node's y.
Point Scene::OutputPoint(const NodeProperty& node) { return {NodeBounds(node).right, node.y}; }

Point Scene::InputPoint(const NodeProperty& node) { return {NodeBounds(node).left, node.y}; }

Box Scene::BoundsOf(const ParserNodeRef& node, const NodeProperty& p) {
    // An editedComment_ of 0 means no comment is being edited. While one is, its box follows the
    // editor size plus kCommentPadding on every side, instead of the stored text.
    if (editedComment_ != 0 && node->Identity() == editedComment_)
        return canvas::NodeBounds({p.x, p.y}, {editorSize_.width + 2 * kCommentPadding,
                                               editorSize_.height + 2 * kCommentPadding});
    return NodeBounds(p);
}

// Passing 0 ends editing. BoundsOf and DrawNode both read this state.
void Scene::SetCommentEditor(ItemId node, Size editor) {
    editedComment_ = node;
    editorSize_ = editor;
}

// For a node, the box is its bounds. For a link, it is the label box, not the line. Returns false,
// and leaves box untouched, for a null parser, an unknown id, or a link that lacks either end.
bool Scene::ItemBox(const document::ParserDocRef& parser, ItemId id, Box* box) {
    ParserItemRef item = parser ? parser->FindItem(id) : ParserItemRef();
    if (ParserNodeRef node = item) {
        *box = BoundsOf(node, node->GetProperty());
        return true;
    }
    LinkRoute route;
    if (!RouteOf(parser, id, &route)) return false;
    *box = route.label.box;
    return true;
}

bool Scene::RouteOf(const document::ParserDocRef& parser, ItemId id, LinkRoute* route) {
    const LinkPlace p = PlaceOf(parser ? parser->FindItem(id) : ParserItemRef());
    // On failure, route is not written.
    if (!p.link || !p.source || !p.target) return false;
    *route = Route(p.source->GetProperty(), p.target->GetProperty(), p.link->GetProperty(),
                   p.outputs, p.priority);
    return true;
}

LinkRoute Scene::Route(const NodeProperty& source, const NodeProperty& target,
                       const LinkProperty& link, int outputCount, int priority, int64_t dx,
                       int64_t dy) {
    // dx and dy move only the label. The line still runs from the source's output point to the
    // target's input point.
    return RouteBetween(OutputPoint(source), InputPoint(target), source, link, outputCount,
                        priority, {dx, dy});
}

LinkRoute Scene::RouteBetween(Point start, Point end, const NodeProperty& source,
                              const LinkProperty& link, int outputCount, int priority,
                              Point labelOffset) {
    // The label's prefix comes from priority and outputCount, so a label changes when its link is
    // reordered among its source's outputs.
    std::u16string text =
        LabelText(link.condition, link.regex, link.parserName, outputCount, priority);
    // Condition 2 uses the call font, matching DrawRoute. Otherwise the measured box would not fit
    // the drawn text.
    const Size measured = MeasureText(text, link.condition == 2 ? callFont_ : labelFont_);
    LinkInput in;
    in.start = start;
    in.end = end;
    // The label anchor is the source node's position plus the link's stored offset plus
    // labelOffset. For example, a source at (100,40) with a link offset of (30,-10) puts the
    // anchor at (130,30). The sums are taken in int64_t.
    in.label = {
        {int64_t(source.x) + link.x + labelOffset.x, int64_t(source.y) + link.y + labelOffset.y},
        link.width,
        link.align,
        measured};
    in.style = link.style;
    LinkRoute route = RouteLink(in);
    route.text = std::move(text);
    return route;
}

// Computes the union, in document coordinates, of every node box and every link label box. Link
// lines are not included. An empty or non-graph parser returns a default Box. The any flag keeps
// that default box out of the union.
Box Scene::GraphBox(const document::ParserDocRef& parser) {
    auto* graph = InterfaceOf<korvel::IGraph, korvel::IGraph_IID>(parser);
    bool any = false;
    Box box;
    auto add = [&](const Box& b) {
        box = any ? Union(box, b) : b;
        any = true;
    };
    for (int i = 0; graph && i < graph->GetNodeCount(); ++i) {
        korvel::GraphNodeRef asGraphNode = graph->GetNode(i);
        ParserNodeRef node = asGraphNode;
        if (!node) continue;
        const NodeProperty p = node->GetProperty();
        add(NodeBounds(p));
        const int outputs = asGraphNode->GetOutputCount();
        for (int k = 0; k < outputs; ++k) {
            korvel::GraphLinkRef asGraphLink = asGraphNode->GetOutput(k);
            ParserLinkRef link = asGraphLink;
            ParserNodeRef target =
                asGraphLink ? ParserNodeRef(asGraphLink->GetOutput()) : ParserNodeRef();
            if (link && target)
                add(Route(p, target->GetProperty(), link->GetProperty(), outputs, k + 1).label.box);
        }
    }
    return box;
}

// ---- drawing

bool Scene::Visible(const Box& b) const noexcept {
    // The test is in surface pixels and half-open at the far edges. A box with right == 0 or left
    // == width is not visible.
    return b.right > 0 && b.bottom > 0 && b.left < size_[0] && b.top < size_[1];
}

void Scene::FillRect(const Box& b, rgba colour) {
    // Empty, inverted and off-surface boxes draw nothing.
    if (!Visible(b) || b.Width() <= 0 || b.Height() <= 0) return;
    // Clamp far-away coordinates before they become floats.
    const Box c{std::max<int64_t>(b.left, -1), std::max<int64_t>(b.top, -1),
                std::min<int64_t>(b.right, size_[0] + 1),
                std::min<int64_t>(b.bottom, size_[1] + 1)};
    // The shared solid paint is recoloured on every call, so a fill never inherits an earlier
    // colour.
    InterfaceOf<korvel::IPaintSolidColor, korvel::IPaintSolidColor_IID>(solid_)->SetColor(&colour);
    g_->SetPaint(solid_);
    float r[4];
    Corners(c, r);
    g_->FillRect(r, nullptr);
}

void Scene::DrawBox(const Box& b, rgba fill, rgba frame) {
    // The fill sits inside a 1-px inset. The top and bottom strips span the full width, and the
    // side strips fill only between them, so no frame pixel is painted twice. That matters for
    // translucent frames. A box narrower than 3 px gets no fill, because the inset box is empty.
    FillRect(Grown(b, -1), fill);
    FillRect({b.left, b.top, b.right, b.top + 1}, frame);
    FillRect({b.left, b.bottom - 1, b.right, b.bottom}, frame);
    FillRect({b.left, b.top + 1, b.left + 1, b.bottom - 1}, frame);
    FillRect({b.right - 1, b.top + 1, b.right, b.bottom - 1}, frame);
}

void Scene::Record(ItemId id, AreaKind kind, const std::vector<Box>& rects) {
    ObjectArea a;
    a.item = id;
    a.kind = kind;
    for (const Box& b : rects) {
        // Rectangles beyond kMaxAreaRects are dropped. Coordinates are saturated into the area's
        // integer type.
        if (a.count == kMaxAreaRects) break;
        a.rects[size_t(a.count++)] = {Saturate(b.left), Saturate(b.top), Saturate(b.right),
                                      Saturate(b.bottom)};
    }
    // Later records take priority in HitTest, so the order of Record calls decides which area wins
    // where areas overlap.
    areas_.push_back(a);
}

void Scene::Redraw(const document::ParserDocRef& parser, const ViewState& view,
                   const Selection& selection) {
    // Clearing first means hit tests only ever see what this frame drew.
    areas_.clear();
    g_->SetAlpha(255);
    FillRect({0, 0, size_[0], size_[1]}, kBackground);
    DrawGrid(view);
    auto* graph = InterfaceOf<korvel::IGraph, korvel::IGraph_IID>(parser);
    if (!graph) return;
    for (int i = 0; i < graph->GetNodeCount(); ++i) {
        korvel::GraphNodeRef asGraphNode = graph->GetNode(i);
        ParserNodeRef node = asGraphNode;
        if (!node) continue;
        // Each node is drawn and recorded before its own links, so the link areas, recorded later,
        // win over node areas where they overlap. Marks and highlights come last, which puts the
        // highlight handles on top for hit testing.
        DrawNode(node, view, 255, true);
        const int outputs = asGraphNode->GetOutputCount();
        for (int k = 0; k < outputs; ++k)
            if (ParserLinkRef link = asGraphNode->GetOutput(k))
                DrawLink(node, link, outputs, k + 1, view, 255, true);
    }
    DrawMarks(parser, view);
    for (ItemId id : selection) DrawHighlight(parser, id, view);
}

void Scene::DrawMarks(const document::ParserDocRef& parser, const ViewState& view) {
    // Skips the work entirely when the last run left no marks.
    if (marks_.nodes.empty() && marks_.links.empty() && marks_.unreached.empty()) return;
    const Point o = view.Origin();
    const Point shift{-o.x, -o.y};
    for (const RunMarks::Link& m : marks_.links) {
        const LinkPlace p = PlaceOf(parser->FindItem(m.id));
        if (!p.link || !p.source || !p.target) continue;  // edited away since the run
        // Each mark's route is recomputed from the current graph, so the marks follow items that
        // have moved since the run.
        const LinkRoute route = Route(p.source->GetProperty(), p.target->GetProperty(),
                                      p.link->GetProperty(), p.outputs, p.priority);
        // Links that were never passed are drawn dashed and get no pass count.
        if (m.mark == RunMarks::kNeverPassed) {
            if (route.drawn) StrokeDashes(route.pieces, shift, kMarkNever);
            continue;
        }
        const rgba colour = m.mark == RunMarks::kPassed    ? kMarkPassed
                            : m.mark == RunMarks::kNoMatch ? kMarkNoMatch
                                                           : kMarkCallFailed;
        if (route.drawn) StrokePieces(route.pieces, shift, colour, 140, true);
        if (m.count > 0) {
            // The pass count just above the label's right end.
            const std::u16string count = u"×" + korvel::FromUtf8(std::to_string(m.count));
            const Box box = Shifted(route.label.box, shift);
            // The check uses a box grown by 40 because the count text extends past the label box.
            // Only the count is skipped, since this is the loop's last step.
            if (!Visible(Grown(box, 40))) continue;
            g_->SetFont(callFont_);
            g_->SetTextAlign(2, 2);
            const vec2f at{float(route.label.end.x + shift.x), float(box.top - 1)};
            g_->DrawText(count.data(), int(count.size()), &at, &kMarkPassed, nullptr);
        }
    }
    for (ItemId id : marks_.nodes) {
        ParserNodeRef node = parser->FindItem(id);
        if (!node) continue;
        // The stopped flag colours every marked node, not just one.
        const rgba colour = marks_.stopped ? kMarkStop : kMarkPassed;
        DrawBand(Shifted(BoundsOf(node, node->GetProperty()), shift), colour, colour);
    }
    for (ItemId id : marks_.unreached)
        if (ParserNodeRef node = parser->FindItem(id))
            DrawBand(Shifted(BoundsOf(node, node->GetProperty()), shift), kMarkNever, kMarkNever);
}

void Scene::StrokeDashes(const std::vector<RoutePiece>& pieces, Point shift, rgba colour) {
    // Straight pieces cut into 6-px dashes with 5-px gaps; corners are short and stay whole.
    constexpr double kDash = 6, kGap = 5;
    for (const RoutePiece& p : pieces) {
        if (p.kind != RoutePiece::kRun) {
            StrokePieces({p}, shift, colour, 200, true);
            continue;
        }
        const double dx = p.x1 - p.x0, dy = p.y1 - p.y0;
        const double length = std::hypot(dx, dy);
        for (double at = 0; at < length; at += kDash + kGap) {
            const double to = std::min(length, at + kDash);
            RoutePiece dash = p;
            dash.x0 = p.x0 + dx * at / length;
            dash.y0 = p.y0 + dy * at / length;
            dash.x1 = p.x0 + dx * to / length;
            dash.y1 = p.y0 + dy * to / length;
            StrokePieces({dash}, shift, colour, 200, true);
        }
    }
}

void Scene::DrawGrid(const ViewState& view) {
    const Point o = view.Origin();
    // The double modulo keeps the first line in [0, spacing) even when the origin is negative. For
    // example, with a spacing of 20 and an origin x of 45, -45 % 20 is -5, giving 15. The first
    // line is at surface x 15, which is document x 60.
    const int64_t firstX = ((-o.x) % kGridSpacing + kGridSpacing) % kGridSpacing;
    const int64_t firstY = ((-o.y) % kGridSpacing + kGridSpacing) % kGridSpacing;
    for (int64_t x = firstX; x < size_[0]; x += kGridSpacing)
        FillRect({x, 0, x + 1, size_[1]}, kGrid);
    for (int64_t y = firstY; y < size_[1]; y += kGridSpacing)
        FillRect({0, y, size_[0], y + 1}, kGrid);
}

// offset moves the node for move previews. alpha applies only to this node, and the context is
// reset to 255 afterwards. When record is true, the node, input and output areas are recorded even
// if the node is off-surface. Start nodes get no input area and end nodes no output area. Because
// the output area is recorded last, it wins where it overlaps the other two.
void Scene::DrawNode(const ParserNodeRef& node, const ViewState& view, int alpha, bool record,
                     Point offset) {
    const NodeProperty p = node->GetProperty();
    const Box bounds = BoundsOf(node, p);
    const bool edited = editedComment_ != 0 && node->Identity() == editedComment_;
    const Point o = view.Origin();
    const Box at = Shifted(bounds, {offset.x - o.x, offset.y - o.y});
    g_->SetAlpha(alpha);
    if (Visible(at)) {
        if (p.command != document::kCmdDesc) {
            const vec2f pos{float(at.left), float(at.top)};
            g_->DrawImage(&pos, IconOf(p.command), nullptr);
            // What the node carries (its tag, its attribute), so that nodes of one command can
            // be told apart; cut to the node's width.
            if (const std::u16string argument = document::MainArgument(p); !argument.empty()) {
                const std::u16string shown = Ellipsized(argument, labelFont_, at.Width());
                g_->SetFont(labelFont_);
                g_->SetTextAlign(1, 0);
                // The argument text is anchored at the node's horizontal centre, one pixel below
                // its bottom edge. It is cut to the node's width.
                const vec2f under{float(at.left + at.Width() / 2), float(at.bottom + 1)};
                g_->DrawText(shown.data(), int(shown.size()), &under, &kArgumentText, nullptr);
            }
        } else {
            DrawBox(at, kCommentFill, kCommentFrame);
            // While the comment is being edited, only its box is drawn, so the editor's text is
            // not doubled.
            if (!edited && !p.descText.empty()) {
                g_->SetFont(commentFont_);
                g_->SetTextAlign(0, 0);
                const vec2f pos{float(at.left + kCommentPadding), float(at.top + kCommentPadding)};
                g_->DrawText(p.descText.data(), int(p.descText.size()), &pos, &kCommentText,
                             nullptr);
            }
        }
    }
    g_->SetAlpha(255);
    if (!record) return;
    Record(node->Identity(), kAreaNode, {at});
    if (p.command != document::kCmdStart) Record(node->Identity(), kAreaInput, {InputArea(at)});
    if (p.command != document::kCmdEnd) Record(node->Identity(), kAreaOutput, {OutputArea(at)});
}

void Scene::DrawLink(const ParserNodeRef& source, const ParserLinkRef& link, int outputCount,
                     int priority, const ViewState& view, int alpha, bool record,
                     Point labelOffset) {
    korvel::GraphLinkRef asGraphLink = link;
    ParserNodeRef target = asGraphLink ? ParserNodeRef(asGraphLink->GetOutput()) : ParserNodeRef();
    // A link whose output is not a parser node is neither drawn nor recorded.
    if (!target) return;
    const LinkProperty lp = link->GetProperty();
    DrawRoute(Route(source->GetProperty(), target->GetProperty(), lp, outputCount, priority,
                    labelOffset.x, labelOffset.y),
              lp, link->Identity(), view, alpha, record);
}

void Scene::DrawRoute(const LinkRoute& route, const LinkProperty& link, ItemId id,
                      const ViewState& view, int alpha, bool record) {
    const int condition = link.condition;
    const Point o = view.Origin();
    const Point shift{-o.x, -o.y};
    // The line is drawn before the label, so the label text lies over the line.
    if (route.drawn) StrokePieces(route.pieces, shift, kLine, alpha);

    const std::u16string& text = route.text;
    const Box box = Shifted(route.label.box, shift);
    // The label is drawn only when it is visible and has text. The hit rectangles below are
    // recorded either way.
    if (Visible(box) && !text.empty()) {
        g_->SetAlpha(alpha);
        g_->SetFont(condition == 2 ? callFont_ : labelFont_);
        g_->SetTextAlign(route.label.textAlign, 2);
        const vec2f pos{float(route.label.textAt.x + shift.x),
                        float(route.label.textAt.y + shift.y)};
        g_->DrawText(text.data(), int(text.size()), &pos, condition == 2 ? &kCallText : &kLabelText,
                     nullptr);
        // A pattern that appends what it matched to the collected text is marked with a "+"
        // just right of its label.
        if (condition == document::kCondRegex && link.textAction == document::kTextAdvanceAppend) {
            g_->SetTextAlign(0, 2);
            // The mark starts 2 px past the label box's right edge, on the text's own baseline.
            const vec2f mark{float(box.right + 2), float(route.label.textAt.y + shift.y)};
            g_->DrawText(u"+", 1, &mark, &kAppendMark, nullptr);
        }
        g_->SetAlpha(255);
    }
    if (!record) return;
    std::vector<Box> rects;
    rects.reserve(route.hitRects.size());
    for (const Box& b : route.hitRects) rects.push_back(Shifted(b, shift));
    Record(id, kAreaLink, rects);
}

// The path is built by moving to the first piece's start and then going to each piece's end. Later
// pieces' starts are used only for the bounding box and the turn direction, so pieces must join
// end to start. Each call resets the shared path, outline and cell map, and recolours linePaint_.
void Scene::StrokePieces(const std::vector<RoutePiece>& pieces, Point shift, rgba colour, int alpha,
                         bool wide) {
    if (pieces.empty()) return;
    // Skip routes wholly outside the surface (their box grown by the stroke).
    double x0 = pieces[0].x0, y0 = pieces[0].y0, x1 = x0, y1 = y0;
    for (const RoutePiece& p : pieces) {
        x0 = std::min({x0, p.x0, p.x1}), x1 = std::max({x1, p.x0, p.x1});
        y0 = std::min({y0, p.y0, p.y1}), y1 = std::max({y1, p.y0, p.y1});
    }
    const double sx = double(shift.x), sy = double(shift.y);
    // Pieces are skipped when their whole bounding box lies more than 2 px outside the surface.
    if (x1 + sx < -2 || y1 + sy < -2 || x0 + sx > size_[0] + 2 || y0 + sy > size_[1] + 2) return;
    // Far-away ends are pulled in to a margin outside the surface: a straight run keeps its
    // visible part, and floats never see huge values.
    const double lo = -1e5, hiX = size_[0] + 1e5, hiY = size_[1] + 1e5;
    auto at = [&](double x, double y) {
        return vec2f{float(std::clamp(x + sx, lo, hiX)), float(std::clamp(y + sy, lo, hiY))};
    };
    path_->Clear();
    const vec2f start = at(pieces[0].x0, pieces[0].y0);
    path_->Move(&start, nullptr, false);
    for (const RoutePiece& p : pieces) {
        const vec2f end = at(p.x1, p.y1);
        if (p.kind == RoutePiece::kCorner) {
            // A right turn on screen (y down) is the positive sweep.
            const double sdx = p.x1 > p.x0 ? 1 : -1, sdy = p.y1 > p.y0 ? 1 : -1;
            const double cross = p.fromHorizontal ? sdx * sdy : -sdx * sdy;
            // Each corner is an elliptical arc whose radii are the corner's horizontal and
            // vertical extents.
            path_->ArcSweep(float(std::abs(p.x1 - p.x0)), float(std::abs(p.y1 - p.y0)), 0, false,
                            cross > 0, &end);
        } else {
            path_->Line(&end);
        }
    }
    outline_->Clear();
    InterfaceOf<korvel::IPathToOutline, korvel::IPathToOutline_IID>(toOutline_)
        ->Convert(outline_, static_cast<korvel::Path*>(path_.get())->GetInfo(),
                  wide ? wideStroker_ : stroker_, nullptr);
    auto* map = InterfaceOf<korvel::IEdgemapCell, korvel::IEdgemapCell_IID>(cellmap_);
    // The cell map covers the whole surface, so clipping happens there rather than in the path.
    const int rect[4] = {0, 0, size_[0], size_[1]};
    map->Reset(rect);
    map->AddOutline(outline_.get(), nullptr);
    map->Finish();
    InterfaceOf<korvel::IPaintSolidColor, korvel::IPaintSolidColor_IID>(linePaint_)
        ->SetColor(&colour);
    InterfaceOf<korvel::IRendererCell, korvel::IRendererCell_IID>(renderer_)->Render(
        surface_, cellmap_, nullptr, alpha);
}

void Scene::DrawBand(const Box& b, rgba band, rgba line) {
    // A 3-px band just outside the bounds, a line on its inner edge (just outside the bounds)
    // and one just outside it.
    auto frame = [&](const Box& o, const Box& i, rgba c) {
        // frame fills the ring between outer box o and inner box i using four strips. Top and
        // bottom span the full width, and the sides fill the height between them.
        FillRect({o.left, o.top, o.right, i.top}, c);
        FillRect({o.left, i.bottom, o.right, o.bottom}, c);
        FillRect({o.left, i.top, i.left, i.bottom}, c);
        FillRect({i.right, i.top, o.right, i.bottom}, c);
    };
    const Box band3 = Grown(b, kBandWidth);
    frame(band3, b, band);
    // The inner line overwrites the band's innermost pixel ring, just outside the bounds.
    frame(Grown(b, 1), b, line);
    frame(Grown(band3, 1), band3, line);
}

void Scene::DrawHandle(const Box& square, rgba fill, rgba frame, ItemId id, AreaKind kind) {
    DrawBox(square, fill, frame);
    // Handles are recorded after every link area, so a click on a handle finds the handle rather
    // than the link under it.
    Record(id, kind, {square});
}

// A node gets a band around its bounds. A link gets a band around its label, plus two end handles
// centred on the route's start and end and a width handle centred on the label's end point.
void Scene::DrawHighlight(const document::ParserDocRef& parser, ItemId id, const ViewState& view) {
    ParserItemRef item = parser->FindItem(id);
    const Point o = view.Origin();
    const Point shift{-o.x, -o.y};
    if (ParserNodeRef node = item) {
        DrawBand(Shifted(BoundsOf(node, node->GetProperty()), shift), kNodeBand, kNodeLine);
        return;
    }
    const LinkPlace place = PlaceOf(item);
    if (!place.link || !place.source || !place.target) return;
    const LinkRoute route = Route(place.source->GetProperty(), place.target->GetProperty(),
                                  place.link->GetProperty(), place.outputs, place.priority);
    DrawBand(Shifted(route.label.box, shift), kLinkBand, kLinkLine);
    const int64_t e = kConnectorSize / 2, w = kWidthHandleSize / 2;
    const Point s = {route.start.x + shift.x, route.start.y + shift.y};
    const Point t = {route.end.x + shift.x, route.end.y + shift.y};
    const Point end = {route.label.end.x + shift.x, route.label.end.y + shift.y};
    DrawHandle({s.x - e, s.y - e, s.x + e, s.y + e}, kEndHandleFill, kEndHandleFrame, id,
               kAreaLinkStart);
    DrawHandle({t.x - e, t.y - e, t.x + e, t.y + e}, kEndHandleFill, kEndHandleFrame, id,
               kAreaLinkEnd);
    DrawHandle({end.x - w, end.y - w, end.x + w, end.y + w}, kWidthHandleFill, kWidthHandleFrame,
               id, kAreaLabelWidth);
}

void Scene::DrawMovePreview(const document::ParserDocRef& parser, const ViewState& view,
                            const Selection& selection, ItemId grabbed, int64_t dx, int64_t dy) {
    ParserItemRef item = parser->FindItem(grabbed);
    if (ParserNodeRef node = item) {
        const NodeProperty g = node->GetProperty();
        // The offset is the grabbed item's snapped position minus its current position, and every
        // selected node moves by it. For example, with g.x of 100 and dx of 7, if Snap(107) is 110
        // the offset is 10. Previews are drawn at alpha 100 and are not recorded. In this case
        // only selected nodes are drawn.
        const Point offset{Snap(int64_t(g.x) + dx) - g.x, Snap(int64_t(g.y) + dy) - g.y};
        for (ItemId id : selection)
            if (ParserNodeRef n = parser->FindItem(id)) DrawNode(n, view, 100, false, offset);
        return;
    }
    const LinkPlace grabbedLink = PlaceOf(item);
    if (!grabbedLink.link || !grabbedLink.source) return;
    const NodeProperty s = grabbedLink.source->GetProperty();
    const LinkProperty l = grabbedLink.link->GetProperty();
    // When a link is grabbed, snapping follows its label anchor. Only the labels of the selected
    // links move; their ends stay on their nodes.
    const int64_t ax = int64_t(s.x) + l.x, ay = int64_t(s.y) + l.y;
    const Point offset{Snap(ax + dx) - ax, Snap(ay + dy) - ay};
    for (ItemId id : selection) {
        const LinkPlace p = PlaceOf(parser->FindItem(id));
        if (p.link && p.source)
            DrawLink(p.source, p.link, p.outputs, p.priority, view, 100, false, offset);
    }
}

void Scene::DrawRubberBand(Point a, Point b) {
    // The corners are normalised so that dragging in any direction gives the same box. Points are
    // in surface coordinates, with no view shift.
    const Box box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    DrawBox(box, kRubberFill, kRubberFrame);
}

void Scene::DrawRubberLink(Point from, Point to) {
    // from and to are already in surface coordinates, hence the zero shift.
    StrokePieces(RubberLink(from, to), {0, 0}, kRubberLink, 255);
}

void Scene::DrawEndPreview(const document::ParserDocRef& parser, const ViewState& view, ItemId id,
                           bool startEnd, Point at, Point labelOffset) {
    const LinkPlace p = PlaceOf(parser ? parser->FindItem(id) : ParserItemRef());
    if (!p.link || !p.source || !p.target) return;
    const NodeProperty s = p.source->GetProperty();
    const LinkProperty l = p.link->GetProperty();
    // When startEnd is true, the link's start follows at and its end stays on the target's input.
    // Otherwise the end follows at and the start stays on the source's output. The preview is
    // drawn faded and not recorded.
    const Point start = startEnd ? at : OutputPoint(s);
    const Point end = startEnd ? InputPoint(p.target->GetProperty()) : at;
    DrawRoute(RouteBetween(start, end, s, l, p.outputs, p.priority, labelOffset), l, id, view, 100,
              false);
}

AreaKind Scene::HitTest(int64_t x, int64_t y, ItemId* item) const {
    // Searches from the newest area to the oldest, so whatever was recorded last wins. On a miss,
    // item is set to 0. item may be null.
    for (auto it = areas_.rbegin(); it != areas_.rend(); ++it)
        if (it->Contains(x, y)) {
            if (item) *item = it->item;
            return AreaKind(it->kind);
        }
    if (item) *item = 0;
    return kAreaNone;
}

}  // namespace gorva::canvas

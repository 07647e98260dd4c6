// The parser canvas's scene: everything one window shows of a parser, drawn by our own engine
// into an off-screen surface, and the hit areas that drawing leaves behind.
//
// A redraw is always complete: background, grid, then every node followed by its output links
// in graph order, then the selection highlights. Each node and link appends its hit areas while
// it is drawn, so `HitTest`, which scans them from the last to the first, finds what is on top
// and can never disagree with the pixels. Fills, images and text go through the drawing context
// (`Graphics`); link lines go straight through the stroke pipeline (`Path` → stroker →
// `PathToOutline` → `EdgemapCell` → `RendererCell` with the overlap blender). Every stage, the
// paints and the fonts are created once per scene and reused; the node icons are decoded once
// per process.
//
// Robustness: a link whose source or target is gone draws nothing; geometry wholly outside the
// surface is skipped before it reaches the rasteriser, so absurd stored coordinates cost
// nothing and never draw outside the surface; a node icon that does not load is a blank 10 × 10
// image.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/canvas/geometry.h"
#include "app/canvas/view_state.h"
#include "project/parser_doc.h"
#include "render/graphics.h"

namespace gorva::canvas {

enum AreaKind : int32_t {
    kAreaNone = 0,
    kAreaNode = 1,       // the node's bounds
    kAreaInput = 2,      // input connector (every node but Start)
    kAreaOutput = 3,     // output connector (every node but End)
    kAreaLink = 4,       // the straight runs of a route, then the label box
    kAreaLinkStart = 5,  // handles of a selected link
    kAreaLinkEnd = 6,
    kAreaLabelWidth = 7,
};

// One hit-testable thing, in view coordinates; a point is inside a rectangle when
// left ≤ x < right and top ≤ y < bottom.
struct ObjectArea {
    document::ItemId item = 0;
    int32_t kind = kAreaNone;
    int32_t count = 0;
    std::array<std::array<int32_t, 4>, kMaxAreaRects> rects{};  // left, top, right, bottom
    bool Contains(int64_t x, int64_t y) const noexcept;
};

// A node icon from the program's resources as a nearest-neighbour texture; a resource that is
// missing or does not decode gives a blank (transparent) 10 × 10 image instead.
korvel::object LoadNodeIcon(const char16_t* name);

// Where a run went, drawn over one parser's graph: after a failure the node where it stopped
// and the links tried there; after a success the nodes and links it passed, with pass counts.
// An overlay only: never part of the document, never saved.
struct RunMarks {
    // kNeverPassed: coverage, a link no sample passed (drawn dashed grey).
    enum LinkMark { kPassed, kNoMatch, kCallFailed, kNeverPassed };
    struct Link {
        document::ItemId id = 0;
        LinkMark mark = kPassed;
        int count = 0;  // passes on the path
    };
    document::ItemId parser = 0;  // the parser's tree item
    std::vector<document::ItemId> nodes;
    std::vector<Link> links;
    bool stopped = false;                     // a failure's marks (else a path's)
    std::vector<document::ItemId> unreached;  // coverage: nodes no sample reached (grey)
};

// The items to highlight, in selection order (identities; no ownership).
using Selection = std::vector<document::ItemId>;

class Scene {
public:
    Scene();

    // Sizes the off-screen surface to the client area (at least 1 × 1).
    bool Resize(int width, int height);
    korvel::surface_object Surface() const { return surface_; }
    int Width() const noexcept { return size_[0]; }
    int Height() const noexcept { return size_[1]; }

    // Draws the whole scene of `parser` as `view` shows it and rebuilds the hit areas.
    void Redraw(const document::ParserDocRef& parser, const ViewState& view,
                const Selection& selection);
    // Overlays, drawn after a redraw and never recorded as areas. The move preview: the
    // selected items of the grabbed item's kind again at opacity 100, moved by (dx, dy)
    // snapped as the move would commit it (nodes by their position, links by their label).
    void DrawMovePreview(const document::ParserDocRef& parser, const ViewState& view,
                         const Selection& selection, document::ItemId grabbed, int64_t dx,
                         int64_t dy);
    // The rubber band between two view points.
    void DrawRubberBand(Point a, Point b);
    // The rubber link from an output end to an input end (view coordinates).
    void DrawRubberLink(Point from, Point to);
    // A link being re-attached, at opacity 100: its start (or end) at `at` instead of its
    // connector, its label moved by `labelOffset` (canvas coordinates).
    void DrawEndPreview(const document::ParserDocRef& parser, const ViewState& view,
                        document::ItemId link, bool startEnd, Point at, Point labelOffset);

    // The run marks drawn over the graph from the next redraw on (empty: none).
    void SetRunMarks(RunMarks marks) { marks_ = std::move(marks); }
    const RunMarks& Marks() const noexcept { return marks_; }

    // While the comment editor edits the `Desc` node `node`, that node's box is the editor's
    // size grown by the padding and shows no text (the editor shows it). 0 ends it.
    void SetCommentEditor(document::ItemId node, Size editor = {});

    // The kind of the topmost area at (x, y) (view coordinates) and its item; kAreaNone and 0
    // when nothing is there.
    AreaKind HitTest(int64_t x, int64_t y, document::ItemId* item) const;
    const std::vector<ObjectArea>& Areas() const noexcept { return areas_; }

    // The union of every node's bounds and every label box (canvas coordinates); an empty box at
    // the origin for an empty graph. A view opens on it.
    Box GraphBox(const document::ParserDocRef& parser);

    // Geometry the interaction needs, in canvas coordinates.
    Box NodeBounds(const document::NodeProperty& node);
    // Where links leave a node (the middle of its right edge) and enter it (of its left edge).
    Point OutputPoint(const document::NodeProperty& node);
    Point InputPoint(const document::NodeProperty& node);
    // A node's bounds or a link's label box; false when the item is gone.
    bool ItemBox(const document::ParserDocRef& parser, document::ItemId id, Box* box);
    // The route of the link `id` as drawn; false when it or one of its ends is gone.
    bool RouteOf(const document::ParserDocRef& parser, document::ItemId id, LinkRoute* route);
    // The route of a link from `source` to `target` with its label moved by (dx, dy); the
    // label text carries the priority when the source has several outputs.
    LinkRoute Route(const document::NodeProperty& source, const document::NodeProperty& target,
                    const document::LinkProperty& link, int outputCount, int priority,
                    int64_t dx = 0, int64_t dy = 0);

private:
    void DrawGrid(const ViewState& view);
    void DrawNode(const document::ParserNodeRef& node, const ViewState& view, int alpha,
                  bool record, Point offset = {});
    void DrawLink(const document::ParserNodeRef& source, const document::ParserLinkRef& link,
                  int outputCount, int priority, const ViewState& view, int alpha, bool record,
                  Point labelOffset = {});
    void DrawRoute(const LinkRoute& route, const document::LinkProperty& link, document::ItemId id,
                   const ViewState& view, int alpha, bool record);
    LinkRoute RouteBetween(Point start, Point end, const document::NodeProperty& source,
                           const document::LinkProperty& link, int outputCount, int priority,
                           Point labelOffset);
    // NodeBounds, with the comment editor's box for the node it edits.
    Box BoundsOf(const document::ParserNodeRef& node, const document::NodeProperty& p);
    void DrawHighlight(const document::ParserDocRef& parser, document::ItemId id,
                       const ViewState& view);
    void DrawBand(const Box& around, korvel::rgba band, korvel::rgba line);
    void DrawHandle(const Box& square, korvel::rgba fill, korvel::rgba frame, document::ItemId id,
                    AreaKind kind);
    void DrawBox(const Box& box, korvel::rgba fill, korvel::rgba frame);
    void FillRect(const Box& box, korvel::rgba colour);
    // The pieces as a dashed band (coverage marks).
    void StrokeDashes(const std::vector<RoutePiece>& pieces, Point shift, korvel::rgba colour);
    void StrokePieces(const std::vector<RoutePiece>& pieces, Point shift, korvel::rgba colour,
                      int alpha, bool wide = false);
    void DrawMarks(const document::ParserDocRef& parser, const ViewState& view);
    Size MeasureText(const std::u16string& text, const korvel::object& font);
    // `text`, or its longest beginning that fits `width` pixels with an ellipsis after it.
    std::u16string Ellipsized(const std::u16string& text, const korvel::object& font,
                              int64_t width);
    void Record(document::ItemId id, AreaKind kind, const std::vector<Box>& rects);
    bool Visible(const Box& viewBox) const noexcept;

    korvel::surface_object surface_;
    int size_[2] = {0, 0};
    korvel::graphics_object g_;
    korvel::object solid_;  // the one solid paint the context fills with, recoloured per use
    korvel::object labelFont_, callFont_, commentFont_;
    // The link stroke pipeline.
    korvel::path_object path_;
    korvel::outline_object outline_;
    korvel::object stroker_, toOutline_, cellmap_, renderer_, linePaint_;
    korvel::object wideStroker_;  // run marks
    RunMarks marks_;
    std::vector<ObjectArea> areas_;
    document::ItemId editedComment_ = 0;
    Size editorSize_;
    // Measured text sizes per font (the three fonts above), at most kMaxMeasured each.
    static constexpr size_t kMaxMeasured = 4096;
    std::unordered_map<const korvel::iobject*, std::unordered_map<std::u16string, Size>> measured_;
};

}  // namespace gorva::canvas

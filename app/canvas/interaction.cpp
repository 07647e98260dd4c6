/*
 * Turns mouse, keyboard and command input on one parser's canvas into selection changes, on-screen
 * previews and undoable document edits. Input events go through Transition, a table keyed by
 * CanvasState: a press hit-tests the scene and posts an event for the area under it, which picks a
 * pressed state; moving 3 px from the press posts kDragged and enters a drag state (move, band,
 * label width, new link, end re-attach). Each drag step redraws the scene, draws a preview over it
 * and presents, and the release commits through the document's undo list and posts a notification.
 * The selection is a list of item identities that can outlive their items, so every use looks
 * items up again, and OnNotify prunes it and redraws when notifications about this parser come
 * back.
 */
#include "app/canvas/interaction.h"

#include <algorithm>
#include <limits>

#include "base/mem_stream.h"
#include "project/link_place.h"
#include "project/notify.h"
#include "project/parser_doc.h"
#include "project/tree_items.h"

namespace gorva::canvas {

using document::ItemId;
using document::LinkProperty;
using document::NodeProperty;
using document::ParserDocRef;
using document::ParserItemRef;
using document::ParserLinkRef;
using document::ParserNodeRef;
using korvel::GraphLinkRef;
using korvel::GraphNodeRef;
using Ev = CanvasEvent;
using St = CanvasState;

namespace {

// The event a button-down posts for the kind of area under it.
CanvasEvent EventOfArea(AreaKind kind) {
    // kAreaNode and kAreaLink both give kItem; every other kind, including no area at all, gives
    // kNothing, which starts an empty press (a click that clears the selection, or a rubber band).
    switch (kind) {
        case kAreaNode:
        case kAreaLink:
            return Ev::kItem;
        case kAreaInput:
            return Ev::kInput;
        case kAreaOutput:
            return Ev::kOutput;
        case kAreaLinkStart:
            return Ev::kStartHandle;
        case kAreaLinkEnd:
            return Ev::kEndHandle;
        case kAreaLabelWidth:
            return Ev::kWidthHandle;
        default:
            return Ev::kNothing;
    }
}

// r holds left, top, right, bottom as int32, widened to 64 bits for the comparison; the strict <
// keeps the boxes half-open, so r = {0, 0, 10, 10} and a box whose left is 10 share only an edge
// and do not overlap.
bool Overlaps(const std::array<int32_t, 4>& r, const Box& b) {
    return std::max<int64_t>(r[0], b.left) < std::min<int64_t>(r[2], b.right) &&
           std::max<int64_t>(r[1], b.top) < std::min<int64_t>(r[3], b.bottom);
}

// Nodes with the start or end command are never deleted by Delete and do not by themselves make a
// selection copyable.
bool Ends(int32_t command) {
    return command == document::kCmdStart || command == document::kCmdEnd;
}

// The item of `parser` with that identity; loops over the selection resolve the parser once
// and use this, since finding the parser walks the project tree.
ParserItemRef FindIn(const ParserDocRef& parser, ItemId id) {
    // Gives an empty reference when the parser is missing or the identity is 0.
    return parser && id ? parser->FindItem(id) : ParserItemRef();
}

// Collects what a paste creates, in the order the paste reports it.
class PasteCollector final : public document::IPasteItems {
public:
    // Null items are skipped, so the collected selection holds only items that exist.
    void Add(ParserItemRef& item) override {
        if (item) items.push_back(item->Identity());
    }
    Selection items;
};

}  // namespace

// The parser is kept as an identity, not a reference, so every use looks it up again in the
// document.
Interaction::Interaction(ItemId parser, IInteractionHost& host, document::DocumentRef doc)
    : parser_(parser), host_(host), doc_(std::move(doc)) {}

// Can be empty once the parser item is gone or is not a parser; callers check before use.
ParserDocRef Interaction::ParserDoc() const { return ParserDocRef(doc_->FindItem(parser_)); }

ParserItemRef Interaction::Find(ItemId id) const { return FindIn(ParserDoc(), id); }

korvel::object Interaction::ParserItem() const { return doc_->FindItem(parser_); }

// The edit methods rely on this rather than redrawing themselves: OnNotify redraws for these kinds
// when the subject is this parser.
void Interaction::Notify(document::NotifyKind kind) { document::Post(*doc_, kind, ParserItem()); }

// Only the first selected identity is reported (0 for an empty selection), with the item itself as
// the subject when it is still found.
void Interaction::NotifySelection() {
    document::SelectionChange param;
    param.parser = parser_;
    param.item = selection_.empty() ? 0 : selection_.front();
    korvel::object subject;
    if (param.item) subject = Find(param.item);
    document::PostSelection(*doc_, subject, param);
}

// The parser is resolved once for the whole pass; identities whose items can no longer be found
// are removed.
void Interaction::DropVanished() {
    const ParserDocRef parser = ParserDoc();
    std::erase_if(selection_, [&](ItemId id) { return !FindIn(parser, id); });
}

// The first call opens the view on the graph's bounding box (an empty box when the parser is
// missing); later calls only resize it, so the scroll position survives window resizes.
void Interaction::Resize(int width, int height) {
    scene_.Resize(width, height);
    if (opened_) {
        view_.Resize(width, height);
        return;
    }
    opened_ = true;
    ParserDocRef parser = ParserDoc();
    view_.Open(parser ? scene_.GraphBox(parser) : Box{}, width, height);
}

// Draws without presenting, so callers can draw a preview on top before Present; the scene is told
// which node has the comment editor open only while editing_ is set.
void Interaction::Redraw() {
    ParserDocRef parser = ParserDoc();
    if (!parser) return;
    scene_.SetCommentEditor(editing_ ? pressed_ : 0, editorSize_);
    scene_.Redraw(parser, view_, selection_);
}

void Interaction::RedrawAndPresent() {
    Redraw();
    host_.Present();
}

void Interaction::OnNotify(const document::Notification& n) {
    const korvel::object& subject = n.Subject();
    // Only the kinds below matter; every other notification is ignored.
    switch (n.Kind()) {
        case document::NotifyKind::kNodesAdded:
        case document::NotifyKind::kItemsMoved:
        case document::NotifyKind::kLinkCreated:
        case document::NotifyKind::kLinkAttached:
        case document::NotifyKind::kLinkWidth:
        case document::NotifyKind::kProperty:
            // Edits count only when their subject is this parser; edits of other items in the
            // document do not redraw this canvas.
            if (document::ItemRef item = subject; item && item->Identity() == parser_) {
                scene_.SetRunMarks({});  // an edited graph is no longer the one that ran
                RedrawAndPresent();
            }
            break;
        // Undo and redo can change or remove the items under a gesture in progress, so the gesture
        // is dropped first; the run marks are cleared whatever the subject.
        case document::NotifyKind::kUndo:
        case document::NotifyKind::kRedo:
            AbandonGesture();
            scene_.SetRunMarks({});
            [[fallthrough]];
        case document::NotifyKind::kItemsDeleted:
            if (document::ItemRef item = subject; item && item->Identity() == parser_)
                scene_.SetRunMarks({});
            // Runs for every undo, redo and delete notification, whatever its subject, since any
            // of them can remove selected items.
            DropVanished();
            RedrawAndPresent();
            break;
        default:
            break;
    }
}

// The comment state does not count as busy, so commands stay available while the comment editor is
// open.
bool Interaction::Busy() const noexcept {
    return CurrentState() != St::kIdle && CurrentState() != St::kComment;
}

// Does nothing when idle or editing a comment; clearing widthUndo_ drops the width drag's undo
// list without its final entry.
void Interaction::AbandonGesture() {
    if (!Busy()) return;
    host_.StopTimer();
    host_.ReleaseMouse();
    host_.SetCursor(CanvasCursor::kArrow);
    widthUndo_ = nullptr;
    ResetState();
}

// ---- selection

bool Interaction::Selected(ItemId id) const {
    // A linear search over the selection.
    return std::find(selection_.begin(), selection_.end(), id) != selection_.end();
}

// Posts no selection change when the item is already the only one selected.
void Interaction::SelectOnly(ItemId id) {
    if (selection_.size() == 1 && selection_.front() == id) return;
    selection_.assign(1, id);
    NotifySelection();
}

// Posts a change only when the item became the first, since NotifySelection reports only the first
// item.
void Interaction::Add(ItemId id) {
    if (Selected(id)) return;
    selection_.push_back(id);
    if (selection_.size() == 1) NotifySelection();
}

// Posts no selection change either way; callers redraw.
void Interaction::Toggle(ItemId id) {
    if (auto it = std::find(selection_.begin(), selection_.end(), id); it != selection_.end())
        selection_.erase(it);
    else
        selection_.push_back(id);
}

// An already empty selection posts nothing.
void Interaction::Clear() {
    if (selection_.empty()) return;
    selection_.clear();
    NotifySelection();
}

// ---- the transition table

CanvasState Interaction::Transition(CanvasState state, CanvasEvent event, const CanvasInput& in) {
    // Returns the next state. In the idle state Press, Hover and DoubleClick hit-test and post a
    // follow-up event; those follow-up events (handles, item, connectors, nothing, comment) are
    // what choose the next state.
    switch (state) {
        case St::kIdle:
            switch (event) {
                case Ev::kPress:
                    Press(in);
                    return St::kIdle;
                case Ev::kMove:
                    Hover(in);
                    return St::kIdle;
                case Ev::kDoubleClick:
                    DoubleClick(in);
                    return St::kIdle;
                // Handle presses show their cursor at once, before any drag starts.
                case Ev::kStartHandle:
                    host_.SetCursor(CanvasCursor::kLinkEnd);
                    return St::kStartPressed;
                case Ev::kEndHandle:
                    host_.SetCursor(CanvasCursor::kLinkEnd);
                    return St::kEndPressed;
                case Ev::kWidthHandle:
                    host_.SetCursor(CanvasCursor::kLabelWidth);
                    return St::kWidthPressed;
                case Ev::kItem:
                    return St::kItemPressed;
                case Ev::kInput:
                    // A new link starts on the press itself, with no drag threshold.
                    BeginLink(true, in);
                    return St::kLinkFromInput;
                case Ev::kOutput:
                    BeginLink(false, in);
                    return St::kLinkFromOutput;
                case Ev::kNothing:
                    return St::kEmptyPressed;
                case Ev::kBeginComment:
                    // Enters the comment state only when the double-clicked node is still found.
                    return BeginComment() ? St::kComment : St::kIdle;
                default:  // every other event leaves the state as it is
                    break;
            }
            return state;

        // All five pressed states wait for the threshold in Pressed.
        case St::kWidthPressed:
        case St::kItemPressed:
        case St::kEmptyPressed:
        case St::kStartPressed:
        case St::kEndPressed:
            return Pressed(state, event, in);

        // In each drag state a Tick only asks the view to auto-scroll, and only if it scrolled
        // does it repeat the step at the current mouse position, since no move event arrives while
        // the mouse stands still.
        case St::kWidthDrag:
            switch (event) {
                case Ev::kMove:
                    WidthStep(in.point);
                    return state;
                case Ev::kTick:
                    if (AutoScroll()) WidthStep(host_.MousePosition());
                    return state;
                case Ev::kRelease:
                    FinishWidthDrag(in.point, true);
                    return St::kIdle;
                // A cancel still applies the width at the mouse's current position with the drag's
                // undo list, so the width reached is kept; the mouse is not released here.
                case Ev::kCancel:
                    FinishWidthDrag(host_.MousePosition(), false);
                    return St::kIdle;
                default:  // every other event leaves the state as it is
                    break;
            }
            return state;

        case St::kMoving:
            switch (event) {
                case Ev::kMove:
                    MoveStep(in.point);
                    return state;
                case Ev::kTick:
                    if (AutoScroll()) MoveStep(host_.MousePosition());
                    return state;
                case Ev::kRelease:
                    FinishMove(in);
                    return St::kIdle;
                // Nothing was written during the move, so a cancel only stops the timer and
                // redraws without the preview.
                case Ev::kCancel:
                    host_.StopTimer();
                    RedrawAndPresent();
                    return St::kIdle;
                default:  // every other event leaves the state as it is
                    break;
            }
            return state;

        case St::kBand:
            switch (event) {
                case Ev::kMove:
                    BandStep(in.point);
                    return state;
                case Ev::kTick:
                    if (AutoScroll()) BandStep(host_.MousePosition());
                    return state;
                // The selection was already updated at each step, so a release keeps it; the
                // release frees the mouse and then shares the cancel path.
                case Ev::kRelease:
                    host_.ReleaseMouse();
                    [[fallthrough]];
                case Ev::kCancel:
                    host_.StopTimer();
                    RedrawAndPresent();
                    return St::kIdle;
                default:  // every other event leaves the state as it is
                    break;
            }
            return state;

        case St::kLinkFromInput:
        case St::kLinkFromOutput: {
            const bool fromInput = state == St::kLinkFromInput;
            switch (event) {
                case Ev::kMove:
                    // Moves check the connector under the mouse to snap the loose end and set the
                    // cursor; ticks pass false and leave the cursor as the last move set it.
                    LinkStep(fromInput, in.point, true);
                    return state;
                case Ev::kTick:
                    if (AutoScroll()) LinkStep(fromInput, host_.MousePosition(), false);
                    return state;
                case Ev::kRelease:
                    FinishLink(fromInput, in);
                    return St::kIdle;
                case Ev::kCancel:
                    host_.StopTimer();
                    host_.SetCursor(CanvasCursor::kArrow);
                    RedrawAndPresent();  // takes the rubber link away
                    return St::kIdle;
                default:  // every other event leaves the state as it is
                    break;
            }
            return state;
        }

        case St::kStartDrag:
        case St::kEndDrag: {
            const bool startEnd = state == St::kStartDrag;
            switch (event) {
                case Ev::kMove:
                    EndDragStep(startEnd, in.point);
                    return state;
                case Ev::kTick:
                    if (AutoScroll()) EndDragStep(startEnd, host_.MousePosition());
                    return state;
                // Re-attaches only over a fitting connector; anywhere else the link stays as it
                // was.
                case Ev::kRelease:
                    FinishEndDrag(startEnd, in);
                    return St::kIdle;
                case Ev::kCancel:
                    host_.SetCursor(CanvasCursor::kArrow);
                    host_.StopTimer();
                    RedrawAndPresent();
                    return St::kIdle;
                default:  // every other event leaves the state as it is
                    break;
            }
            return state;
        }

        // Only the editor's end and size events act; every mouse event is ignored while the
        // comment is edited.
        case St::kComment:
            switch (event) {
                case Ev::kEndComment:
                    EndComment();
                    return St::kIdle;
                case Ev::kCommentSize:
                    ResizeComment(in);
                    return state;
                default:  // every other event leaves the state as it is
                    break;
            }
            return state;
    }
    return state;
}

// Handles the states between a press and the first drag step.
CanvasState Interaction::Pressed(CanvasState state, CanvasEvent event, const CanvasInput& in) {
    if (event == Ev::kMove) {
        // Below the threshold a move only refreshes the handle cursors and checks the distance.
        if (state == St::kWidthPressed) host_.SetCursor(CanvasCursor::kLabelWidth);
        if (state == St::kStartPressed || state == St::kEndPressed)
            host_.SetCursor(CanvasCursor::kLinkEnd);
        Threshold(in);
        return state;
    }
    if (event == Ev::kRelease) {
        // A release without a drag is a click for an item or empty space; for the handles it only
        // redraws.
        if (state == St::kItemPressed)
            ClickItem();
        else if (state == St::kEmptyPressed)
            ClickEmpty();
        else
            RedrawAndPresent();
        return St::kIdle;
    }
    if (event == Ev::kCancel) {
        // The button went up somewhere this window never heard of: forget the press, or the
        // next press would be taken for a release.
        host_.SetCursor(CanvasCursor::kArrow);
        RedrawAndPresent();
        return St::kIdle;
    }
    // Any other event leaves the pressed state as it is.
    if (event != Ev::kDragged) return state;
    switch (state) {
        case St::kWidthPressed:
            BeginWidthDrag(in);
            return St::kWidthDrag;
        case St::kItemPressed:
            BeginMove(in);
            return St::kMoving;
        case St::kEmptyPressed:
            BeginBand(in);
            return St::kBand;
        case St::kStartPressed:
            BeginEndDrag(true, in);
            return St::kStartDrag;
        // Covers kEndPressed, the only pressed state left.
        default:
            BeginEndDrag(false, in);
            return St::kEndDrag;
    }
}

// ---- pressing and hovering

void Interaction::Press(const CanvasInput& in) {
    // The press point is kept in canvas coordinates, so scrolling during the gesture does not
    // shift it; HitTest takes view coordinates and writes the hit item's identity into pressed_.
    shift_ = in.shift;
    pressPoint_ = CanvasPoint(in);
    const AreaKind kind = scene_.HitTest(in.point.x, in.point.y, &pressed_);
    Post(EventOfArea(kind), in);
}

void Interaction::Hover(const CanvasInput& in) {
    // Only sets the cursor; nullptr asks for no identity.
    switch (scene_.HitTest(in.point.x, in.point.y, nullptr)) {
        case kAreaInput:
            return host_.SetCursor(CanvasCursor::kInput);
        case kAreaOutput:
            return host_.SetCursor(CanvasCursor::kOutput);
        case kAreaLinkStart:
        case kAreaLinkEnd:
            return host_.SetCursor(CanvasCursor::kLinkEnd);
        case kAreaLabelWidth:
            return host_.SetCursor(CanvasCursor::kLabelWidth);
        default:
            return host_.SetCursor(CanvasCursor::kArrow);
    }
}

// Compares the squared distance with 9, i.e. 3 px: moving (2, 2) from the press gives 8 and stays
// pressed, (3, 0) gives 9 and starts the drag; being in canvas coordinates, an auto-scroll since
// the press counts too.
void Interaction::Threshold(const CanvasInput& in) {
    const Point at = CanvasPoint(in);
    const int64_t dx = at.x - pressPoint_.x, dy = at.y - pressPoint_.y;
    if (dx * dx + dy * dy >= 9) Post(Ev::kDragged, in);
}

// ---- clicks and moves

void Interaction::ClickItem() {
    // Shift toggles the item in or out; a plain click makes it the only selected item.
    if (shift_)
        Toggle(pressed_);
    else
        SelectOnly(pressed_);
    RedrawAndPresent();
}

void Interaction::ClickEmpty() {
    // Shift clicks on empty space keep the selection.
    if (!shift_) Clear();
    RedrawAndPresent();
}

// Shift adds the grabbed item (never removes it); a plain press on an unselected item replaces the
// selection, and one on a selected item keeps it so the whole group moves. The first preview is
// drawn at once.
void Interaction::BeginMove(const CanvasInput& in) {
    host_.CaptureMouse();
    host_.StartTimer();
    if (shift_)
        Add(pressed_);
    else if (!Selected(pressed_))
        SelectOnly(pressed_);
    MoveStep(in.point);
}

// The preview gets the raw, unsnapped delta from the press; the document is not touched until the
// release.
void Interaction::MoveStep(Point view) {
    Redraw();
    const Point at = view_.ToCanvas(view);
    if (ParserDocRef parser = ParserDoc())
        scene_.DrawMovePreview(parser, view_, selection_, pressed_, at.x - pressPoint_.x,
                               at.y - pressPoint_.y);
    host_.Present();
}

// When nothing moved (zero delta, empty selection, grabbed item gone) only a redraw is needed.
void Interaction::FinishMove(const CanvasInput& in) {
    host_.ReleaseMouse();
    host_.StopTimer();
    const Point at = CanvasPoint(in);
    if (CommitMove(pressed_, at.x - pressPoint_.x, at.y - pressPoint_.y))
        Notify(document::NotifyKind::kItemsMoved);
    else
        RedrawAndPresent();
}

// Moves one kind of item only: when the grabbed item is a node only selected nodes move, when it
// is a link only the label offsets of selected links move.
bool Interaction::CommitMove(ItemId grabbed, int64_t dx, int64_t dy) {
    if ((dx == 0 && dy == 0) || selection_.empty()) return false;
    const ParserItemRef item = Find(grabbed);
    // The grabbed item's grid decides the snapped delta: its own position for a node, its
    // label anchor for a link.
    int64_t baseX = 0, baseY = 0;
    // Picks the kind from the grabbed item; selected items of the other kind are left where they
    // are.
    const bool nodes = bool(ParserNodeRef(item));
    if (ParserNodeRef node = item) {
        const NodeProperty n = node->GetProperty();
        baseX = n.x, baseY = n.y;
    } else if (ParserLinkRef link = item) {
        // A link's grid position is its label anchor on the canvas, its source node's position
        // plus its stored offset; without a source the move is refused.
        ParserNodeRef source = GraphLinkRef(item)->GetInput();
        if (!source) return false;
        const NodeProperty s = source->GetProperty();
        const LinkProperty l = link->GetProperty();
        baseX = int64_t(s.x) + l.x, baseY = int64_t(s.y) + l.y;
    } else {
        return false;
    }
    // Snaps the grabbed item's new position and moves every item by the same amount: a node at x =
    // 12 dragged by 9 gives Snap(21) = 20, so every selected node moves by 8 and the others keep
    // their offsets from the grid.
    const int64_t sdx = Snap(baseX + dx) - baseX, sdy = Snap(baseY + dy) - baseY;
    // Every change of the move goes into the list BeginUndo returned.
    korvel::IUndoList* undo = doc_->BeginUndo();
    const ParserDocRef parser = ParserDoc();
    for (ItemId id : selection_) {
        const ParserItemRef each = FindIn(parser, id);
        if (ParserNodeRef node = each; node && nodes) {
            NodeProperty n = node->GetProperty();
            // Clamped to the int32 range the stored records use.
            n.x = Saturate(n.x + sdx), n.y = Saturate(n.y + sdy);
            node->SetProperty(n, undo);
        } else if (ParserLinkRef link = each; link && !nodes) {
            LinkProperty l = link->GetProperty();
            l.x = Saturate(l.x + sdx), l.y = Saturate(l.y + sdy);
            link->SetProperty(l, undo);
        }
    }
    return true;
}

// Refused while a gesture runs; the last selected item acts as the grabbed one, so its grid
// decides the snapping.
void Interaction::KeyMove(int dx, int dy, bool repeating) {
    if (selection_.empty() || Busy()) return;
    // 5 px per key, 25 px while the key repeats; a node at x = 12 moved right by 5 lands on
    // Snap(17) = 15, a move of 3.
    const int step = repeating ? 5 * kGridUnit : kGridUnit;
    if (!CommitMove(selection_.back(), int64_t(dx) * step, int64_t(dy) * step)) return;
    // Keep the moved selection in sight on the side it moves to.
    ParserDocRef parser = ParserDoc();
    bool any = false;
    Box around;
    for (ItemId id : selection_) {
        Box b;
        if (!scene_.ItemBox(parser, id, &b)) continue;
        around = any ? Union(around, b) : b;
        any = true;
    }
    // Scrolls towards the side the selection moved to, horizontal directions taking precedence;
    // items without a box are left out of the union.
    if (any)
        view_.Reveal(around, dx < 0   ? Side::kLeft
                             : dx > 0 ? Side::kRight
                             : dy < 0 ? Side::kTop
                                      : Side::kBottom);
    Notify(document::NotifyKind::kItemsMoved);
}

// ---- rubber band

void Interaction::BeginBand(const CanvasInput& in) {
    // With shift the current selection size is remembered, so each step can replace only what the
    // band added after it.
    host_.CaptureMouse();
    host_.StartTimer();
    if (shift_)
        bandMark_ = selection_.size();
    else
        Clear();
    Redraw();
    scene_.DrawRubberBand(view_.ToView(pressPoint_), in.point);
    host_.Present();
}

// The band is in view coordinates, its fixed corner recomputed from the canvas press point each
// step so it stays on the same canvas spot while auto-scrolling.
void Interaction::BandStep(Point view) {
    const Point from = view_.ToView(pressPoint_);
    const Box band{std::min(from.x, view.x), std::min(from.y, view.y), std::max(from.x, view.x),
                   std::max(from.y, view.y)};
    auto touches = [&](const ObjectArea& a) {
        for (int i = 0; i < a.count; ++i)
            if (Overlaps(a.rects[size_t(i)], band)) return true;
        return false;
    };
    // The areas of the previous redraw decide (the redraw below replaces them).
    const std::vector<ObjectArea>& areas = scene_.Areas();
    // Shift keeps the earlier selection and adds any non-connector area's item not selected yet;
    // without shift only node and link areas are taken.
    if (shift_) {
        selection_.resize(std::min(bandMark_, selection_.size()));
        for (const ObjectArea& a : areas)
            if (a.kind != kAreaInput && a.kind != kAreaOutput && !Selected(a.item) && touches(a))
                selection_.push_back(a.item);
    } else {
        selection_.clear();
        for (const ObjectArea& a : areas)
            if ((a.kind == kAreaNode || a.kind == kAreaLink) && touches(a))
                selection_.push_back(a.item);
    }
    // An empty result posts nothing here; a plain band's clearing was posted when the band began.
    if (!selection_.empty()) NotifySelection();
    Redraw();
    scene_.DrawRubberBand(from, view);
    host_.Present();
}

// ---- new links

ParserNodeRef Interaction::ConnectorAt(Point view, bool output) {
    // Gives the node only when the area under the point is the kind asked for (an output when
    // output is true, else an input); an end node's output and a start node's input never count.
    ItemId id = 0;
    const AreaKind kind = scene_.HitTest(view.x, view.y, &id);
    if (kind != (output ? kAreaOutput : kAreaInput)) return {};
    ParserNodeRef node = Find(id);
    if (!node) return {};
    const int32_t command = node->GetProperty().command;
    if (command == (output ? document::kCmdEnd : document::kCmdStart)) return {};
    return node;
}

void Interaction::BeginLink(bool fromInput, const CanvasInput& in) {
    host_.StartTimer();
    host_.CaptureMouse();
    host_.SetCursor(fromInput ? CanvasCursor::kInput : CanvasCursor::kOutput);
    LinkStep(fromInput, in.point, false);
}

// Without checkConnector the loose end follows the mouse unsnapped.
void Interaction::LinkStep(bool fromInput, Point view, bool checkConnector) {
    // From an input the rubber link runs from the mouse (an output end) to the pressed input;
    // from an output, from the pressed output to the mouse.
    Point loose = view;
    if (checkConnector) {
        CanvasCursor cursor = fromInput ? CanvasCursor::kInput : CanvasCursor::kOutput;
        if (ParserNodeRef over = ConnectorAt(view, fromInput)) {
            const NodeProperty n = over->GetProperty();
            // Snaps the loose end to the connector point of the node under the mouse, converted to
            // view coordinates.
            loose = view_.ToView(fromInput ? scene_.OutputPoint(n) : scene_.InputPoint(n));
            cursor = fromInput ? CanvasCursor::kInputToOutput : CanvasCursor::kOutputToInput;
        }
        host_.SetCursor(cursor);
    }
    Redraw();
    // When the pressed node is gone, only the plain redraw is presented.
    if (ParserNodeRef pressed = Find(pressed_)) {
        const NodeProperty n = pressed->GetProperty();
        const Point fixed = view_.ToView(fromInput ? scene_.InputPoint(n) : scene_.OutputPoint(n));
        if (fromInput)
            scene_.DrawRubberLink(loose, fixed);
        else
            scene_.DrawRubberLink(fixed, loose);
    }
    host_.Present();
}

// A release away from a fitting connector, or after the pressed node vanished, only redraws to
// take the rubber link away.
void Interaction::FinishLink(bool fromInput, const CanvasInput& in) {
    host_.StopTimer();
    host_.ReleaseMouse();
    ParserNodeRef other = ConnectorAt(in.point, fromInput);
    ParserNodeRef pressed = Find(pressed_);
    if (!other || !pressed) {
        RedrawAndPresent();
        return;
    }
    // The link always runs from the output side's node to the input side's node, whichever end was
    // pressed.
    if (fromInput)
        Connect(other, pressed);
    else
        Connect(pressed, other);
}

// Appends the link after the source's existing outputs and the target's existing inputs, so its
// priority is the last.
void Interaction::Connect(ParserNodeRef& source, ParserNodeRef& target) {
    GraphNodeRef from = source, to = target;
    if (!from || !to) return;
    korvel::IUndoList* undo = doc_->BeginUndo();
    const int outputIndex = from->GetOutputCount(), inputIndex = to->GetInputCount();
    ParserLinkRef link = from->NewLink(outputIndex, to, inputIndex, undo);
    if (link) {
        // The label starts 5 px right of the source, on the grid, one label row lower for
        // every output the source already has, so labels of one source never cover each
        // other. A link to its own node leaves upwards and loops back, over the node.
        const NodeProperty s = source->GetProperty();
        LinkProperty l = link->GetProperty();
        const int64_t right = int64_t(s.x) + scene_.NodeBounds(s).Width();
        const int64_t step = int64_t(kLabelRowStep) * outputIndex;
        // A node at x = 100 and 60 px wide has its right edge at 160; Snap(165) = 165 gives l.x =
        // 65. At y = 52, Snap(52) = 50 gives l.y = -2 plus 20 per earlier output.
        l.x = Saturate(Snap(right + 5) - s.x);
        l.y = Saturate(Snap(s.y) - s.y + step);
        // For a self link l.x grows by 20 and l.y is placed 40 px above the snapped row, and
        // further up per earlier output.
        if (from.same(to)) {
            l.x = Saturate(l.x + 20);
            l.y = Saturate(Snap(s.y) - s.y - 40 - step);
        }
        link->SetProperty(l, undo);
    }
    // Posted even when NewLink gave no link.
    Notify(document::NotifyKind::kLinkCreated);
}

// ---- re-attaching a link's ends

void Interaction::BeginEndDrag(bool startEnd, const CanvasInput& in) {
    // For the start end, the movement since the press is passed as the label shift, since a link's
    // label offset is stored relative to its source; for the other end no shift is passed.
    host_.SetCursor(CanvasCursor::kLinkEnd);
    host_.CaptureMouse();
    host_.StartTimer();
    const Point at = CanvasPoint(in);
    Redraw();
    if (ParserDocRef parser = ParserDoc()) {
        const Point label = startEnd ? Point{at.x - pressPoint_.x, at.y - pressPoint_.y} : Point{};
        scene_.DrawEndPreview(parser, view_, pressed_, startEnd, at, label);
    }
    host_.Present();
}

// ConnectorAt is asked for outputs when the start end is dragged and for inputs otherwise, and the
// end snaps to that connector's point in canvas coordinates.
void Interaction::EndDragStep(bool startEnd, Point view) {
    Point at = view_.ToCanvas(view);
    CanvasCursor cursor = CanvasCursor::kLinkEnd;
    if (ParserNodeRef over = ConnectorAt(view, startEnd)) {
        const NodeProperty n = over->GetProperty();
        at = startEnd ? scene_.OutputPoint(n) : scene_.InputPoint(n);
        cursor = CanvasCursor::kLinkEndOver;
    }
    host_.SetCursor(cursor);
    Redraw();
    if (ParserDocRef parser = ParserDoc()) {
        const Point label = startEnd ? Point{at.x - pressPoint_.x, at.y - pressPoint_.y} : Point{};
        scene_.DrawEndPreview(parser, view_, pressed_, startEnd, at, label);
    }
    host_.Present();
}

// The start end is re-attached as the node's next output, the other end as its next input; a
// release elsewhere only redraws.
void Interaction::FinishEndDrag(bool startEnd, const CanvasInput& in) {
    host_.SetCursor(CanvasCursor::kArrow);
    host_.ReleaseMouse();
    host_.StopTimer();
    ParserNodeRef over = ConnectorAt(in.point, startEnd);
    GraphLinkRef link = Find(pressed_);
    GraphNodeRef node = over;
    if (!link || !node) {
        RedrawAndPresent();
        return;
    }
    korvel::IUndoList* undo = doc_->BeginUndo();
    if (startEnd)
        link->SetInput(node, node->GetOutputCount(), undo);
    else
        link->SetOutput(node, node->GetInputCount(), undo);
    Notify(document::NotifyKind::kLinkAttached);
}

// ---- label widths

void Interaction::BeginWidthDrag(const CanvasInput& in) {
    // Starts from the width the route actually uses, so a stored width of 0 (text width) starts
    // from the displayed text width; a link without a route starts from 0.
    LinkRoute route;
    widthAtStart_ = scene_.RouteOf(ParserDoc(), pressed_, &route) ? route.label.width : 0;
    widthChange_ = CanvasPoint(in).x - pressPoint_.x;
    // One undo entry for the whole drag: the first and the last width go into it, the steps
    // between change the link without recording.
    widthUndo_ = doc_->BeginUndo();
    // The first width goes into the drag's undo list; the steps pass nullptr.
    if (ApplyWidth(widthUndo_)) Notify(document::NotifyKind::kLinkWidth);
    host_.SetCursor(CanvasCursor::kLabelWidth);
    host_.CaptureMouse();
    host_.StartTimer();
    RedrawAndPresent();
}

// Steps change the links without recording an undo entry.
void Interaction::WidthStep(Point view) {
    host_.SetCursor(CanvasCursor::kLabelWidth);
    widthChange_ = view_.ToCanvas(view).x - pressPoint_.x;
    if (ApplyWidth(nullptr))
        Notify(document::NotifyKind::kLinkWidth);
    else
        RedrawAndPresent();
}

// The last width goes into the same undo list; when that list was already dropped by
// AbandonGesture, only a redraw is done.
void Interaction::FinishWidthDrag(Point view, bool release) {
    host_.SetCursor(CanvasCursor::kArrow);
    if (release) host_.ReleaseMouse();
    host_.StopTimer();
    widthChange_ = view_.ToCanvas(view).x - pressPoint_.x;
    korvel::IUndoList* undo = widthUndo_;
    widthUndo_ = nullptr;
    if (undo && ApplyWidth(undo))
        Notify(document::NotifyKind::kLinkWidth);
    else
        RedrawAndPresent();
}

// Sets the same width on every selected link, not only the pressed one; false when the pressed
// link, its source or the selection is missing.
bool Interaction::ApplyWidth(korvel::IUndoList* undo) {
    ParserLinkRef pressed = Find(pressed_);
    if (!pressed || selection_.empty()) return false;
    ParserNodeRef source = GraphLinkRef(pressed)->GetInput();
    if (!source) return false;
    const NodeProperty s = source->GetProperty();
    const LinkProperty l = pressed->GetProperty();
    // Negative totals clamp to 0, which again means text width.
    int64_t w = std::max<int64_t>(0, widthAtStart_ + widthChange_);
    if (w >= 1) {
        // The label's right end goes on the grid.
        const int64_t anchor = int64_t(s.x) + l.x;
        // The label's right end is snapped: anchor 105, start width 60 and a change of 7 give
        // Snap(172) = 170, so w = 65; a width of 1 gives Snap(106) = 105 and so 0.
        w = std::max<int64_t>(0, Snap(anchor + w) - anchor);
    }
    const ParserDocRef parser = ParserDoc();
    for (ItemId id : selection_)
        if (ParserLinkRef link = FindIn(parser, id)) {
            LinkProperty each = link->GetProperty();
            each.width = Saturate(w);
            link->SetProperty(each, undo);
        }
    return true;
}

// ---- comments

void Interaction::DoubleClick(const CanvasInput& in) {
    // Only a comment (Desc) node opens the editor; its identity becomes pressed_ so the comment
    // state knows the node.
    ItemId id = 0;
    if (scene_.HitTest(in.point.x, in.point.y, &id) != kAreaNode) return;
    ParserNodeRef node = Find(id);
    if (!node || node->GetProperty().command != document::kCmdDesc) return;
    pressed_ = id;
    Post(Ev::kBeginComment);
}

// The editor starts at the minimum content size until the host reports the text's size through
// ResizeComment.
bool Interaction::BeginComment() {
    ParserNodeRef node = Find(pressed_);
    if (!node) return false;
    editing_ = true;
    editorSize_ = {kCommentMinContent, kCommentMinContent};
    host_.OpenCommentEditor(node->GetProperty().descText);
    return true;
}

// Sizes below the minimum content are raised to it; the editor is placed kCommentPadding right of
// the node's left edge, vertically centred on its y, in view coordinates.
void Interaction::ResizeComment(const CanvasInput& in) {
    editorSize_ = {std::max<int64_t>(kCommentMinContent, in.size.width),
                   std::max<int64_t>(kCommentMinContent, in.size.height)};
    if (ParserNodeRef node = Find(pressed_)) {
        const NodeProperty n = node->GetProperty();
        const Point at =
            view_.ToView({int64_t(n.x) + kCommentPadding, int64_t(n.y) - editorSize_.height / 2});
        host_.PlaceCommentEditor({at.x, at.y, at.x + editorSize_.width, at.y + editorSize_.height});
    }
    RedrawAndPresent();
}

// The editor is closed first in any case; its text is stored as a new undo entry even when
// unchanged, and a node that vanished meanwhile only causes a redraw.
void Interaction::EndComment() {
    const std::u16string text = host_.CloseCommentEditor();
    editing_ = false;
    ParserNodeRef node = Find(pressed_);
    if (!node) {
        RedrawAndPresent();
        return;
    }
    NodeProperty n = node->GetProperty();
    n.descText = text;
    node->SetProperty(n, doc_->BeginUndo());
    Notify(document::NotifyKind::kProperty);
}

// Ignored outside the comment state.
void Interaction::EndCommentEdit() {
    if (CurrentState() == St::kComment) Post(Ev::kEndComment);
}

// ---- scrolling

bool Interaction::AutoScroll() { return view_.AutoScroll(host_.MousePosition()); }

// ---- commands

void Interaction::AddNode(int32_t command, bool atContextPoint) {
    // Refused while a gesture runs or without a graph.
    ParserDocRef parser = ParserDoc();
    korvel::GraphRef graph = parser;
    if (!graph || Busy()) return;
    const Point o = view_.Origin();
    // The context point is a view offset added to the origin; otherwise the node lands at the
    // centre of the client area.
    const Point at = atContextPoint
                         ? Point{o.x + contextPoint_.x, o.y + contextPoint_.y}
                         : Point{o.x + view_.ClientWidth() / 2, o.y + view_.ClientHeight() / 2};
    korvel::IUndoList* undo = doc_->BeginUndo();
    ParserNodeRef node = graph->NewNode(undo);
    if (node) {
        NodeProperty n = node->GetProperty();
        n.x = Saturate(at.x);
        n.y = Saturate(at.y);
        n.command = command;
        node->SetProperty(n, undo);
        // The new node is selected, as a paste is, so its properties can be typed at once.
        selection_.assign(1, node->Identity());
    }
    // Posted even when no node was made; the selection change only follows a new node.
    Notify(document::NotifyKind::kNodesAdded);
    if (node) NotifySelection();
}

// True when the selection holds a link or any node other than start and end.
bool Interaction::CanDelete() const {
    const ParserDocRef parser = ParserDoc();
    for (ItemId id : selection_) {
        const ParserItemRef item = FindIn(parser, id);
        if (ParserLinkRef(item)) return true;
        if (ParserNodeRef node = item; node && !Ends(node->GetProperty().command)) return true;
    }
    return false;
}

// Start and end nodes are skipped; identities whose items went with a removed node are no longer
// found and are skipped too.
void Interaction::Delete() {
    if (!CanDelete() || Busy()) return;
    korvel::IUndoList* undo = doc_->BeginUndo();
    const ParserDocRef parser = ParserDoc();
    for (ItemId id : Selection(selection_)) {
        const ParserItemRef item = FindIn(parser, id);  // a removed node took its links along
        if (ParserNodeRef node = item) {
            if (!Ends(node->GetProperty().command)) GraphNodeRef(item)->Remove(undo);
        } else if (GraphLinkRef link = item) {
            link->Disconnect(undo);
        }
    }
    Notify(document::NotifyKind::kItemsDeleted);
}

// Only a node other than start and end makes the selection copyable; links alone do not.
bool Interaction::CanCopy() const {
    const ParserDocRef parser = ParserDoc();
    for (ItemId id : selection_)
        if (ParserNodeRef node = FindIn(parser, id); node && !Ends(node->GetProperty().command))
            return true;
    return false;
}

// Saves every selected item that is found, links and end nodes included; any failure shows one
// error, while an empty record leaves the clipboard untouched and still counts as done.
bool Interaction::Copy() {
    ParserDocRef parser = ParserDoc();
    bool done = parser && CanCopy();
    if (done) {
        std::vector<ParserItemRef> items;
        for (ItemId id : selection_)
            if (ParserItemRef item = FindIn(parser, id)) items.push_back(item);
        korvel::MemStreamWrite record;
        done = parser->Save(&record, int(items.size()), items.data());
        if (done && record.size() > 0)
            done = host_.WriteClipboard(
                std::vector<uint8_t>(record.data(), record.data() + record.size()));
    }
    if (!done) host_.ShowError(CanvasError::kClipboardSaveFailed);
    return done;
}

// Deletes only after the copy succeeded.
void Interaction::Cut() {
    if (!Busy() && Copy()) Delete();
}

// Loads the clipboard into a fresh, separate parser document; the stream starts on an empty block
// and gets the data only once it was read.
bool Interaction::Paste() {
    ParserDocRef parser = ParserDoc();
    if (!parser || Busy()) return false;
    std::vector<uint8_t> record;
    ParserDocRef pasted = ParserDocRef::create<document::ParserDoc>();
    korvel::MemStreamRead stream(record.data(), 0);
    bool loaded = host_.ClipboardHasParser() && host_.ReadClipboard(record);
    if (loaded) {
        stream.SetBlock(record.data(), int64_t(record.size()));
        loaded = pasted->Load(&stream);
    }
    if (!loaded) {
        host_.ShowError(CanvasError::kClipboardLoadFailed);
        return false;
    }
    // The pasted graph lands centred in the visible area.
    const Box box = scene_.GraphBox(pasted);
    const Box v = view_.Viewport();
    // Shifts the pasted nodes so the graph's centre meets the viewport's: viewport 0..400 and
    // graph 50..150 give dx = 200 - 100 = 100. The pasted document is scratch, so no undo is
    // recorded, and labels follow since their offsets are relative to their sources.
    const int64_t dx = (v.left + v.right) / 2 - (box.left + box.right) / 2;
    const int64_t dy = (v.top + v.bottom) / 2 - (box.top + box.bottom) / 2;
    if (korvel::GraphRef graph = pasted; graph && (dx != 0 || dy != 0))
        for (int i = 0; i < graph->GetNodeCount(); ++i)
            if (ParserNodeRef node = graph->GetNode(i)) {
                NodeProperty n = node->GetProperty();
                n.x = Saturate(n.x + dx), n.y = Saturate(n.y + dy);
                node->SetProperty(n, nullptr);
            }
    PasteCollector collector;
    // The paste itself is recorded for undo, and what it created becomes the selection.
    parser->Paste(pasted, false, &collector, doc_->BeginUndo());
    selection_ = std::move(collector.items);
    Notify(document::NotifyKind::kNodesAdded);
    NotifySelection();
    return true;
}

namespace {

// The selected link's place among its source's outputs, when exactly one link is selected.
document::LinkPlace PlaceOfOnly(const ParserDocRef& parser, const Selection& selection) {
    if (selection.size() != 1) return {};
    return document::PlaceOfLink(GraphLinkRef(FindIn(parser, selection.front())));
}

}  // namespace

// Does nothing when the item's box lies wholly inside the viewport; otherwise scrolls to centre
// the item.
void Interaction::RevealItem(ItemId id) {
    Box b;
    if (!scene_.ItemBox(ParserDoc(), id, &b)) return;
    const Box v = view_.Viewport();
    if (b.left >= v.left && b.right <= v.right && b.top >= v.top && b.bottom <= v.bottom) return;
    view_.ScrollBy((b.left + b.right) / 2 - (v.left + v.right) / 2,
                   (b.top + b.bottom) / 2 - (v.top + v.bottom) / 2);
    RedrawAndPresent();
}

// A right press on an unselected node or link selects only it; on a selected item the whole
// selection stays for the menu.
void Interaction::SelectForMenu(Point view) {
    if (Busy()) return;
    ItemId id = 0;
    const AreaKind kind = scene_.HitTest(view.x, view.y, &id);
    if ((kind != kAreaNode && kind != kAreaLink) || Selected(id)) return;
    SelectOnly(id);
    RedrawAndPresent();
}

// The new index must stay within 0 and the source's output count minus 1; PlaceOfOnly applies only
// when exactly one link is selected.
bool Interaction::CanMovePriority(int delta) const {
    const document::LinkPlace place = PlaceOfOnly(ParserDoc(), selection_);
    return place.index >= 0 && place.index + delta >= 0 && place.index + delta < place.count;
}

// A link's priority is its index among its source's outputs, so moving it re-attaches it and posts
// kLinkAttached.
void Interaction::MovePriority(int delta) {
    if (!CanMovePriority(delta) || Busy()) return;
    const GraphLinkRef link = Find(selection_.front());
    const int to = document::PlaceOfLink(link).index + delta;
    if (document::MoveLinkTo(link, to, doc_->BeginUndo()))
        Notify(document::NotifyKind::kLinkAttached);
}

// Adds every node and each of its outputs; Add posts a selection change only for the first item
// added.
void Interaction::SelectAll() {
    korvel::GraphRef graph = ParserDoc();
    for (int i = 0; graph && i < graph->GetNodeCount(); ++i) {
        GraphNodeRef node = graph->GetNode(i);
        if (ParserNodeRef n = node) Add(n->Identity());
        for (int k = 0; k < node->GetOutputCount(); ++k)
            if (ParserLinkRef link = node->GetOutput(k)) Add(link->Identity());
    }
    RedrawAndPresent();
}

}  // namespace gorva::canvas

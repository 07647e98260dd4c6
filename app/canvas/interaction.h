// Editing a parser on its canvas: the state machine that turns presses, moves, releases, timer
// ticks and the comment editor's reports into selections, moves, new links, re-attached ends,
// label widths, comment texts and the commands of the editor (add, delete, copy, paste, select
// all, keyboard moves).
//
// The window feeds it events (`Post`) and lends it a few services through
// `IInteractionHost`; everything else — the scene, the view, the selection and every change of
// the document — happens here, without Qt, so that tests can drive it with plain events.
//
// Every gesture that changes the document is one undo entry: it takes a fresh list from the
// document's `BeginUndo`, records all of its changes there and then announces them with the
// document's `Notify`; the window redraws on that announcement. Invariants: the mouse is
// captured and the auto-scroll timer runs only in the drag states (IsDrag), and
// every way out of them stops the timer; the selection names only items that existed when it
// was last pruned (the window prunes it on deletions, undo and redo).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/canvas/scene.h"
#include "app/canvas/view_state.h"
#include "base/state_trans.h"
#include "project/document.h"

namespace gorva::canvas {

// What an event carries: mouse events the point in view coordinates, a press whether Shift was
// held, the comment editor's size request the size it wants.
struct CanvasInput {
    Point point;
    bool shift = false;
    Size size;
};

// What the window reports, and what a gesture's own steps post.
enum class CanvasEvent {
    kStartHandle,  // button-down on the areas of these kinds …
    kEndHandle,
    kWidthHandle,
    kItem,
    kInput,
    kOutput,
    kNothing,
    kDragged,  // moved at least 3 px from the press with the button down
    kPress,    // the raw left button-down
    kMove,
    kRelease,
    kCancel,  // the window lost the mouse
    kTick,    // auto-scroll timer
    kDoubleClick,
    kBeginComment,
    kEndComment,
    kCommentChanged,
    kCommentSize,
};

// The gestures. Each "pressed" state waits for the mouse to move 3 px (kDragged) before its
// drag begins; a release before that is a click.
//
//   state                    event                  → state (what happens)
//   kIdle                    kPress                 → kIdle (hit test; posts the area's event)
//                            kMove                  → kIdle (hover cursor)
//                            kDoubleClick           → kIdle (comment node: kBeginComment)
//                            kStartHandle/kEndHandle→ kStartPressed/kEndPressed
//                            kWidthHandle           → kWidthPressed
//                            kItem                  → kItemPressed
//                            kInput / kOutput       → kLinkFromInput / kLinkFromOutput
//                            kNothing               → kEmptyPressed
//                            kBeginComment          → kComment
//   k…Pressed                kMove                  → same (posts kDragged past 3 px)
//                            kDragged               → kWidthDrag, kMoving, kBand, kStartDrag,
//                                                     kEndDrag
//                            kRelease               → kIdle (click: select)
//                            kCancel                → kIdle
//   drags (IsDrag)           kMove / kTick          → same (preview; ticks auto-scroll)
//                            kRelease               → kIdle (commit: one undo entry)
//                            kCancel                → kIdle (nothing committed)
//   kComment                 kCommentSize           → kComment (editor placed)
//                            kEndComment            → kIdle (text committed)
enum class CanvasState {
    kIdle,
    kWidthPressed,
    kWidthDrag,
    kItemPressed,
    kMoving,
    kEmptyPressed,
    kBand,
    kLinkFromInput,
    kLinkFromOutput,
    kStartPressed,
    kStartDrag,
    kEndPressed,
    kEndDrag,
    kComment,
};

// The states in which the mouse is captured and the auto-scroll timer runs.
constexpr bool IsDrag(CanvasState s) noexcept {
    switch (s) {
        case CanvasState::kWidthDrag:
        case CanvasState::kMoving:
        case CanvasState::kBand:
        case CanvasState::kLinkFromInput:
        case CanvasState::kLinkFromOutput:
        case CanvasState::kStartDrag:
        case CanvasState::kEndDrag:
            return true;
        default:
            return false;
    }
}

// What can go wrong in a canvas command and is shown to the user.
enum class CanvasError { kClipboardSaveFailed, kClipboardLoadFailed };

// The cursors of the canvas.
enum class CanvasCursor {
    kArrow,
    kOutput,         // over an output, dragging from an output
    kInput,          // over an input, dragging from an input
    kInputToOutput,  // a link from an input over a valid output
    kOutputToInput,  // a link from an output over a valid input
    kLinkEnd,        // over and dragging a link end
    kLinkEndOver,    // a dragged link end over a valid connector
    kLabelWidth,     // over and dragging a label-width handle
};

// What the state machine needs from its window.
class IInteractionHost {
public:
    virtual void CaptureMouse() = 0;
    virtual void ReleaseMouse() = 0;
    virtual void StartTimer() = 0;  // auto-scroll ticks (kTick) every 100 ms
    virtual void StopTimer() = 0;
    virtual void SetCursor(CanvasCursor cursor) = 0;
    // Where the mouse is now, in view coordinates (auto-scroll ticks carry no point).
    virtual Point MousePosition() = 0;
    // The scene's surface (and maybe the view's scroll position) changed: show it.
    virtual void Present() = 0;
    // The comment editor: `OpenCommentEditor` puts the text in, shows it with the focus and
    // tells the main window that an in-place editor is open; the editor then reports the size
    // it wants (kCommentSize). `CloseCommentEditor` tells the main window, hides the editor
    // and answers its whole text.
    virtual void OpenCommentEditor(const std::u16string& text) = 0;
    virtual void PlaceCommentEditor(const Box& view) = 0;
    virtual std::u16string CloseCommentEditor() = 0;
    // The clipboard's parser record.
    virtual bool ClipboardHasParser() = 0;
    virtual bool WriteClipboard(const std::vector<uint8_t>& record) = 0;
    virtual bool ReadClipboard(std::vector<uint8_t>& record) = 0;
    // An error box with the product's caption.
    virtual void ShowError(CanvasError error) = 0;

protected:
    ~IInteractionHost() = default;
};

class Interaction : public korvel::QueuedStateMachine<CanvasState, CanvasEvent, CanvasInput> {
public:
    // Edits the parser whose tree item has the identity `parser` in `doc`.
    Interaction(document::ItemId parser, IInteractionHost& host, document::DocumentRef doc);

    document::ItemId Parser() const noexcept { return parser_; }
    // The parser's document, or empty when the item is gone or not a parser.
    document::ParserDocRef ParserDoc() const;
    Scene& GetScene() noexcept { return scene_; }
    ViewState& View() noexcept { return view_; }
    const Selection& GetSelection() const noexcept { return selection_; }
    void SetSelection(Selection selection) { selection_ = std::move(selection); }
    // Drops selected items that no longer exist.
    void DropVanished();
    // Sizes the scene to a new client size; opens the view on the graph the first time.
    void Resize(int width, int height);

    // The whole scene as it stands (with the comment editor's box), and shown.
    void Redraw();
    void RedrawAndPresent();

    // Follows the document: redraws after a change of this parser, drops vanished items from
    // the selection after deletions, undo and redo, and abandons a gesture the history moved
    // under.
    void OnNotify(const document::Notification& n);

    // A press or drag is in progress: editing commands wait for its end.
    bool Busy() const noexcept;
    // Ends a press or drag without committing it (the history moved under it: undo, redo).
    void AbandonGesture();
    // Ends an open comment edit (a scroll or a lost focus), committing its text.
    void EndCommentEdit();
    bool EditingComment() const noexcept { return editing_; }

    // ---- commands (their enabled states first)
    // Adds a node with `command` at the centre of the visible area, or, with `atContextPoint`,
    // where the context menu was opened.
    void AddNode(int32_t command, bool atContextPoint);
    void SetContextPoint(Point view) noexcept { contextPoint_ = view; }
    bool CanDelete() const;
    void Delete();
    bool CanCopy() const;
    // False when the copy failed (the error box has been shown).
    bool Copy();
    void Cut();
    bool CanPaste() const { return host_.ClipboardHasParser(); }
    bool Paste();
    void SelectAll();
    // The priority of the one selected link (its place among its source's outputs, which are
    // tried in order): `delta` -1 raises it (tried earlier), +1 lowers it. One undo entry.
    bool CanMovePriority(int delta) const;
    // Scrolls a node or link that is not wholly in view to the middle of the view.
    void RevealItem(document::ItemId id);
    // Before a context menu at `view`: a node or link there that is not selected becomes the
    // selection.
    void SelectForMenu(Point view);
    void MovePriority(int delta);
    // Arrow keys: one grid unit, five when the key repeats.
    void KeyMove(int dx, int dy, bool repeating);

protected:
    CanvasState Transition(CanvasState state, CanvasEvent event, const CanvasInput& in) override;

private:
    document::ParserItemRef Find(document::ItemId id) const;
    korvel::object ParserItem() const;
    void Notify(document::NotifyKind kind);
    void NotifySelection();
    Point CanvasPoint(const CanvasInput& in) const noexcept { return view_.ToCanvas(in.point); }

    // Selection operations.
    bool Selected(document::ItemId id) const;
    void SelectOnly(document::ItemId id);
    void Add(document::ItemId id);
    void Toggle(document::ItemId id);
    void Clear();

    // The gestures.
    void Press(const CanvasInput& in);
    void Hover(const CanvasInput& in);
    void Threshold(const CanvasInput& in);
    CanvasState Pressed(CanvasState state, CanvasEvent event, const CanvasInput& in);
    void ClickItem();
    void BeginMove(const CanvasInput& in);
    void MoveStep(Point view);
    void FinishMove(const CanvasInput& in);
    // Commits a move of the selected items of the grabbed item's kind by the raw delta, snapped
    // by the grabbed item; false when nothing was committed.
    bool CommitMove(document::ItemId grabbed, int64_t dx, int64_t dy);
    void ClickEmpty();
    void BeginBand(const CanvasInput& in);
    void BandStep(Point view);
    void BeginLink(bool fromInput, const CanvasInput& in);
    void LinkStep(bool fromInput, Point view, bool checkConnector);
    void FinishLink(bool fromInput, const CanvasInput& in);
    // The node under the view point when it is a connector links may use from there (an output
    // of a node that may have outputs, or an input of one that may have inputs).
    document::ParserNodeRef ConnectorAt(Point view, bool output);
    void Connect(document::ParserNodeRef& source, document::ParserNodeRef& target);
    void BeginEndDrag(bool startEnd, const CanvasInput& in);
    void EndDragStep(bool startEnd, Point view);
    void FinishEndDrag(bool startEnd, const CanvasInput& in);
    void BeginWidthDrag(const CanvasInput& in);
    void WidthStep(Point view);
    void FinishWidthDrag(Point view, bool release);
    bool ApplyWidth(korvel::IUndoList* undo);
    void DoubleClick(const CanvasInput& in);
    bool BeginComment();
    void ResizeComment(const CanvasInput& in);
    void EndComment();
    // One auto-scroll tick; false when the view did not move.
    bool AutoScroll();

    document::ItemId parser_;
    IInteractionHost& host_;
    document::DocumentRef doc_;
    Scene scene_;
    ViewState view_;
    Selection selection_;
    bool opened_ = false;

    // The gesture in progress.
    document::ItemId pressed_ = 0;
    Point pressPoint_;  // canvas coordinates
    bool shift_ = false;
    size_t bandMark_ = 0;
    int64_t widthAtStart_ = 0, widthChange_ = 0;
    korvel::IUndoList* widthUndo_ = nullptr;
    Point contextPoint_;
    bool editing_ = false;  // the comment editor edits the node `pressed_`
    Size editorSize_;
};

}  // namespace gorva::canvas

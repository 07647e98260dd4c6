// Editing a parser on its canvas: the state machine that turns presses, moves, releases, timer
// ticks and the comment editor's reports into selections, moves, new links, re-attached ends,
// label widths, comment texts and the commands of the editor (add, delete, copy, paste, select
// all, keyboard moves).
//
// The window feeds it numbered events (`Post`) and lends it a few services through
// `IInteractionHost`; everything else — the scene, the view, the selection and every change of
// the document — happens here, without Qt, so that tests can drive it with plain events.
//
// Every gesture that changes the document is one undo entry: it takes a fresh list from the
// document's `BeginUndo`, records all of its changes there and then announces them with the
// document's `Notify`; the window redraws on that announcement. Invariants: the mouse is
// captured and the auto-scroll timer runs only in the drag states (2, 4, 6, 7, 8, 10, 12), and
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

// Mouse events carry the view point in a and b; a press carries kShiftDown in c when Shift is
// held; the comment editor's size request carries the width and height in c and d.
struct TransParam {
    int32_t a = 0, b = 0, c = 0, d = 0;
};
inline constexpr int32_t kShiftDown = 1;

// The string ids of the clipboard's error boxes.
inline constexpr int kClipboardSaveFailed = 142;
inline constexpr int kClipboardLoadFailed = 145;

enum CanvasEvent : int {
    kEvStartHandle = 0,  // button-down on the areas of these kinds …
    kEvEndHandle = 1,
    kEvWidthHandle = 2,
    kEvItem = 3,
    kEvInput = 4,
    kEvOutput = 5,
    kEvNothing = 6,
    kEvDragged = 7,  // moved at least 3 px from the press with the button down
    kEvPress = 8,    // the raw left button-down
    kEvMove = 9,
    kEvRelease = 10,
    kEvCancel = 13,  // the window lost the mouse
    kEvTick = 14,    // auto-scroll timer
    kEvDoubleClick = 15,
    kEvBeginComment = 16,
    kEvEndComment = 17,
    kEvCommentChanged = 18,
    kEvCommentSize = 19,
};

enum CanvasState : int {
    kStIdle = 0,
    kStWidthPressed = 1,
    kStWidthDrag = 2,
    kStItemPressed = 3,
    kStMoving = 4,
    kStEmptyPressed = 5,
    kStBand = 6,
    kStLinkFromInput = 7,
    kStLinkFromOutput = 8,
    kStStartPressed = 9,
    kStStartDrag = 10,
    kStEndPressed = 11,
    kStEndDrag = 12,
    kStComment = 13,
};

// The cursors of the canvas, numbered as their images.
enum class CanvasCursor : int {
    kArrow = 0,
    kOutput = 322,         // over an output, dragging from an output
    kInput = 323,          // over an input, dragging from an input
    kInputToOutput = 324,  // a link from an input over a valid output
    kOutputToInput = 325,  // a link from an output over a valid input
    kLinkEnd = 328,        // over and dragging a link end
    kLinkEndOver = 329,    // a dragged link end over a valid connector
    kLabelWidth = 330,     // over and dragging a label-width handle
};

// What the state machine needs from its window.
class IInteractionHost {
public:
    virtual void CaptureMouse() = 0;
    virtual void ReleaseMouse() = 0;
    virtual void StartTimer() = 0;  // auto-scroll ticks (kEvTick) every 100 ms
    virtual void StopTimer() = 0;
    virtual void SetCursor(CanvasCursor cursor) = 0;
    // Where the mouse is now, in view coordinates (auto-scroll ticks carry no point).
    virtual Point MousePosition() = 0;
    // The scene's surface (and maybe the view's scroll position) changed: show it.
    virtual void Present() = 0;
    // The comment editor: `OpenCommentEditor` puts the text in, shows it with the focus and
    // tells the main window that an in-place editor is open; the editor then reports the size
    // it wants (kEvCommentSize). `CloseCommentEditor` tells the main window, hides the editor
    // and answers its whole text.
    virtual void OpenCommentEditor(const std::u16string& text) = 0;
    virtual void PlaceCommentEditor(const Box& view) = 0;
    virtual std::u16string CloseCommentEditor() = 0;
    // The clipboard's parser record.
    virtual bool ClipboardHasParser() = 0;
    virtual bool WriteClipboard(const std::vector<uint8_t>& record) = 0;
    virtual bool ReadClipboard(std::vector<uint8_t>& record) = 0;
    // An error box with the product's caption and the string `stringId`.
    virtual void ShowError(int stringId) = 0;

protected:
    ~IInteractionHost() = default;
};

class Interaction : public korvel::StaticStateTrans<TransParam> {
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
    void OnNotify(int kind, const korvel::object& subject);

    // A press or drag is in progress (states 1 to 12): editing commands wait for its end.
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
    // Arrow keys: one grid unit, five when the key repeats.
    void KeyMove(int dx, int dy, bool repeating);

protected:
    int Transition(int state, int event, const TransParam& param) override;

private:
    document::ParserItemRef Find(document::ItemId id) const;
    korvel::object ParserItem() const;
    void Notify(int kind);
    void NotifySelection();
    Point ViewPoint(const TransParam& p) const noexcept { return {p.a, p.b}; }
    Point CanvasPoint(const TransParam& p) const noexcept { return view_.ToCanvas(ViewPoint(p)); }

    // Selection operations.
    bool Selected(document::ItemId id) const;
    void SelectOnly(document::ItemId id);
    void Add(document::ItemId id);
    void Toggle(document::ItemId id);
    void Clear();

    // The gestures.
    void Press(const TransParam& p);
    void Hover(const TransParam& p);
    void Threshold(const TransParam& p);
    int Pressed(int state, int event, const TransParam& p);
    void ClickItem();
    void BeginMove(const TransParam& p);
    void MoveStep(Point view);
    void FinishMove(const TransParam& p);
    // Commits a move of the selected items of the grabbed item's kind by the raw delta, snapped
    // by the grabbed item; false when nothing was committed.
    bool CommitMove(document::ItemId grabbed, int64_t dx, int64_t dy);
    void ClickEmpty();
    void BeginBand(const TransParam& p);
    void BandStep(Point view);
    void BeginLink(bool fromInput, const TransParam& p);
    void LinkStep(bool fromInput, Point view, bool checkConnector);
    void FinishLink(bool fromInput, const TransParam& p);
    // The node under the view point when it is a connector links may use from there (an output
    // of a node that may have outputs, or an input of one that may have inputs).
    document::ParserNodeRef ConnectorAt(Point view, bool output);
    void Connect(document::ParserNodeRef& source, document::ParserNodeRef& target);
    void BeginEndDrag(bool startEnd, const TransParam& p);
    void EndDragStep(bool startEnd, Point view);
    void FinishEndDrag(bool startEnd, const TransParam& p);
    void BeginWidthDrag(const TransParam& p);
    void WidthStep(Point view);
    void FinishWidthDrag(Point view, bool release);
    bool ApplyWidth(korvel::IUndoList* undo);
    void DoubleClick(const TransParam& p);
    bool BeginComment();
    void ResizeComment(const TransParam& p);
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

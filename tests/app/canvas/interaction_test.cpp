// Editing on the canvas through the state machine alone: plain numbered events in, document
// changes, selections and window requests out.
#include "app/canvas/interaction.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "project/notify.h"
#include "tests/project/project_fixture.h"

namespace gorva::canvas {
namespace {

using namespace document;
using gorva_test::AddNode;
using gorva_test::NodeOf;

// Records what the state machine asks of its window; the comment editor reports a size as soon
// as it opens, the way the real one does.
class FakeHost final : public IInteractionHost {
public:
    void CaptureMouse() override { captured = true; }
    void ReleaseMouse() override { captured = false; }
    void StartTimer() override { timer = true; }
    void StopTimer() override { timer = false; }
    void SetCursor(CanvasCursor c) override { cursor = c; }
    Point MousePosition() override { return mouse; }
    void Present() override { ++presents; }
    void OpenCommentEditor(const std::u16string& text) override {
        editorOpen = true;
        editorText = text;
        owner->Post(CanvasEvent::kCommentSize, {.point = {}, .shift = false, .size = {60, 14}});
    }
    void PlaceCommentEditor(const Box& view) override { editorBox = view; }
    std::u16string CloseCommentEditor() override {
        editorOpen = false;
        return editorText;
    }
    bool ClipboardHasParser() override { return hasClipboard; }
    bool WriteClipboard(const std::vector<uint8_t>& record) override {
        if (clipboardBroken) return false;
        clipboard = record;
        hasClipboard = true;
        return true;
    }
    bool ReadClipboard(std::vector<uint8_t>& record) override {
        record = clipboard;
        return hasClipboard;
    }
    void ShowError(CanvasError e) override { errors.push_back(e); }

    Interaction* owner = nullptr;
    bool captured = false, timer = false;
    CanvasCursor cursor = CanvasCursor::kArrow;
    Point mouse;
    int presents = 0;
    bool editorOpen = false;
    std::u16string editorText;
    Box editorBox;
    std::vector<uint8_t> clipboard;
    bool hasClipboard = false, clipboardBroken = false;
    std::vector<CanvasError> errors;
};

// A project with one parser (Start at (20, 100), End at (300, 100)) on an 800 × 600 canvas that
// follows the document as its window would, with gestures given in canvas coordinates.
struct Canvas : ICallback {
    DocumentRef doc = DocumentRef::create<Document>();
    ParserDocRef parser = gorva_test::NewParser(doc->GetRoot(), u"P");
    FakeHost host;
    Interaction it{ItemRef(parser)->Identity(), host, doc};
    ScopedListener listener{this, doc};
    std::vector<NotifyKind> kinds;  // notifications seen
    std::vector<ItemId> reported;   // the first items of selection changes

    Canvas() { host.owner = &it; }
    void Open() {
        it.Resize(800, 600);
        it.RedrawAndPresent();
    }
    void OnNotify(const Notification& n) override {
        kinds.push_back(n.Kind());
        if (auto* sel = n.Selection()) reported.push_back(sel->item);
        it.OnNotify(n);
    }

    CanvasInput At(Point canvas, bool shift = false) const {
        return {.point = const_cast<Interaction&>(it).View().ToView(canvas),
                .shift = shift,
                .size = {}};
    }
    void Press(Point p, bool shift = false) { it.Post(CanvasEvent::kPress, At(p, shift)); }
    void Move(Point p) {
        host.mouse = it.View().ToView(p);
        it.Post(CanvasEvent::kMove, At(p));
    }
    void Release(Point p) { it.Post(CanvasEvent::kRelease, At(p)); }
    void Click(Point p, bool shift = false) {
        Press(p, shift);
        Release(p);
    }
    // Press, three moves on the way, release.
    void Drag(Point from, Point to, bool shift = false) {
        Press(from, shift);
        for (int i = 1; i <= 3; ++i)
            Move({from.x + (to.x - from.x) * i / 3, from.y + (to.y - from.y) * i / 3});
        Release(to);
    }

    std::vector<uint8_t> Bytes() { return gorva_test::ProjectBytes(*doc); }
    int UndoDepth() {
        int n = 0;
        while (doc->Undo()) ++n;
        for (int i = 0; i < n; ++i) doc->Redo();
        return n;
    }
};

ItemId Id(const ParserItemRef& item) { return item->Identity(); }
Point Body(const ParserNodeRef& n) { return {n->GetProperty().x + 40, n->GetProperty().y}; }
// Connector points clear of the link end handles (which stand on the node's edges).
Point Output(const ParserNodeRef& n) { return {n->GetProperty().x + 72, n->GetProperty().y}; }
Point Input(const ParserNodeRef& n) { return {n->GetProperty().x + 8, n->GetProperty().y}; }
ParserLinkRef OutputOf(const ParserNodeRef& n, int k) {
    return korvel::GraphNodeRef(n)->GetOutput(k);
}
int OutputCount(const ParserNodeRef& n) { return korvel::GraphNodeRef(n)->GetOutputCount(); }

TEST(CanvasInteraction, ClicksSelectToggleAndClear) {
    Canvas c;
    ParserNodeRef a = AddNode(c.parser, kCmdPushTag, 100, 200);
    ParserNodeRef b = AddNode(c.parser, kCmdPopTag, 300, 200);
    c.Open();
    struct Case {
        const char* what;
        ParserNodeRef node;  // empty: the empty canvas at (500, 400)
        bool shift;
        Selection expected;
    } cases[] = {
        {"click selects alone", a, false, {Id(a)}},
        {"shift adds", b, true, {Id(a), Id(b)}},
        {"shift on a selected node removes it", a, true, {Id(b)}},
        {"a plain click selects only it", a, false, {Id(a)}},
        {"shift on empty canvas keeps", {}, true, {Id(a)}},
        {"a click on empty canvas clears", {}, false, {}},
    };
    for (const Case& k : cases) {
        c.Click(k.node ? Body(k.node) : Point{500, 400}, k.shift);
        EXPECT_EQ(c.it.GetSelection(), k.expected) << k.what;
        EXPECT_EQ(c.it.CurrentState(), CanvasState::kIdle) << k.what;
    }
    // Selecting alone reports the item; clearing reports none; toggling reports nothing.
    EXPECT_EQ(c.reported, (std::vector<ItemId>{Id(a), Id(a), 0}));
    EXPECT_FALSE(c.doc->CanUndo());
}

TEST(CanvasInteraction, DraggingMovesSnappedSelectionsOfTheGrabbedKind) {
    Canvas c;
    ParserNodeRef a = AddNode(c.parser, kCmdPushTag, 100, 200);
    ParserNodeRef b = AddNode(c.parser, kCmdPopTag, 300, 200);
    LinkProperty label;
    label.x = 90;  // the label clear of A's body
    ParserLinkRef ab = gorva_test::Connect(a, b, label);
    c.Open();

    // An unselected node moves alone; (7, 2) from x = 100 snaps to 105 and keeps y.
    c.Drag(Body(a), {Body(a).x + 7, Body(a).y + 2});
    EXPECT_EQ(a->GetProperty().x, 105);
    EXPECT_EQ(a->GetProperty().y, 200);
    EXPECT_EQ(b->GetProperty().x, 300);
    EXPECT_EQ(c.it.GetSelection(), Selection{Id(a)});
    EXPECT_FALSE(c.host.captured || c.host.timer);

    // One of several selected nodes moves them all; the selected link's label stays.
    c.it.SetSelection({Id(a), Id(b), Id(ab)});
    c.it.RedrawAndPresent();
    const LinkProperty kept = ab->GetProperty();
    c.Drag(Body(b), {Body(b).x + 50, Body(b).y + 24});
    EXPECT_EQ(a->GetProperty().x, 155);
    EXPECT_EQ(a->GetProperty().y, 225);
    EXPECT_EQ(b->GetProperty().x, 350);
    EXPECT_EQ(ab->GetProperty(), kept);
    EXPECT_EQ(c.it.GetSelection(), (Selection{Id(a), Id(b), Id(ab)}));

    // Each move is one undo step; a drag back to where it started records none.
    const int depth = c.UndoDepth();
    EXPECT_EQ(depth, 2);
    c.Press(Body(a));
    c.Move({Body(a).x + 30, Body(a).y});
    c.Move(Body(a));
    c.Release(Body(a));
    EXPECT_EQ(c.UndoDepth(), depth);
    EXPECT_TRUE(c.doc->Undo());
    EXPECT_EQ(a->GetProperty().x, 105);
}

TEST(CanvasInteraction, RubberBandsSelectWhatTheyTouch) {
    Canvas c;
    ParserNodeRef a = AddNode(c.parser, kCmdPushTag, 100, 300);
    ParserNodeRef b = AddNode(c.parser, kCmdPopTag, 300, 300);
    c.Open();
    // Nothing but canvas under the band: nothing selected, nothing reported.
    c.Drag({40, 230}, {95, 280});
    EXPECT_TRUE(c.it.GetSelection().empty());
    // Touching a node's corner selects it (bodies and links only, in drawing order).
    c.Drag({40, 230}, {102, 285});
    EXPECT_EQ(c.it.GetSelection(), Selection{Id(a)});
    c.Drag({40, 230}, {310, 320});
    EXPECT_EQ(c.it.GetSelection(), (Selection{Id(a), Id(b)}));

    // A Shift band keeps what was selected before it, also while the canvas auto-scrolls.
    c.Click(Body(b));
    const Point origin = c.it.View().Origin();
    c.Press({95, 250}, true);
    c.Move({140, 290});
    c.host.mouse = {-30, 100};  // left of the window
    c.it.Post(CanvasEvent::kTick);
    c.it.Post(CanvasEvent::kTick);
    EXPECT_EQ(c.it.View().Origin().x, origin.x - 40);
    c.Move({140, 290});
    EXPECT_EQ(c.it.GetSelection(), (Selection{Id(b), Id(a)}));
    c.Release({140, 290});
    EXPECT_EQ(c.it.GetSelection(), (Selection{Id(b), Id(a)}));
    EXPECT_FALSE(c.host.captured || c.host.timer);
    EXPECT_FALSE(c.doc->CanUndo());
}

// A selected link moves one place up or down among its source's outputs, one undo entry per
// move; the ends stop it, and so does a selection that is not one link.
TEST(CanvasInteraction, LinkPriorityMovesOnePlaceAndUndoesToTheBytes) {
    Canvas c;
    ParserNodeRef a = AddNode(c.parser, kCmdNone, 100, 200);
    std::vector<ParserLinkRef> links;
    for (int i = 0; i < 3; ++i)
        links.push_back(gorva_test::Connect(a, AddNode(c.parser, kCmdNone, 300, 100 * i)));
    c.Open();
    auto order = [&] {
        std::string out;
        korvel::GraphNodeRef s = a;
        for (int i = 0; i < s->GetOutputCount(); ++i)
            for (int k = 0; k < 3; ++k)
                if (s->GetOutput(i).same(korvel::GraphLinkRef(links[k]))) out += char('0' + k);
        return out;
    };
    const std::vector<uint8_t> before = c.Bytes();
    c.it.SetSelection({Id(links[2])});
    EXPECT_FALSE(c.it.CanMovePriority(1));
    ASSERT_TRUE(c.it.CanMovePriority(-1));
    c.it.MovePriority(-1);
    EXPECT_EQ(order(), "021");
    c.it.MovePriority(-1);
    EXPECT_EQ(order(), "201");
    EXPECT_FALSE(c.it.CanMovePriority(-1));
    c.it.MovePriority(1);
    EXPECT_EQ(order(), "021");
    EXPECT_EQ(c.kinds.back(), NotifyKind::kLinkAttached);
    EXPECT_EQ(c.UndoDepth(), 3);
    while (c.doc->CanUndo()) ASSERT_TRUE(c.doc->Undo());
    EXPECT_EQ(c.Bytes(), before);
    c.it.SetSelection({Id(links[0]), Id(links[1])});
    EXPECT_FALSE(c.it.CanMovePriority(1));
    c.it.SetSelection({Id(a)});
    EXPECT_FALSE(c.it.CanMovePriority(1));
}

TEST(CanvasInteraction, LinksAreDrawnFromEitherConnector) {
    Canvas c;
    ParserNodeRef a = AddNode(c.parser, kCmdPushTag, 102, 203);
    ParserNodeRef b = AddNode(c.parser, kCmdPopTag, 300, 200);
    ParserNodeRef start = NodeOf(c.parser, 0), end = NodeOf(c.parser, 1);
    c.Open();

    // From B's input to A's output: the link runs from A, as A's last output.
    c.Drag(Input(b), Output(a));
    ASSERT_EQ(OutputCount(a), 1);
    EXPECT_TRUE(korvel::GraphLinkRef(OutputOf(a, 0))->GetOutput().same(korvel::GraphNodeRef(b)));
    EXPECT_EQ(c.kinds.back(), NotifyKind::kLinkCreated);

    // Its label sits 5 px right of A, on the grid.
    EXPECT_EQ(OutputOf(a, 0)->GetProperty().x, 185 - 102);
    EXPECT_EQ(OutputOf(a, 0)->GetProperty().y, 205 - 203);

    // From A's output to A's own input: a loop on A. Its label goes 20 px further right and
    // above A (one label row higher per output A already has), so the line leaves upwards
    // and loops back instead of running through A.
    c.Drag(Output(a), Input(a));
    ASSERT_EQ(OutputCount(a), 2);
    ParserLinkRef loop = OutputOf(a, 1);
    EXPECT_TRUE(korvel::GraphLinkRef(loop)->GetOutput().same(korvel::GraphNodeRef(a)));
    EXPECT_EQ(loop->GetProperty().x, 205 - 102);
    EXPECT_EQ(loop->GetProperty().y, 205 - 203 - 40 - 20);
    EXPECT_EQ(c.UndoDepth(), 2);

    // A third output: its label starts two label rows under the first, clear of both.
    c.Drag(Output(a), Input(b));
    ASSERT_EQ(OutputCount(a), 3);
    EXPECT_EQ(OutputOf(a, 2)->GetProperty().x, 185 - 102);
    EXPECT_EQ(OutputOf(a, 2)->GetProperty().y, 205 - 203 + 2 * kLabelRowStep);
    ASSERT_TRUE(c.doc->Undo());
    Post(*c.doc, NotifyKind::kUndo);

    // Released on anything but a usable connector: nothing. Start has no input, End no output.
    const std::vector<uint8_t> before = c.Bytes();
    c.Drag(Output(b), Body(b));
    c.Drag(Output(b), {Input(start).x + 1, Input(start).y});  // Start's body, not an input
    c.Drag(Input(b), {Output(end).x - 1, Output(end).y});
    c.Drag(Output(b), {600, 500});
    EXPECT_EQ(c.Bytes(), before);
    EXPECT_EQ(c.UndoDepth(), 2);
    EXPECT_FALSE(c.host.captured || c.host.timer);
}

TEST(CanvasInteraction, LinkEndsReattachAndKeepTheirLabelOffset) {
    Canvas c;
    ParserNodeRef a = AddNode(c.parser, kCmdPushTag, 100, 200);
    ParserNodeRef b = AddNode(c.parser, kCmdPopTag, 300, 200);
    ParserNodeRef d = AddNode(c.parser, kCmdSetText, 100, 400);
    LinkProperty label;
    label.x = 90;
    label.y = -20;
    ParserLinkRef ab = gorva_test::Connect(a, b, label);
    c.Open();
    c.it.SetSelection({Id(ab)});
    c.it.RedrawAndPresent();

    // The start handle sits on A's output point: drag it onto D's output.
    c.Drag({180, 200}, Output(d));
    korvel::GraphLinkRef link = ab;
    EXPECT_TRUE(link->GetInput().same(korvel::GraphNodeRef(d)));
    EXPECT_EQ(ab->GetProperty(), label);
    EXPECT_EQ(c.kinds.back(), NotifyKind::kLinkAttached);

    // The end handle sits on B's input point: drag it onto D's own input.
    c.it.RedrawAndPresent();
    c.Drag({300, 200}, Input(d));
    EXPECT_TRUE(link->GetOutput().same(korvel::GraphNodeRef(d)));

    // Dropped anywhere else, nothing changes.
    c.it.RedrawAndPresent();
    const std::vector<uint8_t> before = c.Bytes();
    c.Drag({100, 400}, {600, 100});
    EXPECT_EQ(c.Bytes(), before);
    EXPECT_EQ(c.UndoDepth(), 2);
    EXPECT_EQ(c.host.cursor, CanvasCursor::kArrow);
}

TEST(CanvasInteraction, LabelWidthDragsSnapTheLabelEndAndAreOneUndoStep) {
    Canvas c;
    ParserNodeRef a = AddNode(c.parser, kCmdPushTag, 100, 200);
    ParserNodeRef b = AddNode(c.parser, kCmdPopTag, 400, 200);
    LinkProperty label;
    label.x = 88;  // anchor at x = 188
    ParserLinkRef ab = gorva_test::Connect(a, b, label);
    c.Open();
    c.it.SetSelection({Id(ab)});
    c.it.RedrawAndPresent();
    LinkRoute route;
    ASSERT_TRUE(c.it.GetScene().RouteOf(c.parser, Id(ab), &route));
    const Point handle = route.label.end;
    const int64_t w = route.label.width;

    c.Press(handle);
    for (int dx = 4; dx <= 40; dx += 4) c.Move({handle.x + dx, handle.y});
    c.Release({handle.x + 41, handle.y});
    EXPECT_EQ(ab->GetProperty().width, Snap(188 + w + 41) - 188);
    EXPECT_EQ(c.UndoDepth(), 1);
    EXPECT_TRUE(c.doc->Undo());
    EXPECT_EQ(ab->GetProperty().width, 0);
    EXPECT_TRUE(c.doc->Redo());
    EXPECT_EQ(ab->GetProperty().width, Snap(188 + w + 41) - 188);

    // Dragged left of the anchor the width is 0: the text's own width again.
    c.it.RedrawAndPresent();
    ASSERT_TRUE(c.it.GetScene().RouteOf(c.parser, Id(ab), &route));
    c.Drag(route.label.end, {route.label.end.x - 500, route.label.end.y});
    EXPECT_EQ(ab->GetProperty().width, 0);
}

TEST(CanvasInteraction, DeleteKeepsStartAndEnd) {
    Canvas c;
    ParserNodeRef start = NodeOf(c.parser, 0), end = NodeOf(c.parser, 1);
    ParserNodeRef push = AddNode(c.parser, kCmdPushTag, 150, 200);
    gorva_test::Connect(start, push);
    gorva_test::Connect(push, end);
    c.Open();

    c.it.SetSelection({Id(start), Id(end)});
    EXPECT_FALSE(c.it.CanDelete());
    EXPECT_FALSE(c.it.CanCopy());
    c.it.Delete();
    EXPECT_FALSE(c.doc->CanUndo());

    c.it.SetSelection({Id(start), Id(push)});
    ASSERT_TRUE(c.it.CanDelete());
    c.it.Delete();
    EXPECT_EQ(korvel::GraphRef(c.parser)->GetNodeCount(), 2);
    EXPECT_EQ(OutputCount(start), 0);
    EXPECT_EQ(c.it.GetSelection(), Selection{Id(start)});  // pruned on the notification
    EXPECT_EQ(c.UndoDepth(), 1);

    // Links alone can be deleted, not copied.
    c.doc->Undo();
    c.it.SetSelection({Id(OutputOf(start, 0))});
    EXPECT_TRUE(c.it.CanDelete());
    EXPECT_FALSE(c.it.CanCopy());
}

TEST(CanvasInteraction, PastesLandCentredAndSelectWhatTheyBrought) {
    Canvas c;
    ParserNodeRef a = AddNode(c.parser, kCmdPushTag, 100, 200);
    ParserNodeRef b = AddNode(c.parser, kCmdPopTag, 300, 260);
    ParserLinkRef ab = gorva_test::Connect(a, b);
    c.Open();
    c.it.SetSelection({Id(a), Id(b), Id(ab)});
    ASSERT_TRUE(c.it.Copy());
    ASSERT_TRUE(c.host.hasClipboard);
    const Box v = c.it.View().Viewport();
    for (int round = 0; round < 2; ++round) {
        const int nodes = korvel::GraphRef(c.parser)->GetNodeCount();
        ASSERT_TRUE(c.it.Paste());
        EXPECT_EQ(korvel::GraphRef(c.parser)->GetNodeCount(), nodes + 2);
        const Selection& pasted = c.it.GetSelection();
        ASSERT_EQ(pasted.size(), 3u);
        Box box;
        bool any = false;
        for (ItemId id : pasted) {
            Box each;
            ASSERT_TRUE(c.it.GetScene().ItemBox(c.parser, id, &each));
            box = any ? Union(box, each) : each;
            any = true;
        }
        EXPECT_NEAR((box.left + box.right) / 2, (v.left + v.right) / 2, 1);
        EXPECT_NEAR((box.top + box.bottom) / 2, (v.top + v.bottom) / 2, 1);
        EXPECT_EQ(c.reported.back(), pasted.front());
    }
    EXPECT_EQ(c.UndoDepth(), 2);
    EXPECT_TRUE(c.host.errors.empty());
}

TEST(CanvasInteraction, ClipboardFailuresChangeNothingAndSayWhy) {
    Canvas c;
    ParserNodeRef a = AddNode(c.parser, kCmdPushTag, 100, 200);
    c.Open();
    c.it.SetSelection({Id(a)});
    const std::vector<uint8_t> before = c.Bytes();

    c.host.clipboardBroken = true;
    c.it.Cut();  // the copy fails, so nothing is deleted
    EXPECT_EQ(c.host.errors, std::vector<CanvasError>{CanvasError::kClipboardSaveFailed});
    c.host.clipboardBroken = false;

    for (std::vector<uint8_t> damaged : {std::vector<uint8_t>{1, 2, 3}, std::vector<uint8_t>{}}) {
        c.host.clipboard = damaged;
        c.host.hasClipboard = true;
        EXPECT_FALSE(c.it.Paste());
    }
    EXPECT_EQ(c.host.errors, (std::vector<CanvasError>{CanvasError::kClipboardSaveFailed,
                                                       CanvasError::kClipboardLoadFailed,
                                                       CanvasError::kClipboardLoadFailed}));
    EXPECT_EQ(c.Bytes(), before);
    EXPECT_FALSE(c.doc->CanUndo());
}

TEST(CanvasInteraction, ArrowKeysMoveByOneOrFiveGridUnitsAndRevealTheSelection) {
    Canvas c;
    ParserNodeRef a = AddNode(c.parser, kCmdPushTag, 100, 200);
    c.Open();
    c.it.KeyMove(1, 0, false);  // empty selection: ignored
    EXPECT_FALSE(c.doc->CanUndo());
    c.it.SetSelection({Id(a)});
    struct Step {
        int dx, dy;
        bool repeat;
        int32_t x, y;
    } steps[] = {{1, 0, false, 105, 200},
                 {1, 0, true, 130, 200},
                 {0, -1, false, 130, 195},
                 {-1, 0, true, 105, 195},
                 {0, 1, true, 105, 220}};
    for (const Step& s : steps) {
        c.it.KeyMove(s.dx, s.dy, s.repeat);
        EXPECT_EQ(a->GetProperty().x, s.x);
        EXPECT_EQ(a->GetProperty().y, s.y);
    }
    EXPECT_EQ(c.UndoDepth(), 5);
    // Moved past the right edge, the view follows: each crossing puts the node 50 px inside.
    const int64_t left = c.it.View().Origin().x;
    for (int i = 0; i < 40; ++i) {
        c.it.KeyMove(1, 0, true);
        const Box v = c.it.View().Viewport();
        ASSERT_LE(a->GetProperty().x + 80, v.right);
    }
    EXPECT_GT(c.it.View().Origin().x, left + 500);
}

TEST(CanvasInteraction, DoubleClickEditsOnlyComments) {
    Canvas c;
    ParserNodeRef push = AddNode(c.parser, kCmdPushTag, 100, 200);
    ParserNodeRef desc = AddNode(c.parser, kCmdDesc, 100, 350);
    {
        NodeProperty p = desc->GetProperty();
        p.descText = u"note";
        desc->SetProperty(p, nullptr);
    }
    c.Open();
    c.it.Post(CanvasEvent::kDoubleClick, c.At(Body(push)));
    EXPECT_EQ(c.it.CurrentState(), CanvasState::kIdle);
    EXPECT_FALSE(c.host.editorOpen);

    c.it.Post(CanvasEvent::kDoubleClick, c.At({112, 340}));  // the body, clear of its connectors
    ASSERT_EQ(c.it.CurrentState(), CanvasState::kComment);
    EXPECT_TRUE(c.host.editorOpen);
    EXPECT_EQ(c.host.editorText, u"note");
    // The editor asked for 60 × 14 and got at least 20 × 20, 5 px inside the node's left edge
    // and centred on its y; the comment box follows it.
    const Point at = c.it.View().ToView({105, 350 - 10});
    EXPECT_EQ(c.host.editorBox, (Box{at.x, at.y, at.x + 60, at.y + 20}));
    Box box;
    ASSERT_TRUE(c.it.GetScene().ItemBox(c.parser, Id(desc), &box));
    EXPECT_EQ(box, (Box{100, 335, 170, 365}));

    c.host.editorText = u"a longer note";
    c.it.Post(CanvasEvent::kCommentChanged);
    EXPECT_EQ(desc->GetProperty().descText, u"note");  // nothing until the edit ends
    c.it.EndCommentEdit();
    EXPECT_EQ(c.it.CurrentState(), CanvasState::kIdle);
    EXPECT_FALSE(c.host.editorOpen);
    EXPECT_EQ(desc->GetProperty().descText, u"a longer note");
    EXPECT_EQ(c.kinds.back(), NotifyKind::kProperty);
    EXPECT_EQ(c.UndoDepth(), 1);
}

TEST(CanvasInteraction, AddedNodesGoToTheViewCentreOrTheContextPoint) {
    Canvas c;
    c.Open();
    c.it.AddNode(kCmdSetAttr, false);
    c.it.SetContextPoint({13, 17});
    c.it.AddNode(kCmdDesc, true);
    korvel::GraphRef g = c.parser;
    ASSERT_EQ(g->GetNodeCount(), 4);
    const Point o = c.it.View().Origin();
    const NodeProperty centre = NodeOf(c.parser, 2)->GetProperty();
    const NodeProperty context = NodeOf(c.parser, 3)->GetProperty();
    EXPECT_EQ(centre.command, kCmdSetAttr);
    EXPECT_EQ(Point(centre.x, centre.y), (Point{o.x + 400, o.y + 300}));
    EXPECT_EQ(context.command, kCmdDesc);
    EXPECT_EQ(Point(context.x, context.y), (Point{o.x + 13, o.y + 17}));
    EXPECT_EQ(c.UndoDepth(), 2);
    // Each new node is selected alone and announced, so its properties can be typed at once.
    EXPECT_EQ(c.it.GetSelection(), Selection{Id(NodeOf(c.parser, 3))});
    EXPECT_EQ(c.reported, (std::vector<ItemId>{Id(NodeOf(c.parser, 2)), Id(NodeOf(c.parser, 3))}));

    c.it.SelectAll();
    EXPECT_EQ(c.it.GetSelection().size(), 4u);
}

// Every drag state, left through a lost mouse: the timer stops and the state is idle again.
TEST(CanvasInteraction, LosingTheMouseEndsEveryDrag) {
    Canvas c;
    ParserNodeRef a = AddNode(c.parser, kCmdPushTag, 100, 200);
    ParserNodeRef b = AddNode(c.parser, kCmdPopTag, 400, 200);
    LinkProperty label;
    label.x = 90;
    ParserLinkRef ab = gorva_test::Connect(a, b, label);
    c.Open();
    LinkRoute route;
    ASSERT_TRUE(c.it.GetScene().RouteOf(c.parser, Id(ab), &route));
    struct Case {
        Point press;
        CanvasState dragState;
    } cases[] = {
        {Body(a), CanvasState::kMoving},           {{600, 500}, CanvasState::kBand},
        {Input(b), CanvasState::kLinkFromInput},   {Output(a), CanvasState::kLinkFromOutput},
        {{180, 200}, CanvasState::kStartDrag},     {{400, 200}, CanvasState::kEndDrag},
        {route.label.end, CanvasState::kWidthDrag}};
    const std::vector<uint8_t> before = c.Bytes();
    for (const Case& k : cases) {
        c.it.SetSelection({Id(ab)});
        c.it.RedrawAndPresent();
        c.Press(k.press);
        c.Move({k.press.x + 6, k.press.y + 6});
        ASSERT_EQ(c.it.CurrentState(), k.dragState);
        EXPECT_TRUE(IsDrag(k.dragState));
        EXPECT_TRUE(c.host.captured && c.host.timer);
        c.host.captured = false;  // the window lost it
        c.it.Post(CanvasEvent::kCancel);
        EXPECT_EQ(c.it.CurrentState(), CanvasState::kIdle) << int(k.dragState);
        EXPECT_FALSE(c.host.timer) << int(k.dragState);
    }
    // Only the label-width drag had committed its start; undoing it restores the bytes.
    EXPECT_EQ(c.UndoDepth(), 1);
    c.doc->Undo();
    EXPECT_EQ(c.Bytes(), before);
}

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// Random gestures never crash, never leave the mouse captured or the timer running after a
// gesture, never keep a vanished item selected, and all of them undo back to the first bytes.
// GORVA_GESTURE_STEPS and GORVA_GESTURE_SEED run it longer or with another seed.
TEST(CanvasInteraction, RandomGesturesKeepTheInvariantsAndUndoToTheStart) {
    const int steps = EnvInt("GORVA_GESTURE_STEPS", 3000);
    const unsigned seed = unsigned(EnvInt("GORVA_GESTURE_SEED", 20261213));
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };

    Canvas c;
    for (int i = 0; i < 6; ++i) AddNode(c.parser, 2 + i, 60 + 130 * (i % 3), 160 + 110 * (i / 3));
    gorva_test::Connect(NodeOf(c.parser, 0), NodeOf(c.parser, 2));
    gorva_test::Connect(NodeOf(c.parser, 2), NodeOf(c.parser, 3));
    c.Open();
    const std::vector<uint8_t> first = c.Bytes();

    // Points near things are more interesting than uniform ones: aim at nodes, connectors and
    // handles of what was drawn last, sometimes anywhere, sometimes outside the window.
    auto somewhere = [&]() -> Point {
        const auto& areas = c.it.GetScene().Areas();
        Point v{pick(900) - 50, pick(700) - 50};
        if (!areas.empty() && pick(3) != 0) {
            const ObjectArea& a = areas[size_t(pick(int(areas.size())))];
            const auto& r = a.rects[size_t(pick(std::max(1, a.count)))];
            v = {r[0] + pick(std::max(1, r[2] - r[0])), r[1] + pick(std::max(1, r[3] - r[1]))};
        }
        return c.it.View().ToCanvas(v);
    };
    auto check = [&](int step) {
        ParserDocRef p = c.parser;
        for (ItemId id : c.it.GetSelection())
            ASSERT_TRUE(p->FindItem(id)) << "step " << step << " seed " << seed;
    };

    for (int step = 0; step < steps; ++step) {
        switch (pick(12)) {
            case 0:
            case 1:
            case 2:
            case 3: {  // a press, some moves, maybe ticks, maybe an undo under it, a release
                c.Press(somewhere(), pick(3) == 0);
                for (int m = pick(5); m > 0; --m) {
                    if (pick(4) == 0) {
                        c.host.mouse = {pick(1000) - 100, pick(800) - 100};
                        c.it.Post(CanvasEvent::kTick);
                    } else {
                        c.Move(somewhere());
                    }
                }
                if (pick(20) == 0 && c.doc->Undo()) Post(*c.doc, NotifyKind::kUndo);
                if (pick(10) == 0) {
                    c.host.captured = false;
                    c.it.Post(CanvasEvent::kCancel);
                } else {
                    c.Release(somewhere());
                }
                ASSERT_EQ(c.it.CurrentState(), CanvasState::kIdle)
                    << "step " << step << " seed " << seed;
                ASSERT_FALSE(c.host.captured || c.host.timer) << "step " << step;
                break;
            }
            case 4:
                c.it.KeyMove(pick(3) - 1, pick(3) - 1, pick(2) == 0);
                break;
            case 5:
                c.it.AddNode(2 + pick(10), pick(2) == 0);
                break;
            case 6:
                if (c.it.CanDelete()) c.it.Delete();
                break;
            case 7:
                if (c.it.CanCopy()) pick(2) ? (void)c.it.Copy() : c.it.Cut();
                break;
            case 8:
                if (c.it.CanPaste() && korvel::GraphRef(c.parser)->GetNodeCount() < 40)
                    c.it.Paste();
                break;
            case 9:
                c.it.SelectAll();
                break;
            case 10:
                c.it.Post(CanvasEvent::kDoubleClick, c.At(somewhere()));
                if (c.it.CurrentState() == CanvasState::kComment) {
                    c.host.editorText = u"step " + std::u16string(1, char16_t(u'a' + pick(26)));
                    c.it.EndCommentEdit();
                }
                break;
            case 11:
                if (pick(2) ? c.doc->Undo() : c.doc->Redo()) Post(*c.doc, NotifyKind::kUndo);
                break;
        }
        check(step);
        ASSERT_EQ(c.it.CurrentState(), CanvasState::kIdle);
    }
    EXPECT_TRUE(c.host.errors.empty());
    while (c.doc->Undo()) {
    }
    EXPECT_EQ(c.Bytes(), first) << "seed " << seed;
}

}  // namespace
}  // namespace gorva::canvas

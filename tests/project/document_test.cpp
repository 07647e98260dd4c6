/*
 * Tests of Document covering the unique start parser and its undo, the modified flag tied to the
 * history position of the last save, item lookup by identity, and listener notification. Listeners
 * are registered either as weak CallbackRefs holding CallbackListeners pointed at ICallback
 * targets, or through ScopedListener objects. Post, PostOutput, PostSelection and PostXml deliver
 * one Notification to each live registration in order. The notification tests pin down
 * re-entrancy: during a walk a listener may add a registration, which the same walk still reaches,
 * or end one, which it then skips without skipping any other.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/mem_stream.h"
#include "project/notify.h"
#include "project_fixture.h"

namespace gorva_test {
namespace {

TEST(Project, StartParserStaysUniqueAndUndoRestoresThePreviousOne) {
    Document doc;
    ParserDocRef a = NewParser(doc.GetRoot(), u"A");
    ParserDocRef b = NewParser(doc.GetRoot(), u"B");
    // b becomes start without an undo record, so the single Undo below can only revert the switch
    // to a.
    doc.SetStartParser(b, nullptr);
    // Making a start clears b's flag, so at most one parser is start at a time.
    doc.SetStartParser(a, doc.BeginUndo());
    EXPECT_TRUE(a->IsStart());
    EXPECT_FALSE(b->IsStart());
    ASSERT_TRUE(doc.Undo());
    EXPECT_TRUE(doc.GetStartParser().same(b));
    EXPECT_FALSE(a->IsStart());
}

// Modified means "differs from the file": the history position of the last save is the clean
// one, whichever way the user walks back to it.
TEST(Project, ModifiedExactlyWhenTheHistoryLeftTheSavedPlace) {
    Document doc;
    EXPECT_FALSE(doc.IsModified());
    // The writer only receives the saved bytes; the test never reads them.
    korvel::MemStreamWrite w;
    NewParser(doc.GetRoot(), u"A", doc.BeginUndo());
    EXPECT_TRUE(doc.IsModified());
    doc.Undo();
    EXPECT_FALSE(doc.IsModified());  // back where the new project started
    // Redo returns to the state holding A, so the save below marks that history position as clean.
    doc.Redo();
    ASSERT_TRUE(doc.Save(u"a.gvr", &w));
    EXPECT_FALSE(doc.IsModified());
    NewParser(doc.GetRoot(), u"B", doc.BeginUndo());
    EXPECT_TRUE(doc.IsModified());
    doc.Undo();
    EXPECT_FALSE(doc.IsModified());  // the saved state again
    doc.Undo();
    EXPECT_TRUE(doc.IsModified());  // undo past the save
    doc.Redo();
    EXPECT_FALSE(doc.IsModified());

    // A new action after undoing past the save discards the saved place for good.
    doc.Undo();
    // A new action after undoing past the save drops the redo branch that held the saved position,
    // so no later position can count as clean.
    NewParser(doc.GetRoot(), u"C", doc.BeginUndo());
    doc.Undo();
    EXPECT_TRUE(doc.IsModified());
    while (doc.Undo()) EXPECT_TRUE(doc.IsModified());

    // Settings are not undoable: changed until the next save.
    ASSERT_TRUE(doc.Save(u"a.gvr", &w));
    // SetSettings takes no undo argument, and even applying the defaults counts as a change.
    doc.SetSettings(DefaultSettings());
    EXPECT_TRUE(doc.IsModified());
    ASSERT_TRUE(doc.Save(u"a.gvr", &w));
    EXPECT_FALSE(doc.IsModified());

    NewParser(doc.GetRoot(), u"D", doc.BeginUndo());
    // New resets the tree, history and path, and the result counts as unmodified.
    doc.New();
    EXPECT_FALSE(doc.IsModified());
    EXPECT_FALSE(doc.CanRedo());
    EXPECT_EQ(doc.GetPath(), u"");
    EXPECT_EQ(doc.GetRoot()->GetChildCount(), 0);
}

TEST(Project, FindItemSearchesTheWholeTreeAndFindParserItemNarrows) {
    Document doc;
    FolderItemRef g = NewFolder(doc.GetRoot(), u"G");
    ParserDocRef p = NewParser(g, u"P");
    ParserItemRef node = NodeOf(p, 1);
    ItemRef asItem = p, asGroup = g;
    EXPECT_TRUE(doc.FindItem(asItem->Identity()).same(p));
    EXPECT_TRUE(doc.FindItem(asGroup->Identity()).same(g));
    EXPECT_TRUE(doc.FindParserItem(asItem->Identity(), node->Identity()).same(node));
    // FindParserItem looks for the node only inside a parser, so the folder's identity finds
    // nothing.
    EXPECT_FALSE(doc.FindParserItem(asGroup->Identity(), node->Identity()));
}

// Keeps each notification's kind in arrival order, so tests can compare whole sequences.
class Recorder : public ICallback {
public:
    std::vector<NotifyKind> kinds;
    void OnNotify(const Notification& n) override { kinds.push_back(n.Kind()); }
};

TEST(Notifications, ListenersAreCalledInOrderAndDeadOnesDropped) {
    Document doc;
    Recorder first, second;
    CallbackRef l1 = CallbackRef::create<CallbackListener>();
    static_cast<CallbackListener*>(l1.get())->SetTarget(&first);
    // AddCallback keeps a weak reference, so l1 is what keeps the listener alive.
    CallbackWeak w1 = l1;
    doc.AddCallback(w1);
    doc.AddCallback(w1);  // twice: called twice
    {
        CallbackRef l2 = CallbackRef::create<CallbackListener>();
        static_cast<CallbackListener*>(l2.get())->SetTarget(&second);
        CallbackWeak w2 = l2;
        doc.AddCallback(w2);
        // Posted while l2 is alive, so second records kSaved.
        Post(doc, NotifyKind::kSaved);
    }  // l2's window went without RemoveCallback
    // l2 is gone, so its expired entry is skipped even though RemoveCallback was never called;
    // second gets nothing more.
    Post(doc, NotifyKind::kLoaded);
    EXPECT_EQ(first.kinds, (std::vector<NotifyKind>{NotifyKind::kSaved, NotifyKind::kSaved,
                                                    NotifyKind::kLoaded, NotifyKind::kLoaded}));
    EXPECT_EQ(second.kinds, (std::vector<NotifyKind>{NotifyKind::kSaved}));
    doc.RemoveCallback(w1);  // removes both entries
    Post(doc, NotifyKind::kNew);
    EXPECT_EQ(first.kinds.size(), 4u);
}

TEST(Notifications, AListenerMayRegisterAnotherDuringTheCall) {
    Document doc;
    Recorder late;
    CallbackRef lateListener = CallbackRef::create<CallbackListener>();
    static_cast<CallbackListener*>(lateListener.get())->SetTarget(&late);
    // Registers lateListener from inside OnNotify; late receiving kUndo from the same Post shows
    // that an entry added during a walk is reached in that walk.
    struct Adder : ICallback {
        Document* doc;
        CallbackRef toAdd;
        void OnNotify(const Notification&) override {
            CallbackWeak w = toAdd;
            doc->AddCallback(w);
        }
    } adder;
    adder.doc = &doc;
    adder.toAdd = lateListener;
    CallbackRef l = CallbackRef::create<CallbackListener>();
    static_cast<CallbackListener*>(l.get())->SetTarget(&adder);
    CallbackWeak w = l;
    doc.AddCallback(w);
    Post(doc, NotifyKind::kUndo);
    EXPECT_EQ(late.kinds,
              (std::vector<NotifyKind>{NotifyKind::kUndo}));  // reached in the same walk
}

// Windows own ScopedListeners; a window may close another one (or itself) from inside OnNotify,
// as an editor does when its parser is deleted.
TEST(Notifications, ScopedListenerStopsAtOnceAndNoOtherListenerIsSkipped) {
    DocumentRef doc = DocumentRef::create<Document>();
    Recorder first, third;
    struct Closer : ICallback {
        std::unique_ptr<ScopedListener> victim;
        std::vector<NotifyKind> kinds;
        void OnNotify(const Notification& n) override {
            kinds.push_back(n.Kind());
            // Ending victim's registration mid-walk: closed comes after closer, so it never hears
            // anything, yet third, after it, still does.
            victim.reset();
        }
    } closer;
    Recorder closed;
    ScopedListener l1(&first, doc);
    ScopedListener l2(&closer, doc);
    closer.victim = std::make_unique<ScopedListener>(&closed, doc);
    ScopedListener l3;
    l3 = ScopedListener(&third, doc);  // a moved registration keeps listening
    EXPECT_TRUE(l3.Registered());

    Post(*doc, NotifyKind::kSaved);
    Post(*doc, NotifyKind::kLoaded);
    const std::vector<NotifyKind> savedLoaded{NotifyKind::kSaved, NotifyKind::kLoaded};
    EXPECT_EQ(first.kinds, savedLoaded);
    EXPECT_EQ(closer.kinds, savedLoaded);
    EXPECT_TRUE(closed.kinds.empty());  // closed before the walk reached it
    EXPECT_EQ(third.kinds, savedLoaded);

    // Assigning an empty ScopedListener ends first's registration; third reaching 3 shows that no
    // neighbour was skipped.
    l1 = ScopedListener();  // replacing a registration ends it
    Post(*doc, NotifyKind::kNew);
    EXPECT_EQ(first.kinds.size(), 2u);
    EXPECT_EQ(third.kinds.size(), 3u);
}

TEST(Notifications, PayloadsAnswerOnlyForTheirOwnKind) {
    DocumentRef doc = DocumentRef::create<Document>();
    struct Reader : ICallback {
        int outputs = 0, xmls = 0, selections = 0;
        // Starts as a non-null value that is never dereferenced, so a delivered nullptr can be
        // told apart from no delivery.
        xercesc_3_2::DOMDocument* lastDom = reinterpret_cast<xercesc_3_2::DOMDocument*>(1);
        void OnNotify(const Notification& n) override {
            // Output() is non-null only for output notifications, so the single PostOutput adds 2.
            if (const auto* p = n.Output()) outputs += p->messages.count();
            if (n.Is(NotifyKind::kXml)) {
                lastDom = n.Xml();
                ++xmls;
            } else {
                EXPECT_EQ(n.Xml(), nullptr);
            }
            // Only the one selection notification carries a payload, so the sum is exactly 7.
            if (const auto* s = n.Selection()) selections += int(s->item);
        }
    } reader;
    ScopedListener l(&reader, doc);
    OutputMessages out;
    out.messages.set_count(2);
    PostOutput(*doc, out);
    SelectionChange sel;
    sel.item = 7;
    PostSelection(*doc, {}, sel);
    // The pointer is only compared, never dereferenced.
    auto* fakeDom = reinterpret_cast<xercesc_3_2::DOMDocument*>(0x1000);
    PostXml(*doc, fakeDom);
    EXPECT_EQ(reader.lastDom, fakeDom);
    PostXml(*doc, nullptr);
    EXPECT_EQ(reader.lastDom, nullptr);
    Post(*doc, NotifyKind::kUndo);
    EXPECT_EQ(reader.outputs, 2);
    // Both PostXml calls count, including the one with a null payload.
    EXPECT_EQ(reader.xmls, 2);
    EXPECT_EQ(reader.selections, 7);
}

}  // namespace
}  // namespace gorva_test

/*
 * Exercises a tree of named nodes: insertion at a clamped index, moves within one parent or across
 * parents, refusal of cycles and empty nodes, detaching, and undo and redo through an UndoBase
 * history. The fixture builds r(a b(d) c) before each test, and Dump renders a subtree as
 * name(child child …), checking each child's parent on the way.
 */
#include "model/tree.h"

#include <gtest/gtest.h>

#include <string>

namespace treedata {
namespace {

using korvel::UndoBase;

class Named : public TreeNode {
public:
    explicit Named(std::string n) : name(std::move(n)) {}
    std::string name;
};

TreeNodeRef Make(const std::string& name) { return TreeNodeRef::create<Named>(name); }

std::string Dump(TreeNodeRef n) {
    // Every node here is made by Make, so the cast to Named holds.
    std::string s = static_cast<Named*>(TreeNodeObj(n).get())->name;
    if (n->GetChildCount() == 0) return s;
    s += "(";
    for (int i = 0; i < n->GetChildCount(); ++i) {
        TreeNodeRef c = n->GetChild(i);
        EXPECT_TRUE(c->GetParent().same(n));
        s += (i ? " " : "") + Dump(c);
    }
    return s + ")";
}

class Tree : public ::testing::Test {
protected:
    TreeNodeRef root = Make("r");
    TreeNodeRef a = Make("a"), b = Make("b"), c = Make("c"), d = Make("d");
    UndoBase history;
    void SetUp() override {
        root->InsertChild(a, 0, nullptr);
        root->InsertChild(b, 1, nullptr);
        root->InsertChild(c, 2, nullptr);
        b->InsertChild(d, 0, nullptr);
    }
};

TEST_F(Tree, IndicesAreClampedAndSameParentMovesCorrected) {
    struct Case {
        const char* child;
        int index;
        const char* expect;
    };
    // Out-of-range indices clamp: 99 gives the end, as 3 does, and -5 the front, as 0 does.
    const Case cases[] = {
        {"a", 2, "r(b(d) a c)"},  // from 0 to 2 of the same parent lands at 1
        {"a", 3, "r(b(d) c a)"},  {"c", 0, "r(c a b(d))"}, {"a", 99, "r(b(d) c a)"},
        {"a", -5, "r(a b(d) c)"}, {"d", 1, "r(a d b c)"},  // from another parent
    };
    for (const Case& cs : cases) {
        // A history per case, so each undo brings back the fixture tree before the next case
        // starts.
        UndoBase h;
        TreeNodeRef child = std::string(cs.child) == "a" ? a : std::string(cs.child) == "c" ? c : d;
        ASSERT_TRUE(root->InsertChild(child, cs.index, h.NewList()));
        EXPECT_EQ(Dump(root), cs.expect) << cs.child << " " << cs.index;
        h.Undo();
        EXPECT_EQ(Dump(root), "r(a b(d) c)");
    }
}

TEST_F(Tree, RefusesMovesThatWouldMakeACycle) {
    auto* list = history.NewList();
    EXPECT_FALSE(d->InsertChild(root, 0, list));  // under its own grandchild
    EXPECT_FALSE(b->InsertChild(b, 0, list));
    TreeNodeRef empty;
    EXPECT_FALSE(root->InsertChild(empty, 0, list));
    EXPECT_EQ(list->forward().count(), 0);
    EXPECT_EQ(Dump(root), "r(a b(d) c)");
    // Contains reaches grandchildren too: root contains d, but d does not contain root.
    EXPECT_TRUE(root->Contains(d));
    EXPECT_FALSE(d->Contains(root));
}

TEST_F(Tree, UndoRestoresBothParentsAndRedoRepeatsTheMove) {
    ASSERT_TRUE(c->InsertChild(d, 0, history.NewList()));
    EXPECT_EQ(Dump(root), "r(a b c(d))");
    history.Undo();
    EXPECT_EQ(Dump(root), "r(a b(d) c)");
    EXPECT_TRUE(d->GetParent().same(b));
    history.Redo();
    EXPECT_EQ(Dump(root), "r(a b c(d))");
}

TEST_F(Tree, DetachOfARootDoesNothingAndDetachedSubtreesLiveOnlyInUndo) {
    auto* list = history.NewList();
    // The root has no parent, so detaching it records nothing.
    root->Detach(list);
    EXPECT_EQ(list->forward().count(), 0);

    korvel::reference weak = d;
    b->Detach(history.NewList());
    EXPECT_FALSE(b->GetParent());
    EXPECT_EQ(Dump(root), "r(a c)");
    b.reset();
    d.reset();
    EXPECT_FALSE(weak.expired());  // the undo history holds the removed subtree
    history.Undo();
    EXPECT_EQ(Dump(root), "r(a b(d) c)");
    // Once the history is cleared and b is detached again without an undo list, nothing holds d
    // any more.
    history.Clear();
    root->GetChild(1)->Detach(nullptr);
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace treedata

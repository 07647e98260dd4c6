/*
 * Implements the tree edits so that each one can be undone. InsertChild, the public move, is built
 * from Detach, SetParent, AddChild and RemoveChild. Each of these records a forward command and
 * its inverse before it changes state, and the recorded commands pass nullptr, so replaying them
 * records nothing new. A child's list entry and its parent_ are always changed together.
 */
#include "model/tree.h"

#include <algorithm>

namespace treedata {

using korvel::MakeUndoCmd;
using korvel::object;
using korvel::RecordUndo;
using korvel::Self;
using korvel::UndoCmd;
using korvel::UndoCmdHolder;

TreeNode::TreeNode() { children_.set_growth(1, 20); }

void* TreeNode::query_interface(const korvel::iid& id) noexcept {
    if (id == ITreeNode_IID::get()) return static_cast<ITreeNode*>(this);
    if (id == TreeNode_IID::get()) return this;
    return object_base::query_interface(id);
}

int TreeNode::IndexOfChildObject(const object& node) const {
    for (int i = 0; i < children_.count(); ++i)
        if (children_[i]->same(node)) return i;
    return -1;
}

// Recursive depth-first search over the children only, so the node itself is not counted as its
// own descendant.
bool TreeNode::Contains(TreeNodeRef& node) {
    for (int i = 0; i < children_.count(); ++i) {
        TreeNodeRef child = *children_[i];
        if (child.same(node) || child->Contains(node)) return true;
    }
    return false;
}

bool TreeNode::InsertChild(TreeNodeRef& child, int index, IUndoList* undo) {
    TreeNodeObj impl = child;
    if (!impl) return false;
    if (impl.get() == this) return false;
    TreeNodeRef self = Self<TreeNodeRef>(this);
    if (child->Contains(self)) return false;  // would make a cycle
    // Clamp the index, then correct for the child leaving this same list. With four children, the
    // child at 1 and index 3, index becomes 2. After the detach the list holds three children, and
    // inserting at 2 puts the child before the one that was fourth.
    index = std::clamp(index, 0, children_.count());
    const int current = IndexOfChildObject(child);
    if (current >= 0 && current < index) --index;
    // Detach comes first, so the old parent's entry and the old parent link are cleared before the
    // new ones are set, and the records nest in that order.
    child->Detach(undo);
    impl->SetParent(self, undo);
    AddChild(child, index, undo);
    return true;
}

void TreeNode::Detach(IUndoList* undo) {
    TreeNodeObj parent = parent_.lock();
    if (!parent) return;
    TreeNodeRef self = Self<TreeNodeRef>(this);  // the parent's list may hold the last reference
    parent->RemoveChild(self, undo);
    SetParent(TreeNodeRef(), undo);
}

void TreeNode::SetParent(const TreeNodeRef& parent, IUndoList* undo) {
    if (undo) {
        TreeNodeObj self = Self<TreeNodeObj>(this);
        // The inverse reads parent_ now, before the assignment below, so undo restores the
        // previous parent.
        RecordUndo(undo, MakeUndoCmd([self, parent] { self->SetParent(parent, nullptr); }),
                   MakeUndoCmd([self, old = parent_.lock()] { self->SetParent(old, nullptr); }));
    }
    parent_ = parent;
}

void TreeNode::AddChild(const TreeNodeRef& child, int index, IUndoList* undo) {
    if (undo) {
        TreeNodeObj self = Self<TreeNodeObj>(this);
        RecordUndo(undo,
                   MakeUndoCmd([self, child, index] { self->AddChild(child, index, nullptr); }),
                   MakeUndoCmd([self, child] { self->RemoveChild(child, nullptr); }));
    }
    children_.insert(index, new TreeNodeRef(child));
}

void TreeNode::RemoveChild(const TreeNodeRef& child, IUndoList* undo) {
    const int at = IndexOfChildObject(child);
    if (at < 0) return;
    // An absent child records nothing. The inverse puts the child back at the index it had, so
    // undo restores the order.
    if (undo) {
        TreeNodeObj self = Self<TreeNodeObj>(this);
        RecordUndo(undo, MakeUndoCmd([self, child] { self->RemoveChild(child, nullptr); }),
                   MakeUndoCmd([self, child, at] { self->AddChild(child, at, nullptr); }));
    }
    children_.remove(at);
}

}  // namespace treedata

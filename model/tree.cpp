#include "model/tree.h"

#include <algorithm>

namespace treedata {

using korvel::object;
using korvel::RecordUndo;
using korvel::UndoCmd;
using korvel::UndoCmdHolder;

namespace {
template <class Ref>
Ref Self(korvel::object_base* self) {
    return Ref(object(static_cast<korvel::iobject*>(self)));
}
}  // namespace

class TreeNode::SetParent_cmd : public UndoCmd {
public:
    SetParent_cmd(TreeNodeObj node, TreeNodeRef parent)
        : node_(std::move(node)), parent_(std::move(parent)) {}
    void Apply() override { node_->SetParent(parent_, nullptr); }

private:
    TreeNodeObj node_;
    TreeNodeRef parent_;
};

class TreeNode::AddChildList_cmd : public UndoCmd {
public:
    AddChildList_cmd(TreeNodeObj parent, TreeNodeRef child, int index)
        : parent_(std::move(parent)), child_(std::move(child)), index_(index) {}
    void Apply() override { parent_->AddChild(child_, index_, nullptr); }

private:
    TreeNodeObj parent_;
    TreeNodeRef child_;
    int index_;
};

class TreeNode::RemoveChildList_cmd : public UndoCmd {
public:
    RemoveChildList_cmd(TreeNodeObj parent, TreeNodeRef child)
        : parent_(std::move(parent)), child_(std::move(child)) {}
    void Apply() override { parent_->RemoveChild(child_, nullptr); }

private:
    TreeNodeObj parent_;
    TreeNodeRef child_;
};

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
    index = std::clamp(index, 0, children_.count());
    const int current = IndexOfChildObject(child);
    if (current >= 0 && current < index) --index;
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
    if (undo)
        RecordUndo(undo, UndoCmdHolder::create<SetParent_cmd>(Self<TreeNodeObj>(this), parent),
                   UndoCmdHolder::create<SetParent_cmd>(Self<TreeNodeObj>(this), parent_.lock()));
    parent_ = parent;
}

void TreeNode::AddChild(const TreeNodeRef& child, int index, IUndoList* undo) {
    if (undo)
        RecordUndo(undo,
                   UndoCmdHolder::create<AddChildList_cmd>(Self<TreeNodeObj>(this), child, index),
                   UndoCmdHolder::create<RemoveChildList_cmd>(Self<TreeNodeObj>(this), child));
    children_.insert(index, new TreeNodeRef(child));
}

void TreeNode::RemoveChild(const TreeNodeRef& child, IUndoList* undo) {
    const int at = IndexOfChildObject(child);
    if (at < 0) return;
    if (undo)
        RecordUndo(undo, UndoCmdHolder::create<RemoveChildList_cmd>(Self<TreeNodeObj>(this), child),
                   UndoCmdHolder::create<AddChildList_cmd>(Self<TreeNodeObj>(this), child, at));
    children_.remove(at);
}

}  // namespace treedata

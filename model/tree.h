// A generic ordered tree node whose structural edits can be recorded for undo.
//
// A parent holds its children strongly; a child's reference to its parent is weak, so a
// subtree never keeps its ancestors alive. Invariants kept by the operations: a node is in
// P's child list exactly when its parent is P; a node occurs at most once; there is no cycle
// (InsertChild refuses moves that would make one).
#pragma once

#include "base/array.h"
#include "base/object.h"
#include "base/undo.h"

namespace treedata {

using korvel::IUndoList;

class ITreeNode;
class TreeNode;
KORVEL_DECLARE_IID(ITreeNode_IID, 0x3c9e71b2, 0x6a0f4d18, 0xb3d5e207, 0x00000001);
KORVEL_DECLARE_IID(TreeNode_IID, 0x3c9e71b2, 0x6a0f4d18, 0xb3d5e207, 0x00000002);

using TreeNodeRef = korvel::iface_object<ITreeNode, ITreeNode_IID>;
using TreeNodeObj = korvel::iface_object<TreeNode, TreeNode_IID>;

class ITreeNode {
public:
    // Empty for a root, a detached node, or when the parent no longer exists.
    virtual TreeNodeRef GetParent() = 0;
    virtual int GetChildCount() = 0;
    virtual TreeNodeRef GetChild(int index) = 0;
    virtual int IndexOfChild(TreeNodeRef& node) = 0;
    // True when node is a descendant of this node at any depth.
    virtual bool Contains(TreeNodeRef& node) = 0;
    // Makes child a child of this node at index (clamped), taking it from its current parent
    // first. False, changing nothing, for an empty child, this node itself, or an ancestor.
    virtual bool InsertChild(TreeNodeRef& child, int index, IUndoList* undo) = 0;
    // Removes this node from its parent; nothing for a node without one.
    virtual void Detach(IUndoList* undo) = 0;

protected:
    ~ITreeNode() = default;
};

class TreeNode : public ITreeNode, public virtual korvel::object_base {
public:
    TreeNode();

    TreeNodeRef GetParent() override { return parent_.lock(); }
    int GetChildCount() override { return children_.count(); }
    TreeNodeRef GetChild(int index) override { return *children_[index]; }
    int IndexOfChild(TreeNodeRef& node) override { return IndexOfChildObject(node); }
    bool Contains(TreeNodeRef& node) override;
    bool InsertChild(TreeNodeRef& child, int index, IUndoList* undo) override;
    void Detach(IUndoList* undo) override;

    void SetParent(const TreeNodeRef& parent, IUndoList* undo);
    void AddChild(const TreeNodeRef& child, int index, IUndoList* undo);
    void RemoveChild(const TreeNodeRef& child, IUndoList* undo);
    int IndexOfChildObject(const korvel::object& node) const;

    void* query_interface(const korvel::iid& id) noexcept override;

private:
    korvel::iface_reference<ITreeNode, ITreeNode_IID> parent_;
    korvel::Array<TreeNodeRef*> children_;
};

}  // namespace treedata

// The project tree: groups (FolderItem) holding further groups and parsers (ParserItem, a
// parser document that is also a leaf of the tree).
#pragma once

#include "model/tree.h"
#include "project/parser_doc.h"

namespace document {

// Data-only base shared by both tree item classes.
class IItem {
public:
    enum Kind : int32_t { kFolder = 0, kParser = 1 };
    explicit IItem(int32_t kind) noexcept : kind(kind) {}
    ItemId Identity() const noexcept { return reinterpret_cast<ItemId>(this); }

    const int32_t kind;
    // Presentation state of the tree pane (shown open); never stored in files.
    unsigned char expanded = 0;
};
KORVEL_DECLARE_IID(IItem_IID, 0x5e0b9c41, 0x27a84c6d, 0x8f13d2a9, 0x00000020);
KORVEL_DECLARE_IID(IFolderItem_IID, 0x5e0b9c41, 0x27a84c6d, 0x8f13d2a9, 0x00000021);
using ItemRef = korvel::iface_object<IItem, IItem_IID>;

class IFolderItem;
using FolderItemRef = korvel::iface_object<IFolderItem, IFolderItem_IID>;

// The deepest nesting of groups a group record (a project's tree, a copied group) may hold.
// Everything that walks the tree (saving, searching, building, the tree pane, releasing it)
// recurses once per level, so the loader refuses deeper trees, in time proportional to the
// bytes read up to the refusal, instead of letting a damaged or hostile file exhaust the stack.
inline constexpr int kMaxGroupDepth = 1000;
// True when a group record read on this thread since the last call was refused for nesting
// deeper than kMaxGroupDepth; clears the mark.
bool TakeTreeTooDeep() noexcept;

// Clipboard format of a group record (the copied group with its whole subtree).
inline constexpr const char* kFolderClipboardFormat = "Gorva-folder";

class IFolderItem : public IItem {
public:
    IFolderItem() noexcept : IItem(kFolder) {}
    virtual string GetName() = 0;
    virtual void SetName(const string& name, IUndoList* undo) = 0;
    virtual bool Save(IStreamWrite* stream) = 0;
    // Reads a group record, creating its children. On failure the group keeps the children
    // loaded so far; discard it. Groups nested more than kMaxGroupDepth levels below this one
    // are refused (TakeTreeTooDeep() then tells so).
    virtual bool Load(IStreamRead* stream) = 0;

protected:
    ~IFolderItem() = default;
};

class FolderItem : public treedata::TreeNode, public IFolderItem {
public:
    string GetName() override { return name_; }
    void SetName(const string& name, IUndoList* undo) override;
    bool Save(IStreamWrite* stream) override;
    bool Load(IStreamRead* stream) override;

    void* query_interface(const korvel::iid& id) noexcept override;

private:
    string name_;
};

// A parser document in the tree. Its name and start flag are the document's.
class ParserItem : public treedata::TreeNode, public ParserDoc, public IItem {
public:
    ParserItem() noexcept : IItem(kParser) {}
    void* query_interface(const korvel::iid& id) noexcept override;
};

// Default names the tree pane gives new items (a new parser takes "新しいパーサー2" and so on
// when the name is taken).
inline constexpr char16_t kNewGroupName[] = u"新しいグループ";
inline constexpr char16_t kNewParserName[] = u"新しいパーサー";

}  // namespace document

#include "project/tree_items.h"

#include "base/stream_io.h"

namespace document {

using korvel::MakeUndoCmd;
using korvel::Self;
using treedata::TreeNodeRef;

namespace {
constexpr int32_t kRecordVersion = 1;
}

void* FolderItem::query_interface(const korvel::iid& id) noexcept {
    if (id == IFolderItem_IID::get()) return static_cast<IFolderItem*>(this);
    if (id == IItem_IID::get()) return static_cast<IItem*>(this);
    return TreeNode::query_interface(id);
}

void FolderItem::SetName(const string& name, IUndoList* undo) {
    if (undo) {
        FolderItemRef self = Self<FolderItemRef>(this);
        korvel::RecordUndo(undo, MakeUndoCmd([self, name] { self->SetName(name, nullptr); }),
                           MakeUndoCmd([self, old = name_] { self->SetName(old, nullptr); }));
    }
    name_ = name;
}

bool FolderItem::Save(IStreamWrite* s) {
    const int count = GetChildCount();
    if (!korvel::WriteInt32(*s, kRecordVersion) || !korvel::WriteString(*s, name_) ||
        !korvel::WriteInt32(*s, count))
        return false;
    for (int i = 0; i < count; ++i) {
        TreeNodeRef child = GetChild(i);
        ItemRef item = child;
        if (!item || !korvel::WriteInt32(*s, item->kind)) return false;
        if (item->kind == kFolder) {
            FolderItemRef folder = child;
            if (!folder || !folder->Save(s)) return false;
        } else {
            ParserDocRef parser = child;
            if (!parser || !parser->Save(s, 0, nullptr)) return false;
        }
    }
    return true;
}

bool FolderItem::Load(IStreamRead* s) {
    int32_t version, count;
    if (!korvel::ReadInt32(*s, version) || version != kRecordVersion) return false;
    if (!korvel::ReadString(*s, name_)) return false;
    if (!korvel::ReadInt32(*s, count) || count < 0) return false;
    TreeNodeRef self = Self<TreeNodeRef>(this);
    for (int32_t i = 0; i < count; ++i) {
        int32_t kind;
        if (!korvel::ReadInt32(*s, kind)) return false;
        TreeNodeRef child;
        if (kind == kFolder) {
            FolderItemRef folder = FolderItemRef::create<FolderItem>();
            if (!folder->Load(s)) return false;
            child = folder;
        } else if (kind == kParser) {
            ParserDocRef parser = ParserDocRef::create<ParserItem>();
            if (!parser->Load(s)) return false;
            child = parser;
        } else {
            return false;
        }
        InsertChild(child, i, nullptr);
    }
    return true;
}

void* ParserItem::query_interface(const korvel::iid& id) noexcept {
    if (id == IItem_IID::get()) return static_cast<IItem*>(this);
    if (void* p = TreeNode::query_interface(id)) return p;
    return ParserDoc::query_interface(id);
}

}  // namespace document

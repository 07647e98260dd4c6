#include "project/tree_items.h"

#include <utility>
#include <vector>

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

// Iterative, as Load is; a tree nested deeper than Load accepts is not written (it could not be
// read back), so every record saved loads again.
bool FolderItem::Save(IStreamWrite* s) {
    auto head = [s](const string& name, int count) {
        return korvel::WriteInt32(*s, kRecordVersion) && korvel::WriteString(*s, name) &&
               korvel::WriteInt32(*s, count);
    };
    if (!head(name_, GetChildCount())) return false;
    std::vector<std::pair<TreeNodeRef, int>> open;
    open.emplace_back(Self<TreeNodeRef>(this), 0);
    while (!open.empty()) {
        auto& [group, next] = open.back();
        if (next == group->GetChildCount()) {
            open.pop_back();
            continue;
        }
        TreeNodeRef child = group->GetChild(next++);
        ItemRef item = child;
        if (!item || !korvel::WriteInt32(*s, item->kind)) return false;
        if (item->kind == kFolder) {
            FolderItemRef folder = child;
            if (!folder || static_cast<int>(open.size()) > kMaxGroupDepth ||
                !head(folder->GetName(), child->GetChildCount()))
                return false;
            open.emplace_back(child, 0);
        } else {
            ParserDocRef parser = child;
            if (!parser || !parser->Save(s, 0, nullptr)) return false;
        }
    }
    return true;
}

namespace {
thread_local bool tTooDeep = false;

// Reads a group record's own fields; answers its child count.
bool ReadGroupHead(IStreamRead* s, string& name, int32_t& count) {
    int32_t version;
    return korvel::ReadInt32(*s, version) && version == kRecordVersion &&
           korvel::ReadString(*s, name) && korvel::ReadInt32(*s, count) && count >= 0;
}

void Attach(const TreeNodeRef& parent, const TreeNodeRef& child, int index) {
    treedata::TreeNodeObj(child)->SetParent(parent, nullptr);
    treedata::TreeNodeObj(parent)->AddChild(child, index, nullptr);
}
}  // namespace

bool TakeTreeTooDeep() noexcept { return std::exchange(tTooDeep, false); }

// Iterative: the groups being read are kept on an explicit stack, so a record nested as deep
// as its bytes allow costs no machine stack, and a tree deeper than kMaxGroupDepth is refused
// as soon as the reader gets there. A child is fresh, so it is appended without the cycle and
// position checks of InsertChild, which walk the child's subtree and its siblings (quadratic
// time on deep or wide trees).
bool FolderItem::Load(IStreamRead* s) {
    int32_t count;
    if (!ReadGroupHead(s, name_, count)) return false;
    struct Open {
        TreeNodeRef group;
        int32_t count;
        int32_t next = 0;
    };
    std::vector<Open> open;
    open.push_back({Self<TreeNodeRef>(this), count});
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next == top.count) {
            open.pop_back();
            continue;
        }
        const int32_t index = top.next++;
        TreeNodeRef parent = top.group;  // `top` dies when `open` grows
        int32_t kind;
        if (!korvel::ReadInt32(*s, kind)) return false;
        if (kind == kFolder) {
            if (static_cast<int>(open.size()) > kMaxGroupDepth) {
                tTooDeep = true;
                return false;
            }
            auto folder = FolderItemRef::create<FolderItem>();
            FolderItem* impl = static_cast<FolderItem*>(folder.get());
            if (!ReadGroupHead(s, impl->name_, count)) return false;
            TreeNodeRef child = folder;
            Attach(parent, child, index);
            open.push_back({child, count});
        } else if (kind == kParser) {
            ParserDocRef parser = ParserDocRef::create<ParserItem>();
            if (!parser->Load(s)) return false;
            Attach(parent, parser, index);
        } else {
            return false;
        }
    }
    return true;
}

void* ParserItem::query_interface(const korvel::iid& id) noexcept {
    if (id == IItem_IID::get()) return static_cast<IItem*>(this);
    if (void* p = TreeNode::query_interface(id)) return p;
    return ParserDoc::query_interface(id);
}

}  // namespace document

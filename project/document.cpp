/*
 * Implements the project document and its file format. Save and Load go through WriteProject and
 * ReadProject, which write or read the magic, the version, five settings strings and the root
 * group in that order. MarkSaved records where the undo history stands, and IsModified compares
 * the history against that record. BeginUndo hands out each new undo list and notes when the list
 * discards the saved position. LoadProject checks the header to tell the kinds of error apart,
 * then rewinds and lets the document read the whole file.
 */
#include "project/document.h"

#include <utility>
#include <vector>

#include "base/stream_io.h"

namespace document {

using korvel::object;
using treedata::TreeNodeRef;

namespace {
// ReadProject and LoadProject accept only this version and refuse any other number.
constexpr int32_t kFileVersion = 1;
}

DocumentSettings DefaultSettings() {
    DocumentSettings s;
    s.documentTag = u"root";
    return s;
}

Document::Document() { New(); }

void* Document::query_interface(const korvel::iid& id) noexcept {
    if (id == IDocument_IID::get()) return static_cast<IDocument*>(this);
    return object_base::query_interface(id);
}

void Document::SetSettings(const DocumentSettings& settings) {
    settings_ = settings;
    settingsChanged_ = true;
}

void Document::MarkSaved() noexcept {
    savedAt_ = history_.current();
    savedReachable_ = true;
    settingsChanged_ = false;
}

bool Document::IsModified() {
    return settingsChanged_ || !savedReachable_ || history_.current() != savedAt_;
}

void Document::New() {
    settings_ = DefaultSettings();
    // The history is cleared before MarkSaved, so the empty history becomes the saved position and
    // nothing from the previous project can be undone.
    history_.Clear();
    root_ = FolderItemRef::create<FolderItem>();
    path_.clear();
    MarkSaved();
}

void Document::DropDeadListeners() {
    // Listeners are held weakly, so an entry can outlive its object. Dead entries are pruned
    // before each add, remove and notify, which keeps the list from growing.
    std::erase_if(listeners_, [](const CallbackWeak& l) { return l.expired(); });
}

void Document::AddCallback(CallbackWeak& listener) {
    DropDeadListeners();
    listeners_.push_back(listener);
}

void Document::RemoveCallback(CallbackWeak& listener) {
    DropDeadListeners();
    std::erase_if(listeners_, [&](const CallbackWeak& l) { return l.same(listener); });
}

void Document::Notify(const Notification& n) {
    DropDeadListeners();
    // A listener may add or remove listeners from inside OnNotify: walk by index and re-read
    // the list at every step.
    for (size_t i = 0; i < listeners_.size(); ++i) {
        // Locking holds the listener alive for the call. An entry that expired after the pruning
        // gives an empty reference and is skipped.
        CallbackRef live = listeners_[i].lock();
        if (live) live->OnNotify(n);
    }
}

TreeNodeRef FindInTree(const TreeNodeRef& from, const std::function<bool(TreeNodeRef&)>& visit) {
    // An explicit stack of (group, next child): no machine stack per level of the tree.
    std::vector<std::pair<TreeNodeRef, int>> open;
    TreeNodeRef node = from;
    // The start node is tested first, so a match at `from` is answered without looking at its
    // children.
    if (visit(node)) return node;
    open.emplace_back(from, 0);
    while (!open.empty()) {
        // The binding is taken again on each pass because emplace_back below can move the vector's
        // elements. `next` is advanced before that happens.
        auto& [group, next] = open.back();
        // Once every child has been visited, the group is closed. For a root with children A and
        // B, the order is root, A, B, with A pushed and popped between them.
        if (next == group->GetChildCount()) {
            open.pop_back();
            continue;
        }
        TreeNodeRef child = group->GetChild(next++);
        if (visit(child)) return child;
        open.emplace_back(child, 0);
    }
    return {};
}

TreeNodeRef Document::FindItem(ItemId identity) {
    return FindInTree(root_, [identity](TreeNodeRef& n) {
        ItemRef item = n;
        return item && item->Identity() == identity;
    });
}

ParserItemRef Document::FindParserItem(ItemId parser, ItemId item) {
    ParserDocRef doc = FindItem(parser);
    return doc ? doc->FindItem(item) : ParserItemRef();
}

ParserDocRef Document::GetStartParser() {
    return FindInTree(root_, [](TreeNodeRef& n) {
        ParserDocRef doc = n;
        return doc && doc->IsStart();
    });
}

void Document::SetStartParser(ParserDocRef& parser, IUndoList* undo) {
    ParserDocRef current = GetStartParser();
    // If the parser is already the start parser, nothing is recorded.
    if (current.same(parser)) return;
    // The old flag is cleared before the new one is set. Both changes go into the same undo list,
    // so one undo restores both.
    if (current) current->SetStart(false, undo);
    if (parser) parser->SetStart(true, undo);
}

IUndoList* Document::BeginUndo() {
    // The new list replaces the redo branch; a save made inside that branch can no longer be
    // reached by undo or redo.
    const korvel::UndoListBase* current = history_.current();
    // This walks the redo branch that NewList discards: the lists after the current one, or all of
    // them when the current list is null. Example: lists L1, L2, L3, saved at L3, then undone to
    // L1. The walk meets L3, so the save can no longer be reached.
    for (const korvel::UndoListBase* l = current ? current->next() : history_.first(); l;
         l = l->next())
        if (l == savedAt_) savedReachable_ = false;
    return history_.NewList();
}

bool WriteProject(korvel::IStreamWrite& s, const DocumentSettings& st, IFolderItem& root) {
    // The && chain stops at the first failed write. The stream may then hold a partial file.
    return korvel::WriteMagic(s, kProjectMagic) && korvel::WriteInt32(s, kFileVersion) &&
           korvel::WriteString(s, st.documentTag) && korvel::WriteString(s, st.encoding) &&
           korvel::WriteString(s, st.doctypeName) && korvel::WriteString(s, st.publicId) &&
           korvel::WriteString(s, st.systemId) && root.Save(&s);
}

bool ReadProject(korvel::IStreamRead& s, DocumentSettings& settings, FolderItemRef& root) {
    int32_t version;
    DocumentSettings st;
    if (!korvel::ReadMagic(s, kProjectMagic)) return false;
    if (!korvel::ReadInt32(s, version) || version != kFileVersion) return false;
    if (!korvel::ReadString(s, st.documentTag) || !korvel::ReadString(s, st.encoding) ||
        !korvel::ReadString(s, st.doctypeName) || !korvel::ReadString(s, st.publicId) ||
        !korvel::ReadString(s, st.systemId))
        return false;
    // The file is read into locals first and the outputs are assigned only after every step
    // succeeds. A failure therefore leaves the caller's settings and root untouched.
    FolderItemRef fresh = FolderItemRef::create<FolderItem>();
    if (!fresh->Load(&s)) return false;
    settings = std::move(st);
    root = std::move(fresh);
    return true;
}

bool Document::Save(const string& path, korvel::IStreamWrite* stream) {
    // The saved position and the path change only after a successful write.
    if (!stream || !WriteProject(*stream, settings_, *root_)) return false;
    MarkSaved();
    path_ = path;
    return true;
}

bool Document::Load(const string& path, korvel::IStreamRead* stream) {
    DocumentSettings settings;
    FolderItemRef root;
    if (!stream || !ReadProject(*stream, settings, root)) return false;
    settings_ = std::move(settings);
    root_ = std::move(root);
    history_.Clear();
    MarkSaved();
    path_ = path;
    return true;
}

const char* ProjectFileErrorText(ProjectFileError e) noexcept {
    switch (e) {
        case ProjectFileError::kNone:
            return "no error";
        case ProjectFileError::kWrongMagic:
            return "not a project file (wrong magic)";
        case ProjectFileError::kWrongVersion:
            return "unsupported project file version";
        case ProjectFileError::kDamaged:
            return "the file is truncated or damaged";
    }
    return "unknown error";
}

namespace {
thread_local const char* tDamageDetail = nullptr;
}

const char* ProjectDamageDetail() noexcept { return tDamageDetail; }

bool LoadProject(IDocument& doc, const string& path, korvel::IStreamRead& stream,
                 ProjectFileError& error) {
    // Both the detail and the too-deep flag are reset here, so an earlier refusal on this thread
    // cannot colour this one.
    tDamageDetail = nullptr;
    TakeTreeTooDeep();
    // The position is remembered because doc.Load reads the header again through ReadProject after
    // this early check.
    const int64_t start = stream.Tell();
    int32_t version = 0;
    if (!korvel::ReadMagic(stream, kProjectMagic)) {
        error = ProjectFileError::kWrongMagic;
        return false;
    }
    if (!korvel::ReadInt32(stream, version)) {
        error = ProjectFileError::kDamaged;
        return false;
    }
    if (version != kFileVersion) {
        error = ProjectFileError::kWrongVersion;
        return false;
    }
    if (!stream.Seek(start, 0) || !doc.Load(path, &stream)) {
        error = ProjectFileError::kDamaged;
        // This assertion ties the number in the message to kMaxGroupDepth.
        static_assert(kMaxGroupDepth == 1000, "the message names the limit");
        if (TakeTreeTooDeep())
            tDamageDetail = "groups nested deeper than the 1000 levels a project may hold";
        return false;
    }
    error = ProjectFileError::kNone;
    return true;
}

DocumentRef GetDocument() {
    // Created on first use, destroyed at exit with the other statics.
    static DocumentRef doc = DocumentRef::create<Document>();
    return doc;
}

}  // namespace document

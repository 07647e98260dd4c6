// The project: the tree of groups and parsers, the XML output settings, the undo history
// shared by every editor, the change listeners, the modified flag and the file path.
//
// Every editing action follows one pattern: take the list BeginUndo answers (which also marks
// the project modified), pass it to every model operation of the action, then announce the
// change with Notify. Undo and redo go through the document.
#pragma once

#include <functional>
#include <vector>

#include "base/undo.h"
#include "project/callback.h"
#include "project/tree_items.h"
#include "runtime/document_settings.h"

namespace document {

// Settings of the generated XML, in storage order; a new project's document tag is "root".
using DocumentSettings = korvel::DocumentSettings;
DocumentSettings DefaultSettings();

// Magic of a project file.
inline constexpr const char* kProjectMagic = "gorva";

class IDocument {
public:
    virtual DocumentSettings GetSettings() = 0;
    // Replaces the settings and marks the project modified (not undoable).
    virtual void SetSettings(const DocumentSettings& settings) = 0;
    // Back to a new project; the listeners stay.
    virtual void New() = 0;
    virtual void AddCallback(CallbackWeak& listener) = 0;
    // Removes every entry denoting the same listener.
    virtual void RemoveCallback(CallbackWeak& listener) = 0;
    virtual void Notify(const Notification& n) = 0;
    virtual treedata::TreeNodeRef GetRoot() = 0;
    // The group or parser with that identity, in pre-order from the root; empty if none.
    virtual treedata::TreeNodeRef FindItem(ItemId identity) = 0;
    virtual ParserItemRef FindParserItem(ItemId parser, ItemId item) = 0;
    // The first parser, in pre-order, whose start flag is set.
    virtual ParserDocRef GetStartParser() = 0;
    // The only operation that keeps the start flag unique.
    virtual void SetStartParser(ParserDocRef& parser, IUndoList* undo) = 0;
    virtual IUndoList* BeginUndo() = 0;
    virtual bool CanUndo() = 0;
    virtual bool CanRedo() = 0;
    virtual bool Undo() = 0;
    virtual bool Redo() = 0;
    virtual bool IsModified() = 0;
    virtual string GetPath() = 0;
    // Writes the project file; on success clears modified and remembers path.
    virtual bool Save(const string& path, korvel::IStreamWrite* stream) = 0;
    // Reads a project file; on failure the document is unchanged.
    virtual bool Load(const string& path, korvel::IStreamRead* stream) = 0;

protected:
    ~IDocument() = default;
};
KORVEL_DECLARE_IID(IDocument_IID, 0x5e0b9c41, 0x27a84c6d, 0x8f13d2a9, 0x00000040);
using DocumentRef = korvel::iface_object<IDocument, IDocument_IID>;

class Document : public IDocument, public virtual korvel::object_base {
public:
    Document();

    DocumentSettings GetSettings() override { return settings_; }
    void SetSettings(const DocumentSettings& settings) override;
    void New() override;
    void AddCallback(CallbackWeak& listener) override;
    void RemoveCallback(CallbackWeak& listener) override;
    void Notify(const Notification& n) override;
    treedata::TreeNodeRef GetRoot() override { return root_; }
    treedata::TreeNodeRef FindItem(ItemId identity) override;
    ParserItemRef FindParserItem(ItemId parser, ItemId item) override;
    ParserDocRef GetStartParser() override;
    void SetStartParser(ParserDocRef& parser, IUndoList* undo) override;
    IUndoList* BeginUndo() override;
    bool CanUndo() override { return history_.CanUndo(); }
    bool CanRedo() override { return history_.CanRedo(); }
    bool Undo() override { return history_.Undo(); }
    bool Redo() override { return history_.Redo(); }
    // True exactly when the project on screen may differ from its file: the history stands
    // elsewhere than where the last save (load, new) left it, that place was discarded, or
    // the settings changed since (they are not undoable).
    bool IsModified() override;
    string GetPath() override { return path_; }
    bool Save(const string& path, korvel::IStreamWrite* stream) override;
    bool Load(const string& path, korvel::IStreamRead* stream) override;

    void* query_interface(const korvel::iid& id) noexcept override;

private:
    void DropDeadListeners();
    void MarkSaved() noexcept;

    FolderItemRef root_;
    korvel::UndoBase history_;
    std::vector<CallbackWeak> listeners_;
    string path_;
    // Where the history stood at the last save, load or new (null: before the first list).
    // Only compared, never dereferenced; once that list is discarded the place is gone and
    // `savedReachable_` stays false until the next save.
    const korvel::UndoListBase* savedAt_ = nullptr;
    bool savedReachable_ = true;
    bool settingsChanged_ = false;
    DocumentSettings settings_;
};

// Writes a project file's bytes (settings and root group) without touching any document.
bool WriteProject(korvel::IStreamWrite& stream, const DocumentSettings& settings,
                  IFolderItem& root);
// Reads a project file's bytes into fresh settings and a fresh root group.
bool ReadProject(korvel::IStreamRead& stream, DocumentSettings& settings, FolderItemRef& root);

// Why a project file could not be loaded.
enum class ProjectFileError { kNone, kWrongMagic, kWrongVersion, kDamaged };
const char* ProjectFileErrorText(ProjectFileError e) noexcept;
// What LoadProject knows beyond kDamaged about the last refusal on this thread: groups nested
// deeper than kMaxGroupDepth; null when it knows nothing more.
const char* ProjectDamageDetail() noexcept;
// Loads a project file from the stream's current position into doc; on failure doc is
// unchanged and error says why (the stream position is then unspecified).
bool LoadProject(IDocument& doc, const string& path, korvel::IStreamRead& stream,
                 ProjectFileError& error);

// Visits every tree item in pre-order (the item before its children, children in order);
// stops when visit answers true and answers that item.
treedata::TreeNodeRef FindInTree(const treedata::TreeNodeRef& from,
                                 const std::function<bool(treedata::TreeNodeRef&)>& visit);

// The process-wide project document, created on first use.
DocumentRef GetDocument();

}  // namespace document

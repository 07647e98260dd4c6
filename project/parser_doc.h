// A parser document: a named graph of parser nodes and links with a flag that marks the
// project's start parser. It is the unit the canvas edits, the build translates into one
// runtime parser, and the record stored in project files and on the clipboard.
#pragma once

#include "project/parser_node.h"

namespace document {

class IParserDoc;
class ParserDoc;
KORVEL_DECLARE_IID(IParserDoc_IID, 0x5e0b9c41, 0x27a84c6d, 0x8f13d2a9, 0x00000010);
KORVEL_DECLARE_IID(ParserDoc_IID, 0x5e0b9c41, 0x27a84c6d, 0x8f13d2a9, 0x00000011);
using ParserDocRef = korvel::iface_object<IParserDoc, IParserDoc_IID>;
using ParserDocObj = korvel::iface_object<ParserDoc, ParserDoc_IID>;

// Receives every node and link a paste creates (the canvas selects them).
class IPasteItems {
public:
    virtual void Add(ParserItemRef& item) = 0;

protected:
    ~IPasteItems() = default;
};

// Clipboard format of a parser document record.
inline constexpr const char* kParserClipboardFormat = "Gorva-parser";

class IParserDoc {
public:
    virtual string GetName() = 0;
    virtual void SetName(const string& name, IUndoList* undo) = 0;
    virtual bool IsStart() = 0;
    // Does not touch other parsers: keeping one start parser is the project's business.
    virtual void SetStart(bool value, IUndoList* undo) = 0;
    virtual int IndexOfNode(korvel::GraphNodeRef& node) = 0;
    // Position of the first node whose command equals command, or -1.
    virtual int FindNodeByCommand(int command) = 0;
    // The node or link with that identity (nodes in order, each followed by its outputs).
    virtual ParserItemRef FindItem(ItemId identity) = 0;
    // Writes the record of the listed items, or of the whole parser when itemCount is 0.
    virtual bool Save(IStreamWrite* stream, int itemCount, ParserItemRef* items) = 0;
    // Replaces the whole content. On failure the document is partly loaded; discard it.
    virtual bool Load(IStreamRead* stream) = 0;
    // Copies another document's content into this one, recording every change in undo.
    // Start and End nodes of the source are paired with this document's own.
    virtual bool Paste(ParserDocRef& source, bool takeNameAndEnds, IPasteItems* pasteItems,
                       IUndoList* undo) = 0;

protected:
    ~IParserDoc() = default;
};

class ParserDoc : public korvel::Graph, public IParserDoc {
public:
    // A new document holds a Start node at (20, 100) and an End node at (300, 100).
    ParserDoc();

    korvel::GraphNodeRef CreateNode() override;
    korvel::GraphLinkRef CreateLink() override;

    string GetName() override { return name_; }
    void SetName(const string& name, IUndoList* undo) override;
    bool IsStart() override { return start_; }
    void SetStart(bool value, IUndoList* undo) override;
    int IndexOfNode(korvel::GraphNodeRef& node) override { return IndexOfNodeObject(node); }
    int FindNodeByCommand(int command) override;
    ParserItemRef FindItem(ItemId identity) override;
    bool Save(IStreamWrite* stream, int itemCount, ParserItemRef* items) override;
    bool Load(IStreamRead* stream) override;
    bool Paste(ParserDocRef& source, bool takeNameAndEnds, IPasteItems* pasteItems,
               IUndoList* undo) override;

    korvel::GraphNodeRef FindNodeObjectByCommand(int command);

    void* query_interface(const korvel::iid& id) noexcept override;

private:
    string name_;
    bool start_ = false;
};

}  // namespace document

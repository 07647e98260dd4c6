// Parser nodes and links: the concrete node and link classes of a parser graph. A node carries
// the XML-building command executed when a run passes through it; a link carries the condition
// under which the run may pass. Both add an editable property record, an undoable setter and
// the binary record that stores them in project files and on the clipboard.
//
// A link has no stored priority: its priority is its position in its input node's output
// list, which is also the order in which its records are written.
#pragma once

#include <cstdint>
#include <functional>

#include "base/kstring.h"
#include "base/stream.h"
#include "model/graph.h"
#include "project/node_commands.h"

namespace document {

using korvel::IStreamRead;
using korvel::IStreamWrite;
using korvel::IUndoList;
using korvel::string;

// The identity of an item: the address of its IParserItem (or IItem) part. Unique among live
// items, used to name items across windows and notifications; never stored in files.
using ItemId = std::uintptr_t;

enum LinkCondition : int32_t { kCondNone = 0, kCondRegex = 1, kCondParser = 2 };
enum TextAction : int32_t { kTextAdvance = 0, kTextAdvanceAppend = 1, kTextTestOnly = 2 };

// Field order is the storage order. All five strings stay whatever the command is.
struct NodeProperty {
    int32_t x = 0;
    int32_t y = 0;
    int32_t command = kCmdNone;
    string tagName;
    string attrName;
    string attrValue;
    string textAttrName;
    string descText;
    friend bool operator==(const NodeProperty&, const NodeProperty&) = default;
};

struct LinkProperty {
    int32_t x = 0;  // label position
    int32_t y = 0;
    int32_t style = 0;  // 0 standard, 1 twisted
    int32_t width = 0;  // 0: the default size
    int32_t align = 0;  // label alignment: 0 left, 1 centre, 2 right
    int32_t condition = kCondNone;
    string regex;
    int32_t textAction = kTextAdvance;
    string parserName;
    friend bool operator==(const LinkProperty&, const LinkProperty&) = default;
};

// Data-only base of both item interfaces.
class IParserItem {
public:
    enum Kind : int32_t { kNode = 0, kLink = 1 };
    explicit IParserItem(int32_t kind) noexcept : itemKind(kind) {}
    ItemId Identity() const noexcept { return reinterpret_cast<ItemId>(this); }

    const int32_t itemKind;
};
KORVEL_DECLARE_IID(IParserItem_IID, 0x5e0b9c41, 0x27a84c6d, 0x8f13d2a9, 0x00000001);
KORVEL_DECLARE_IID(IParserNode_IID, 0x5e0b9c41, 0x27a84c6d, 0x8f13d2a9, 0x00000002);
KORVEL_DECLARE_IID(IParserLink_IID, 0x5e0b9c41, 0x27a84c6d, 0x8f13d2a9, 0x00000003);

class IParserNode;
class IParserLink;
using ParserItemRef = korvel::iface_object<IParserItem, IParserItem_IID>;
using ParserNodeRef = korvel::iface_object<IParserNode, IParserNode_IID>;
using ParserLinkRef = korvel::iface_object<IParserLink, IParserLink_IID>;

class IParserNode : public IParserItem {
public:
    IParserNode() noexcept : IParserItem(kNode) {}
    virtual NodeProperty GetProperty() = 0;
    virtual void SetProperty(const NodeProperty& value, IUndoList* undo) = 0;
    // Writes the node record. Only links that are among items and lead to one of nodes are
    // written; their target index is the position of that node in nodes.
    virtual bool Save(IStreamWrite* stream, int itemCount, ParserItemRef* items, int nodeCount,
                      ParserNodeRef* nodes) = 0;
    // Reads a node record and creates its outgoing links in graph (whose nodes must exist).
    virtual bool Load(IStreamRead* stream, korvel::IGraph* graph) = 0;

protected:
    ~IParserNode() = default;
};

class IParserLink : public IParserItem {
public:
    IParserLink() noexcept : IParserItem(kLink) {}
    virtual LinkProperty GetProperty() = 0;
    virtual void SetProperty(const LinkProperty& value, IUndoList* undo) = 0;
    virtual bool Save(IStreamWrite* stream) = 0;
    virtual bool Load(IStreamRead* stream) = 0;

protected:
    ~IParserLink() = default;
};

// The fields of a node record (its links follow them) and of a link record, as Load reads
// them; false at a short read or an unknown record version.
bool ReadNodeFields(IStreamRead* stream, NodeProperty& prop);
bool ReadLinkFields(IStreamRead* stream, LinkProperty& prop);

class ParserNode : public korvel::GraphNode, public IParserNode {
public:
    NodeProperty GetProperty() override { return prop_; }
    void SetProperty(const NodeProperty& value, IUndoList* undo) override;
    bool Save(IStreamWrite* stream, int itemCount, ParserItemRef* items, int nodeCount,
              ParserNodeRef* nodes) override;
    bool Load(IStreamRead* stream, korvel::IGraph* graph) override;

    // The same record as Save, with the selection test and the target lookup supplied by the
    // caller (a parser document saving many nodes answers both from hash tables).
    // targetOf answers the index of a node among the saved nodes, or -1.
    bool SaveRecord(IStreamWrite* stream,
                    const std::function<bool(const korvel::object&)>& selected,
                    const std::function<int(const korvel::object&)>& targetOf);

    // Read access without a copy, for drawing and building.
    const NodeProperty& Property() const noexcept { return prop_; }

    void* query_interface(const korvel::iid& id) noexcept override;

private:
    NodeProperty prop_;
};

class ParserLink : public korvel::GraphLink, public IParserLink {
public:
    LinkProperty GetProperty() override { return prop_; }
    void SetProperty(const LinkProperty& value, IUndoList* undo) override;
    bool Save(IStreamWrite* stream) override;
    bool Load(IStreamRead* stream) override;

    const LinkProperty& Property() const noexcept { return prop_; }

    void* query_interface(const korvel::iid& id) noexcept override;

private:
    LinkProperty prop_;
};

}  // namespace document

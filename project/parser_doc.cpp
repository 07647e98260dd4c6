/*
 * ParserDoc is the parser document built on korvel::Graph. It uses ParserNode and ParserLink as
 * its items, keeps a name and a start flag with undoable setters, and finds nodes by command and
 * items by identity. Save writes a header (version, name, start byte), a node count and one record
 * per selected node, delegating each record to ParserNode::SaveRecord with hash-table answers for
 * selection and target index. Load reads the same layout, checking every record as plain data
 * before it clears and rebuilds the graph. Paste copies nodes first and links second, pairing the
 * source's Start and End with this document's own.
 */
#include "project/parser_doc.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/stream_io.h"

namespace document {

using korvel::GraphLinkRef;
using korvel::GraphNodeRef;
using korvel::MakeUndoCmd;
using korvel::object;
using korvel::RecordUndo;
using korvel::Self;

namespace {
// Heads the document record; Load rejects any other value before it changes anything.
constexpr int32_t kRecordVersion = 1;

// Sets only the command and the position; the five strings stay empty.
NodeProperty NodeAt(int32_t command, int32_t x, int32_t y) {
    NodeProperty p;
    p.command = command;
    p.x = x;
    p.y = y;
    return p;
}

}  // namespace

// A new document starts with one Start node and one End node, so Paste's FindNodeObjectByCommand
// finds both ends unless they are later removed.
ParserDoc::ParserDoc() {
    ParserNodeRef(NewNode(nullptr))->SetProperty(NodeAt(kCmdStart, 20, 100), nullptr);
    ParserNodeRef(NewNode(nullptr))->SetProperty(NodeAt(kCmdEnd, 300, 100), nullptr);
}

// Answering the concrete class id as well lets a ParserDocObj be taken from an IParserDoc; any
// other id goes to Graph.
void* ParserDoc::query_interface(const korvel::iid& id) noexcept {
    if (id == IParserDoc_IID::get()) return static_cast<IParserDoc*>(this);
    if (id == ParserDoc_IID::get()) return this;
    return Graph::query_interface(id);
}

GraphNodeRef ParserDoc::CreateNode() { return GraphNodeRef::create<ParserNode>(); }
GraphLinkRef ParserDoc::CreateLink() { return GraphLinkRef::create<ParserLink>(); }

// The redo sets the new name and the undo restores `name_`, captured before the assignment below.
// Both replay with a null undo list, so replaying records nothing further. Each command holds a
// reference to the document.
void ParserDoc::SetName(const string& name, IUndoList* undo) {
    if (undo) {
        ParserDocRef self = Self<ParserDocRef>(this);
        RecordUndo(undo, MakeUndoCmd([self, name] { self->SetName(name, nullptr); }),
                   MakeUndoCmd([self, old = name_] { self->SetName(old, nullptr); }));
    }
    name_ = name;
}

// Same undo pattern as SetName, restoring the flag captured before it changes.
void ParserDoc::SetStart(bool value, IUndoList* undo) {
    if (undo) {
        ParserDocRef self = Self<ParserDocRef>(this);
        RecordUndo(undo, MakeUndoCmd([self, value] { self->SetStart(value, nullptr); }),
                   MakeUndoCmd([self, old = start_] { self->SetStart(old, nullptr); }));
    }
    start_ = value;
}

// Linear scan that answers the first match. A node that is not a parser node converts to an empty
// ref and is skipped.
int ParserDoc::FindNodeByCommand(int command) {
    for (int i = 0; i < GetNodeCount(); ++i) {
        ParserNodeRef n = GetNode(i);
        if (n && n->GetProperty().command == command) return i;
    }
    return -1;
}

GraphNodeRef ParserDoc::FindNodeObjectByCommand(int command) {
    const int at = FindNodeByCommand(command);
    return at < 0 ? GraphNodeRef() : GetNode(at);
}

// Visits each node and then its outputs, so every link is reached through its input node once. The
// cost is linear in nodes plus links.
ParserItemRef ParserDoc::FindItem(ItemId identity) {
    for (int i = 0; i < GetNodeCount(); ++i) {
        GraphNodeRef node = GetNode(i);
        ParserItemRef asItem = node;
        if (asItem && asItem->Identity() == identity) return asItem;
        for (int k = 0; k < node->GetOutputCount(); ++k) {
            ParserItemRef link = node->GetOutput(k);
            if (link && link->Identity() == identity) return link;
        }
    }
    return {};
}

bool ParserDoc::Save(IStreamWrite* s, int itemCount, ParserItemRef* items) {
    // The header is version, name, then a single byte for the start flag.
    const unsigned char startByte = start_ ? 1 : 0;
    if (!korvel::WriteInt32(*s, kRecordVersion) || !korvel::WriteString(*s, name_) ||
        !s->Write(&startByte, 1, 1, false))
        return false;

    // With itemCount 0 every node and every output link counts as selected. `items` is pointed
    // into `all`, which lives until the function returns.
    std::vector<ParserItemRef> all;
    if (itemCount == 0) {
        for (int i = 0; i < GetNodeCount(); ++i) {
            GraphNodeRef node = GetNode(i);
            all.emplace_back(node);
            for (int k = 0; k < node->GetOutputCount(); ++k) all.emplace_back(node->GetOutput(k));
        }
        itemCount = static_cast<int>(all.size());
        items = all.data();
    }

    // Identity sets make saving a whole parser linear in its size.
    std::unordered_set<const korvel::iobject*> selected;
    for (int k = 0; k < itemCount; ++k) selected.insert(items[k].get_object());
    std::vector<ParserNode*> saved;
    std::unordered_map<const korvel::iobject*, int> savedIndex;
    // Saved nodes keep graph order, and savedIndex gives each one its position in the record,
    // which becomes its links' target index. Example: nodes A, B, C with B unselected give A=0 and
    // C=1. A link from A to C is written with target 1, and a link from A to B is dropped because
    // targetOf answers -1.
    for (int i = 0; i < GetNodeCount(); ++i) {
        GraphNodeRef node = GetNode(i);
        if (!selected.count(node.get_object())) continue;
        auto* impl = dynamic_cast<ParserNode*>(node.get());
        // A selected node that is not a ParserNode fails the save after the header is already
        // written.
        if (!impl) return false;
        savedIndex.emplace(node.get_object(), static_cast<int>(saved.size()));
        saved.push_back(impl);
    }
    // The count must come before the records, because Load reads exactly this many.
    if (!korvel::WriteInt32(*s, static_cast<int32_t>(saved.size()))) return false;
    const auto isSelected = [&](const object& o) { return selected.count(o.get_object()) != 0; };
    const auto targetOf = [&](const object& o) {
        auto it = savedIndex.find(o.get_object());
        return it == savedIndex.end() ? -1 : it->second;
    };
    for (ParserNode* n : saved)
        if (!n->SaveRecord(s, isSelected, targetOf)) return false;
    return true;
}

bool ParserDoc::Load(IStreamRead* s) {
    int32_t version, count;
    unsigned char startByte;
    // Version, name, start byte and count are all read into members before any check on the
    // records, so a later failure leaves the name and flag changed.
    if (!korvel::ReadInt32(*s, version) || version != kRecordVersion) return false;
    if (!korvel::ReadString(*s, name_)) return false;
    if (s->Read(&startByte, 1, 1, false) != 1) return false;
    start_ = startByte != 0;
    if (!korvel::ReadInt32(*s, count) || count < 0) return false;

    // Every node must exist before the first record is read (links name later nodes), so a
    // damaged count could make us create millions of nodes before the first short read. A node
    // record takes at least kMinNodeRecord bytes: refuse counts the rest of the stream cannot
    // hold.
    constexpr int64_t kMinNodeRecord = 4 * 4 + 5 * 4 + 4;
    // The smallest record is 40 bytes: four int32 fields, five strings of at least four bytes
    // each, and the link count. Example: with 400 bytes left, at most 10 nodes are accepted.
    if (count > korvel::Remaining(*s) / kMinNodeRecord) return false;

    // Every record is read into plain data before any node exists, so a damaged file is
    // refused after reading only the bytes it has, without first building the graph it
    // declares (a million nodes, each far larger than its smallest record).
    struct LinkRecord {
        int32_t target;
        LinkProperty prop;
    };
    struct NodeRecord {
        NodeProperty prop;
        std::vector<LinkRecord> links;
    };
    std::vector<NodeRecord> records;
    for (int32_t i = 0; i < count; ++i) {
        NodeRecord& r = records.emplace_back();
        int32_t links;
        if (!ReadNodeFields(s, r.prop) || !korvel::ReadInt32(*s, links)) return false;
        for (int32_t k = 0; k < links; ++k) {
            LinkRecord& l = r.links.emplace_back();
            // A target may name any node in the record, including a later one, so it is checked
            // against `count` and not against the nodes read so far.
            if (!korvel::ReadInt32(*s, l.target) || l.target < 0 || l.target >= count ||
                !ReadLinkFields(s, l.prop))
                return false;
        }
    }

    while (GetNodeCount() > 0) GetNode(0)->Remove(nullptr);
    // Every node is created before any link, so every target index already has a node.
    for (int32_t i = 0; i < count; ++i) NewNode(nullptr);
    for (int32_t i = 0; i < count; ++i) {
        ParserNodeRef node = GetNode(i);
        if (!node) return false;
        node->SetProperty(records[i].prop, nullptr);
        GraphNodeRef from = node;
        for (size_t k = 0; k < records[i].links.size(); ++k) {
            const LinkRecord& l = records[i].links[k];
            GraphNodeRef target = GetNode(l.target);
            ParserLinkRef link =
                from->NewLink(static_cast<int>(k), target, target->GetInputCount(), nullptr);
            if (!link) return false;
            link->SetProperty(l.prop, nullptr);
        }
    }
    return true;
}

bool ParserDoc::Paste(ParserDocRef& source, bool takeNameAndEnds, IPasteItems* pasteItems,
                      IUndoList* undo) {
    // The source must be a ParserDoc; otherwise this fails before changing anything.
    ParserDocObj src = source;
    if (!src) return false;
    if (takeNameAndEnds) SetName(source->GetName(), undo);

    struct ConvNode {
        GraphNodeRef from;
        GraphNodeRef to;
    };
    std::vector<ConvNode> conv;
    for (int i = 0; i < src->GetNodeCount(); ++i) {
        GraphNodeRef from = src->GetNode(i);
        const NodeProperty record = ParserNodeRef(from)->GetProperty();
        GraphNodeRef to;
        // Ordinary nodes are created anew. Start and End map onto this document's existing nodes
        // and take the source's property only when takeNameAndEnds is set.
        if (record.command != kCmdStart && record.command != kCmdEnd) {
            to = NewNode(undo);
            ParserNodeRef(to)->SetProperty(record, undo);
            if (pasteItems) {
                ParserItemRef item = to;
                pasteItems->Add(item);
            }
        } else {
            to = FindNodeObjectByCommand(record.command);
            // Changes made so far stay applied and stay recorded in undo.
            if (!to) return false;
            if (takeNameAndEnds) ParserNodeRef(to)->SetProperty(record, undo);
        }
        conv.push_back({from, to});
    }

    // Links are copied in a second pass so that every source target already has its counterpart.
    for (ConvNode& c : conv) {
        for (int k = 0; k < c.from->GetOutputCount(); ++k) {
            GraphLinkRef srcLink = c.from->GetOutput(k);
            GraphNodeRef srcTarget = srcLink->GetOutput();
            const ConvNode* target = nullptr;
            // Linear search per link, so pasting is quadratic in the number of source nodes.
            for (const ConvNode& t : conv)
                if (t.from.same(srcTarget)) {
                    target = &t;
                    break;
                }
            if (!target) return false;
            GraphNodeRef to = target->to;
            GraphLinkRef link =
                c.to->NewLink(c.to->GetOutputCount(), to, to->GetInputCount(), undo);
            ParserLinkRef asParser = link;
            if (!asParser) return false;
            asParser->SetProperty(ParserLinkRef(srcLink)->GetProperty(), undo);
            if (pasteItems) {
                ParserItemRef item = link;
                pasteItems->Add(item);
            }
        }
    }
    return true;
}

}  // namespace document

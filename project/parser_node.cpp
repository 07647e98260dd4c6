/*
 * ParserNode and ParserLink add a property record, an undoable setter, interface lookup and a
 * binary record to graph nodes and links. A node record holds version, x, y, command and five
 * strings, then a link count and, for each link, a target index followed by the link's own record.
 * ReadNodeFields and ReadLinkFields read the fields back in writing order. ParserNode::Load also
 * creates the links in a graph whose nodes already exist, while ParserDoc::Load uses the field
 * readers to check records before building. Save and ParserDoc::Save both write through
 * SaveRecord.
 */
#include "project/parser_node.h"

#include <vector>

#include "base/stream_io.h"

namespace document {

using korvel::MakeUndoCmd;
using korvel::object;
using korvel::ReadInt32;
using korvel::ReadString;
using korvel::RecordUndo;
using korvel::Self;
using korvel::WriteInt32;
using korvel::WriteString;

namespace {
// Heads every node and link record; ReadVersion rejects any other value.
constexpr int32_t kRecordVersion = 1;

bool ReadVersion(IStreamRead* s) {
    int32_t v;
    return ReadInt32(*s, v) && v == kRecordVersion;
}
}  // namespace

// ---- ParserNode

void* ParserNode::query_interface(const korvel::iid& id) noexcept {
    if (id == IParserNode_IID::get()) return static_cast<IParserNode*>(this);
    if (id == IParserItem_IID::get()) return static_cast<IParserItem*>(this);
    return GraphNode::query_interface(id);
}

// The redo applies `value` and the undo restores `prop_` as captured before the assignment, both
// with a null undo list so replaying records nothing.
void ParserNode::SetProperty(const NodeProperty& value, IUndoList* undo) {
    if (undo) {
        ParserNodeRef self = Self<ParserNodeRef>(this);
        RecordUndo(undo, MakeUndoCmd([self, value] { self->SetProperty(value, nullptr); }),
                   MakeUndoCmd([self, old = prop_] { self->SetProperty(old, nullptr); }));
    }
    prop_ = value;
}

bool ParserNode::Save(IStreamWrite* s, int itemCount, ParserItemRef* items, int nodeCount,
                      ParserNodeRef* nodes) {
    // Answers selection and target by scanning the arrays, costing itemCount plus nodeCount per
    // link. This suits a few nodes, while a whole document uses hash tables instead.
    return SaveRecord(
        s,
        [&](const object& link) {
            for (int i = 0; i < itemCount; ++i)
                if (items[i].same(link)) return true;
            return false;
        },
        [&](const object& node) {
            for (int i = 0; i < nodeCount; ++i)
                if (nodes[i].same(node)) return i;
            return -1;
        });
}

bool ParserNode::SaveRecord(IStreamWrite* s, const std::function<bool(const object&)>& selected,
                            const std::function<int(const object&)>& targetOf) {
    // Field order must match ReadNodeFields exactly.
    if (!WriteInt32(*s, kRecordVersion) || !WriteInt32(*s, prop_.x) || !WriteInt32(*s, prop_.y) ||
        !WriteInt32(*s, prop_.command) || !WriteString(*s, prop_.tagName) ||
        !WriteString(*s, prop_.attrName) || !WriteString(*s, prop_.attrValue) ||
        !WriteString(*s, prop_.textAttrName) || !WriteString(*s, prop_.descText))
        return false;

    // Only links that are selected and lead to a saved node are written.
    struct LinkData {
        ParserLinkRef link;
        int32_t target;
    };
    std::vector<LinkData> written;
    // Links go in output order, and skipped links simply leave gaps, so the written links keep
    // their relative priority.
    for (int k = 0; k < GetOutputCount(); ++k) {
        korvel::GraphLinkRef link = GetOutput(k);
        if (!selected(link)) continue;
        const int target = targetOf(link->GetOutput());
        ParserLinkRef asParser = link;
        if (target < 0 || !asParser) continue;
        written.push_back({asParser, target});
    }
    // Links are filtered first because their count precedes their records.
    if (!WriteInt32(*s, static_cast<int32_t>(written.size()))) return false;
    // Each link's target index comes just before its record, which is the order Load reads them.
    for (LinkData& d : written)
        if (!WriteInt32(*s, d.target) || !d.link->Save(s)) return false;
    return true;
}

// Mirrors the node writer. It stops at the link count, which the caller reads next.
bool ReadNodeFields(IStreamRead* s, NodeProperty& p) {
    return ReadVersion(s) && ReadInt32(*s, p.x) && ReadInt32(*s, p.y) && ReadInt32(*s, p.command) &&
           ReadString(*s, p.tagName) && ReadString(*s, p.attrName) && ReadString(*s, p.attrValue) &&
           ReadString(*s, p.textAttrName) && ReadString(*s, p.descText);
}

// Mirrors ParserLink::Save field by field.
bool ReadLinkFields(IStreamRead* s, LinkProperty& p) {
    return ReadVersion(s) && ReadInt32(*s, p.x) && ReadInt32(*s, p.y) && ReadInt32(*s, p.style) &&
           ReadInt32(*s, p.width) && ReadInt32(*s, p.align) && ReadInt32(*s, p.condition) &&
           ReadString(*s, p.regex) && ReadInt32(*s, p.textAction) && ReadString(*s, p.parserName);
}

// Fills `prop_` first, so a failure later still leaves the node's fields changed.
bool ParserNode::Load(IStreamRead* s, korvel::IGraph* graph) {
    if (!ReadNodeFields(s, prop_)) return false;
    int32_t count;
    if (!ReadInt32(*s, count)) return false;
    for (int32_t i = 0; i < count; ++i) {
        int32_t t;
        // The target must be an existing node of `graph`, and it may come later in the file as
        // long as it was created beforehand.
        if (!ReadInt32(*s, t) || t < 0 || t >= graph->GetNodeCount()) return false;
        korvel::GraphNodeRef target = graph->GetNode(t);
        // Output slot i keeps the saved priority, and the link takes the last input slot of its
        // target.
        korvel::GraphLinkRef link = NewLink(i, target, target->GetInputCount(), nullptr);
        ParserLinkRef asParser = link;
        if (!asParser || !asParser->Load(s)) return false;
    }
    return true;
}

// ---- ParserLink

void* ParserLink::query_interface(const korvel::iid& id) noexcept {
    if (id == IParserLink_IID::get()) return static_cast<IParserLink*>(this);
    if (id == IParserItem_IID::get()) return static_cast<IParserItem*>(this);
    return GraphLink::query_interface(id);
}

// Same undo pattern as ParserNode::SetProperty.
void ParserLink::SetProperty(const LinkProperty& value, IUndoList* undo) {
    if (undo) {
        ParserLinkRef self = Self<ParserLinkRef>(this);
        RecordUndo(undo, MakeUndoCmd([self, value] { self->SetProperty(value, nullptr); }),
                   MakeUndoCmd([self, old = prop_] { self->SetProperty(old, nullptr); }));
    }
    prop_ = value;
}

// Field order must match ReadLinkFields.
bool ParserLink::Save(IStreamWrite* s) {
    return WriteInt32(*s, kRecordVersion) && WriteInt32(*s, prop_.x) && WriteInt32(*s, prop_.y) &&
           WriteInt32(*s, prop_.style) && WriteInt32(*s, prop_.width) &&
           WriteInt32(*s, prop_.align) && WriteInt32(*s, prop_.condition) &&
           WriteString(*s, prop_.regex) && WriteInt32(*s, prop_.textAction) &&
           WriteString(*s, prop_.parserName);
}

// Reads only the fields, because the target index before them was already read by the node's
// loader.
bool ParserLink::Load(IStreamRead* s) { return ReadLinkFields(s, prop_); }

}  // namespace document

/*
 * Runs the node commands, saves and loads their string fields, and replays their output records
 * into a Xerces DOM. Text commands forward to the parser service. Record commands turn their
 * fields, or the current text, into a Gen record on Execute; PushTag and SetAttr keep one cached
 * record and build a new one only after a field changed. Each Gen's Generate and Emit wraps its
 * copied values in a RecordView and passes it to GenerateRecord or EmitRecord, so record objects
 * and the compact log replay under the same rules. CreateParserCmd builds commands for compiled
 * files from the runtime command table.
 */
#include "runtime/parser_cmd.h"

#include <xercesc/dom/DOM.hpp>

#include "base/stream_io.h"
#include "runtime/command_table.h"
#include "runtime/xml_writer.h"

namespace korvel {

using namespace xercesc_3_2;

// The cast gives the address of the IParserCmd subobject, which is what a caller asking for that
// interface must receive; any other identifier goes to object_base.
void* ParserCmdBase::query_interface(const iid& id) noexcept {
    if (id == IParserCmd_IID::get()) return static_cast<IParserCmd*>(this);
    return object_base::query_interface(id);
}

// A record answers both replay interfaces, so one object serves the kObject case of GenerateRecord
// and of EmitRecordTo.
void* ParserGenBase::query_interface(const iid& id) noexcept {
    if (id == IXmlParserProcessGen_IID::get()) return static_cast<IXmlParserProcessGen*>(this);
    if (id == IXmlRecord_IID::get()) return static_cast<IXmlRecord*>(this);
    return object_base::query_interface(id);
}

// ---- text commands

void ClearTextParserCmd::Execute(IParserService* service, object&) { service->ClearText(); }
void PushTextParserCmd::Execute(IParserService* service, object&) { service->PushText(); }
void PopTextParserCmd::Execute(IParserService* service, object&) { service->PopText(); }

// ---- record commands

void PushTagParserCmd::Execute(IParserService*, object& record) {
    // A new record is built on the first firing or after tagName changed. For example, if tagName
    // is edited from "a" to "b" between firings, the next firing builds a fresh record, while the
    // earlier one, still held elsewhere, keeps "a". The cached record is never modified.
    if (!cachedGen_ || cachedGen_->tagName != tagName) {
        cachedGen_ = new Gen(tagName);
        // cached_ owns the record; cachedGen_ points at the same object so the next firing can
        // compare fields without an interface query.
        cached_ = object(static_cast<iobject*>(static_cast<object_base*>(cachedGen_)), adopt);
    }
    record = cached_;
}
bool PushTagParserCmd::Save(IStreamWrite* s) { return WriteString(*s, tagName); }
bool PushTagParserCmd::Load(IStreamRead* s) { return ReadString(*s, tagName); }

void PopTagParserCmd::Execute(IParserService*, object& record) {
    // A PopTag record carries no data, so it is built on the first firing and shared by every
    // later one.
    if (!cached_) cached_ = make_object<Gen>();
    record = cached_;
}

void SetAttrParserCmd::Execute(IParserService*, object& record) {
    // A change in either field builds a new shared record, as in PushTag.
    if (!cachedGen_ || cachedGen_->attrName != attrName || cachedGen_->attrValue != attrValue) {
        cachedGen_ = new Gen(attrName, attrValue);
        cached_ = object(static_cast<iobject*>(static_cast<object_base*>(cachedGen_)), adopt);
    }
    record = cached_;
}
bool SetAttrParserCmd::Save(IStreamWrite* s) {
    return WriteString(*s, attrName) && WriteString(*s, attrValue);
}
bool SetAttrParserCmd::Load(IStreamRead* s) {
    // Both strings are read into locals first and assigned only once both reads succeed, so a
    // short stream leaves the command's fields as they were.
    string name, value;
    if (!ReadString(*s, name) || !ReadString(*s, value)) return false;
    attrName = std::move(name);
    attrValue = std::move(value);
    return true;
}

void SetAttrTextParserCmd::Execute(IParserService* service, object& record) {
    // There is no cache here, because the value is the text current at this firing.
    record = make_object<Gen>(attrName, service->GetText());
}
bool SetAttrTextParserCmd::Save(IStreamWrite* s) { return WriteString(*s, attrName); }
bool SetAttrTextParserCmd::Load(IStreamRead* s) { return ReadString(*s, attrName); }

void SetTextParserCmd::Execute(IParserService* service, object& record) {
    record = make_object<Gen>(service->GetText());
}

bool DescParserCmd::Save(IStreamWrite* s) { return WriteString(*s, descText); }
bool DescParserCmd::Load(IStreamRead* s) { return ReadString(*s, descText); }

// ---- replay rules. Every DOM exception is caught here, at the call that raised it, and
// noted for XmlOutOfMemory.

bool GenerateRecord(const RecordView& r, DOMDocument* document, DOMNode** current) {
    // *current is the node that new content attaches to. A false result means generation failed; a
    // record that is skipped still returns true.
    switch (r.kind) {
        case RecordKind::kPushTag: {
            if (!*current) return false;
            // An empty tag name succeeds without creating anything, matching EmitRecordTo.
            if (r.name.empty()) return true;
            try {
                DOMElement* e = document->createElement(r.name.data());
                if (!e) return false;
                (*current)->appendChild(e);
                *current = e;
                return true;
            } catch (...) {
                NoteXmlFailure();  // lack of memory is no refusal of the document
                return false;
            }
        }
        case RecordKind::kPopTag: {
            if (!*current) return false;
            // PopTag moves to the parent. For example, a push of "a" followed by two pops first
            // returns to the document node; the second pop finds no parent and fails, and *current
            // stays valid.
            DOMNode* parent = (*current)->getParentNode();
            if (!parent) return false;
            *current = parent;
            return true;
        }
        case RecordKind::kAttr: {
            if (!*current) return false;
            if (r.name.empty() || r.value.empty()) return true;
            // Only an element can carry an attribute; after a PopTag above the document
            // element the current node is the document itself and the generation fails.
            if ((*current)->getNodeType() != DOMNode::ELEMENT_NODE) return false;
            try {
                static_cast<DOMElement*>(*current)->setAttribute(r.name.data(), r.value.data());
                return true;
            } catch (...) {
                NoteXmlFailure();  // lack of memory is no refusal of the document
                return false;
            }
        }
        case RecordKind::kText: {
            if (!*current) return false;
            // Empty text adds nothing. Text is appended as a child and *current does not move, so
            // two text records in one element give two adjacent text nodes.
            if (r.value.empty()) return true;
            try {
                DOMText* t = document->createTextNode(r.value.data());
                if (!t) return false;
                (*current)->appendChild(t);
                return true;
            } catch (...) {
                NoteXmlFailure();  // lack of memory is no refusal of the document
                return false;
            }
        }
        case RecordKind::kObject: {
            auto* gen = InterfaceOf<IXmlParserProcessGen, IXmlParserProcessGen_IID>(*r.record);
            // A kObject record without the DOM interface is skipped and counts as success.
            return !gen || gen->Generate(document, current);
        }
    }
    // Reached only for a kind outside the enumeration.
    return false;
}

bool EmitRecord(const RecordView& r, IXmlRecordSink& sink) { return EmitRecordTo(r, sink); }

// ---- the record objects replay through the same rules

namespace {
// The views point into the record's own strings, which outlive the single replay call they are
// made for.
RecordView TagView(const string& tag) { return {RecordKind::kPushTag, tag, {}, nullptr}; }
RecordView AttrView(const string& n, const string& v) { return {RecordKind::kAttr, n, v, nullptr}; }
RecordView TextView(const string& t) { return {RecordKind::kText, {}, t, nullptr}; }
// A pop carries nothing, so one constant view serves every PopTag record.
constexpr RecordView kPopView{RecordKind::kPopTag, {}, {}, nullptr};
}  // namespace

bool PushTagParserCmd::Gen::Generate(DOMDocument* document, DOMNode** current) {
    return GenerateRecord(TagView(tagName), document, current);
}
bool PopTagParserCmd::Gen::Generate(DOMDocument* document, DOMNode** current) {
    return GenerateRecord(kPopView, document, current);
}
bool AttrGenBase::Generate(DOMDocument* document, DOMNode** current) {
    return GenerateRecord(AttrView(attrName, attrValue), document, current);
}
bool SetTextParserCmd::Gen::Generate(DOMDocument* document, DOMNode** current) {
    return GenerateRecord(TextView(text), document, current);
}

bool PushTagParserCmd::Gen::Emit(IXmlRecordSink& sink) {
    return EmitRecord(TagView(tagName), sink);
}
bool PopTagParserCmd::Gen::Emit(IXmlRecordSink& sink) { return EmitRecord(kPopView, sink); }
bool AttrGenBase::Emit(IXmlRecordSink& sink) {
    return EmitRecord(AttrView(attrName, attrValue), sink);
}
bool SetTextParserCmd::Gen::Emit(IXmlRecordSink& sink) { return EmitRecord(TextView(text), sink); }

// ---- factory

object CreateParserCmd(const iid& id) {
    // An identifier without a row gives an empty holder instead of a command.
    const RuntimeCommand* row = FindRuntimeCommand(id);
    return row ? row->create() : object();
}

}  // namespace korvel

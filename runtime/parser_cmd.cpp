#include "runtime/parser_cmd.h"

#include <xercesc/dom/DOM.hpp>

#include "base/stream_io.h"

namespace korvel {

using namespace xercesc_3_2;

void* ParserCmd_bs::query_interface(const iid& id) noexcept {
    if (id == IParserCmd_IID::get()) return static_cast<IParserCmd*>(this);
    return object_base::query_interface(id);
}

void* ParserGen_bs::query_interface(const iid& id) noexcept {
    if (id == IXmlParserProcessGen_IID::get()) return static_cast<IXmlParserProcessGen*>(this);
    if (id == IXmlRecord_IID::get()) return static_cast<IXmlRecord*>(this);
    return object_base::query_interface(id);
}

// ---- text commands

void ClearTextParserCmd::Execute(IParserSurvice* service, object&) { service->ClearText(); }
void PushTextParserCmd::Execute(IParserSurvice* service, object&) { service->PushText(); }
void PopTextParserCmd::Execute(IParserSurvice* service, object&) { service->PopText(); }

// ---- record commands

void PushTagParserCmd::Execute(IParserSurvice*, object& record) {
    if (!cachedGen_ || cachedGen_->tagName != tagName) {
        cachedGen_ = new Gen(tagName);
        cached_ = object(static_cast<iobject*>(static_cast<object_base*>(cachedGen_)), adopt);
    }
    record = cached_;
}
bool PushTagParserCmd::Save(IStreamWrite* s) { return WriteString(*s, tagName); }
bool PushTagParserCmd::Load(IStreamRead* s) { return ReadString(*s, tagName); }

void PopTagParserCmd::Execute(IParserSurvice*, object& record) {
    if (!cached_) cached_ = make_object<Gen>();
    record = cached_;
}

void SetAttrParserCmd::Execute(IParserSurvice*, object& record) {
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
    string name, value;
    if (!ReadString(*s, name) || !ReadString(*s, value)) return false;
    attrName = std::move(name);
    attrValue = std::move(value);
    return true;
}

void SetAttrTextParserCmd::Execute(IParserSurvice* service, object& record) {
    record = make_object<Gen>(attrName, service->GetText());
}
bool SetAttrTextParserCmd::Save(IStreamWrite* s) { return WriteString(*s, attrName); }
bool SetAttrTextParserCmd::Load(IStreamRead* s) { return ReadString(*s, attrName); }

void SetTextParserCmd::Execute(IParserSurvice* service, object& record) {
    record = make_object<Gen>(service->GetText());
}

bool DescParserCmd::Save(IStreamWrite* s) { return WriteString(*s, descText); }
bool DescParserCmd::Load(IStreamRead* s) { return ReadString(*s, descText); }

// ---- DOM replay. Every DOM exception is caught here, at the call that raised it.

bool PushTagParserCmd::Gen::Generate(DOMDocument* document, DOMNode** current) {
    if (!*current) return false;
    if (tagName.empty()) return true;
    try {
        DOMElement* e = document->createElement(tagName.c_str());
        if (!e) return false;
        (*current)->appendChild(e);
        *current = e;
        return true;
    } catch (...) {
        return false;
    }
}

bool PopTagParserCmd::Gen::Generate(DOMDocument*, DOMNode** current) {
    if (!*current) return false;
    DOMNode* parent = (*current)->getParentNode();
    if (!parent) return false;
    *current = parent;
    return true;
}

bool AttrGen_bs::Generate(DOMDocument*, DOMNode** current) {
    if (!*current) return false;
    if (attrName.empty() || attrValue.empty()) return true;
    // Only an element can carry an attribute; after a PopTag above the document element the
    // current node is the document itself and the generation fails.
    if ((*current)->getNodeType() != DOMNode::ELEMENT_NODE) return false;
    try {
        static_cast<DOMElement*>(*current)->setAttribute(attrName.c_str(), attrValue.c_str());
        return true;
    } catch (...) {
        return false;
    }
}

bool SetTextParserCmd::Gen::Generate(DOMDocument* document, DOMNode** current) {
    if (!*current) return false;
    if (text.empty()) return true;
    try {
        DOMText* t = document->createTextNode(text.c_str());
        if (!t) return false;
        (*current)->appendChild(t);
        return true;
    } catch (...) {
        return false;
    }
}

// ---- sink replay: the same empty-value rules as the DOM replay

bool PushTagParserCmd::Gen::Emit(IXmlRecordSink& sink) {
    return tagName.empty() || sink.PushTag(tagName);
}
bool PopTagParserCmd::Gen::Emit(IXmlRecordSink& sink) { return sink.PopTag(); }
bool AttrGen_bs::Emit(IXmlRecordSink& sink) {
    return attrName.empty() || attrValue.empty() || sink.SetAttr(attrName, attrValue);
}
bool SetTextParserCmd::Gen::Emit(IXmlRecordSink& sink) {
    return text.empty() || sink.SetText(text);
}

// ---- factory

object CreateParserCmd(const iid& id) {
    if (id == ClearTextParserCmd::kClassId) return make_object<ClearTextParserCmd>();
    if (id == PushTagParserCmd::kClassId) return make_object<PushTagParserCmd>();
    if (id == PopTagParserCmd::kClassId) return make_object<PopTagParserCmd>();
    if (id == SetAttrParserCmd::kClassId) return make_object<SetAttrParserCmd>();
    if (id == SetAttrTextParserCmd::kClassId) return make_object<SetAttrTextParserCmd>();
    if (id == SetTextParserCmd::kClassId) return make_object<SetTextParserCmd>();
    if (id == PushTextParserCmd::kClassId) return make_object<PushTextParserCmd>();
    if (id == PopTextParserCmd::kClassId) return make_object<PopTextParserCmd>();
    if (id == DescParserCmd::kClassId) return make_object<DescParserCmd>();
    return object();
}

}  // namespace korvel

#include "runtime/xml_writer.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLChar.hpp>

namespace korvel {

using namespace xercesc_3_2;

string OutputEncoding(const string& setting) { return setting.empty() ? u"UTF-8" : setting; }

namespace {

// Characters an XML 1.0 document can carry: #x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD]
// and surrogate pairs; a lone surrogate is not one.
bool AllValidXmlChars(const string& s) {
    const size_t n = s.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c >= 0x20 && c < 0xD800) continue;
        if (c == 0x9 || c == 0xA || c == 0xD) continue;
        if (c >= 0xE000 && c <= 0xFFFD) continue;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

// Answers whether the output encoding can represent every character of a string; owns one
// transcoder for the encoding.
class Representable {
public:
    explicit Representable(const string& encoding) {
        XMLTransService::Codes code;
        xc_.reset(XMLPlatformUtils::fgTransService->makeNewTranscoderFor(
            encoding.c_str(), code, 1024, XMLPlatformUtils::fgMemoryManager));
        if (code != XMLTransService::Ok) xc_.reset();
    }
    bool ok() const noexcept { return xc_ != nullptr; }
    bool All(const string& s) {
        for (size_t i = 0; i < s.size(); ++i) {
            uint32_t c = s[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) {
                c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                ++i;
            }
            if (c < 0x80) continue;  // every supported output encoding has ASCII
            if (!xc_->canTranscodeTo(c)) return false;
        }
        return true;
    }

private:
    std::unique_ptr<XMLTranscoder> xc_;
};

// The checks on the settings that both paths share.
bool SettingsWritable(const DocumentSettings& st, Representable& rep) {
    if (!rep.ok()) return false;
    if (!rep.All(st.documentTag)) return false;
    if (st.doctypeName.empty()) return true;
    if (!rep.All(st.doctypeName) || !rep.All(st.publicId) || !rep.All(st.systemId)) return false;
    // A public id needs a system id; ids are written between double quotes without escaping.
    if (!st.publicId.empty() && st.systemId.empty()) return false;
    if (st.publicId.find(u'"') != string::npos || st.systemId.find(u'"') != string::npos)
        return false;
    return true;
}

bool ValidName(const string& name) {
    return !name.empty() && XMLChar1_0::isValidName(name.c_str(), name.size());
}

class ErrorFlag : public DOMErrorHandler {
public:
    bool handleError(const DOMError&) override {
        failed = true;
        return false;  // stop serialising
    }
    bool failed = false;
};

// The walk behind SerializeDocument's refusals that the serializer itself would let through.
bool DomWritable(DOMNode* node, Representable& rep) {
    for (DOMNode* n = node; n; n = n->getNextSibling()) {
        if (n->getNodeType() == DOMNode::ELEMENT_NODE) {
            DOMNamedNodeMap* attrs = n->getAttributes();
            for (XMLSize_t i = 0; attrs && i < attrs->getLength(); ++i)
                if (!rep.All(attrs->item(i)->getNodeName())) return false;
        }
        if (n->getFirstChild() && !DomWritable(n->getFirstChild(), rep)) return false;
    }
    return true;
}

}  // namespace

bool SerializeDocument(DOMDocument* document, const string& encoding, bool pretty,
                       XMLFormatTarget& target) {
    if (!document) return false;
    const string enc = OutputEncoding(encoding);
    try {
        Representable rep(enc);
        DocumentSettings st;
        if (DOMElement* root = document->getDocumentElement()) st.documentTag = root->getTagName();
        if (DOMDocumentType* dt = document->getDoctype()) {
            st.doctypeName = dt->getName();
            st.publicId = dt->getPublicId() ? dt->getPublicId() : u"";
            st.systemId = dt->getSystemId() ? dt->getSystemId() : u"";
        }
        if (!SettingsWritable(st, rep) || !DomWritable(document->getDocumentElement(), rep))
            return false;

        DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(nullptr);
        if (!impl) return false;
        auto* ls = static_cast<DOMImplementationLS*>(impl);
        DOMLSSerializer* ser = ls->createLSSerializer();
        DOMLSOutput* out = ls->createLSOutput();
        ErrorFlag errors;
        ser->getDomConfig()->setParameter(XMLUni::fgDOMErrorHandler, &errors);
        if (pretty) ser->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
        out->setByteStream(&target);
        out->setEncoding(enc.c_str());
        bool ok = false;
        try {
            ok = ser->write(document, out);
        } catch (...) {
            ok = false;
        }
        out->release();
        ser->release();
        return ok && !errors.failed;
    } catch (...) {
        return false;
    }
}

// ---- record writer

namespace {

constexpr int kDocumentNode = -1;

// Pass 1: replays the records against the DOM's rules, numbering the elements in the order
// they open and collecting each element's final attributes (an attribute may be set after the
// element's children, so it must be known before the start tag is written).
class CheckPass : public IXmlRecordSink {
public:
    explicit CheckPass(Representable& rep) : rep_(rep) {}

    bool PushTag(const string& name) override {
        if (current() == kDocumentNode) return false;  // a document has one element
        if (!ValidName(name) || !rep_.All(name)) return false;
        open_.push_back(static_cast<int>(attrSlot_.size()));
        attrSlot_.push_back(-1);
        return true;
    }
    bool PopTag() override {
        if (current() == kDocumentNode) return false;  // the document node has no parent
        open_.pop_back();
        if (open_.empty()) open_.push_back(kDocumentNode);
        return true;
    }
    bool SetAttr(const string& name, const string& value) override {
        const int e = current();
        if (e == kDocumentNode) return false;
        // The value is checked once it is final (FinalValuesValid): a later SetAttr of the same
        // name replaces it, so an invalid value that gets replaced never reaches the output.
        if (!ValidName(name) || !rep_.All(name)) return false;
        int& slot = attrSlot_[static_cast<size_t>(e)];
        if (slot < 0) {
            slot = static_cast<int>(attrs_.size());
            attrs_.emplace_back();
        }
        auto& list = attrs_[static_cast<size_t>(slot)];
        auto it = std::lower_bound(list.begin(), list.end(), name,
                                   [](const auto& a, const string& n) { return a.first < n; });
        if (it != list.end() && it->first == name)
            it->second = &value;
        else
            list.insert(it, {name, &value});
        return true;
    }
    bool SetText(const string& text) override {
        // The DOM accepts white space (and only white space) as a child of the document node;
        // it is written after the document element.
        if (current() == kDocumentNode)
            return XMLChar1_0::isAllSpaces(text.c_str(), text.size());
        return AllValidXmlChars(text);
    }

    bool FinalValuesValid() const {
        for (const auto& list : attrs_)
            for (const auto& a : list)
                if (!AllValidXmlChars(*a.second)) return false;
        return true;
    }

    void Start() {
        open_.assign(1, 0);  // the document element is element 0
        attrSlot_.assign(1, -1);
    }
    int current() const { return open_.back(); }

    // Attributes per element, sorted by name as the DOM keeps them; values point into the
    // records, which outlive the writer.
    std::vector<int> attrSlot_;
    std::vector<std::vector<std::pair<string, const string*>>> attrs_;

private:
    Representable& rep_;
    std::vector<int> open_;
};

// Pass 2: writes. Cannot fail except in the target.
class WritePass : public IXmlRecordSink {
public:
    WritePass(XMLFormatter& f, const CheckPass& check) : f_(f), check_(check) {}

    void OpenElement(const string& name) {
        CloseStartTag();
        f_.formatBuf(u"<", 1, XMLFormatter::NoEscapes);
        f_.formatBuf(name.data(), name.size(), XMLFormatter::NoEscapes);
        const int slot = check_.attrSlot_[static_cast<size_t>(next_++)];
        if (slot >= 0)
            for (const auto& [an, av] : check_.attrs_[static_cast<size_t>(slot)]) {
                f_.formatBuf(u" ", 1, XMLFormatter::NoEscapes);
                f_.formatBuf(an.data(), an.size(), XMLFormatter::NoEscapes);
                f_.formatBuf(u"=\"", 2, XMLFormatter::NoEscapes);
                f_.formatBuf(av->data(), av->size(), XMLFormatter::AttrEscapes,
                             XMLFormatter::UnRep_CharRef);
                f_.formatBuf(u"\"", 1, XMLFormatter::NoEscapes);
            }
        names_.push_back(&name);
        startOpen_ = true;
    }
    void CloseElement() {
        if (startOpen_) {
            f_.formatBuf(u"/>", 2, XMLFormatter::NoEscapes);
            startOpen_ = false;
        } else {
            const string& name = *names_.back();
            f_.formatBuf(u"</", 2, XMLFormatter::NoEscapes);
            f_.formatBuf(name.data(), name.size(), XMLFormatter::NoEscapes);
            f_.formatBuf(u">", 1, XMLFormatter::NoEscapes);
        }
        names_.pop_back();
    }
    void CloseAll() {
        while (!names_.empty()) CloseElement();
    }

    bool PushTag(const string& name) override {
        OpenElement(name);
        return true;
    }
    bool PopTag() override {
        CloseElement();
        return true;
    }
    bool SetAttr(const string&, const string&) override { return true; }
    bool SetText(const string& text) override {
        CloseStartTag();
        f_.formatBuf(text.data(), text.size(), XMLFormatter::CharEscapes,
                     XMLFormatter::UnRep_CharRef);
        return true;
    }

private:
    void CloseStartTag() {
        if (startOpen_) {
            f_.formatBuf(u">", 1, XMLFormatter::NoEscapes);
            startOpen_ = false;
        }
    }

    XMLFormatter& f_;
    const CheckPass& check_;
    std::vector<const string*> names_;
    size_t next_ = 0;
    bool startOpen_ = false;
};

}  // namespace

bool WriteRecordsAsXml(XmlParserProcess& engine, const DocumentSettings& st,
                       XMLFormatTarget& target) {
    const string enc = OutputEncoding(st.encoding);
    try {
        Representable rep(enc);
        if (!IsAcceptedDocumentTag(st.documentTag) || !SettingsWritable(st, rep)) return false;
        if (!st.doctypeName.empty() && !ValidName(st.doctypeName)) return false;

        CheckPass check(rep);
        check.Start();
        if (!engine.Replay(check) || !check.FinalValuesValid()) return false;

        XMLFormatter f(enc.c_str(), &target, XMLFormatter::NoEscapes, XMLFormatter::UnRep_Fail);
        const string decl = u"<?xml version=\"1.0\" encoding=\"" + enc + u"\" standalone=\"no\" ?>";
        f.formatBuf(decl.data(), decl.size(), XMLFormatter::NoEscapes);
        if (!st.doctypeName.empty()) {
            string dt = u"<!DOCTYPE " + st.doctypeName;
            if (!st.publicId.empty())
                dt += u" PUBLIC \"" + st.publicId + u"\" \"" + st.systemId + u"\"";
            else if (!st.systemId.empty())
                dt += u" SYSTEM \"" + st.systemId + u"\"";
            dt += u">";
            f.formatBuf(dt.data(), dt.size(), XMLFormatter::NoEscapes);
        }
        WritePass write(f, check);
        write.OpenElement(st.documentTag);
        engine.Replay(write);
        write.CloseAll();
        target.flush();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace korvel

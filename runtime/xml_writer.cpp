#include "runtime/xml_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLChar.hpp>

#include "base/output_file.h"
#include "runtime/parser_cmd.h"
#include "runtime/utf8_run_text.h"
#include "runtime/xml_writer_parts.h"

namespace korvel {

using namespace xercesc_3_2;
using namespace xml_detail;

namespace {
thread_local bool tOutOfMemory = false;
}

bool XmlOutOfMemory() noexcept { return tOutOfMemory; }

void xml_detail::SetOutOfMemory(bool outOfMemory) noexcept { tOutOfMemory = outOfMemory; }

void NoteXmlFailure() noexcept {
    tOutOfMemory = false;
    if (std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::bad_alloc&) {
            tOutOfMemory = true;
        } catch (const OutOfMemoryException&) {
            tOutOfMemory = true;
        } catch (...) {
        }
    }
}

string OutputEncoding(const string& setting) { return setting.empty() ? u"UTF-8" : setting; }

namespace {

class ErrorFlag : public DOMErrorHandler {
public:
    bool handleError(const DOMError&) override {
        failed = true;
        return false;  // stop serialising
    }
    bool failed = false;
};

// The walk behind SerializeDocument's refusals that the serializer itself would let through,
// and its depth limit: `node`, its descendants and its following siblings, in document order.
// Iterative, so a document nested as deep as memory allows is walked in constant stack.
bool DomWritable(DOMNode* node, Representable& rep) {
    DOMNode* const top = node ? node->getParentNode() : nullptr;
    int depth = 0;  // of n below node
    for (DOMNode* n = node; n;) {
        if (n->getNodeType() == DOMNode::ELEMENT_NODE) {
            DOMNamedNodeMap* attrs = n->getAttributes();
            for (XMLSize_t i = 0; attrs && i < attrs->getLength(); ++i)
                if (!rep.All(attrs->item(i)->getNodeName())) return false;
        }
        if (DOMNode* child = n->getFirstChild()) {
            if (++depth > kMaxSerializedDepth && child->getNodeType() == DOMNode::ELEMENT_NODE)
                return false;
            n = child;
            continue;
        }
        while (n && n != top && !n->getNextSibling()) {
            n = n->getParentNode();
            --depth;
        }
        n = n && n != top ? n->getNextSibling() : nullptr;
    }
    return true;
}

}  // namespace

bool SerializeDocument(DOMDocument* document, const string& encoding, bool pretty,
                       XMLFormatTarget& target) {
    NoteXmlFailure();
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
        if (pretty) {
            DOMConfiguration* config = ser->getDomConfig();
            config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
            // Xerces' own addition to pretty printing, on by default, puts a blank line before
            // every child of the document element; indentation alone is what is asked for.
            config->setParameter(XMLUni::fgDOMWRTXercesPrettyPrint, false);
        }
        out->setByteStream(&target);
        out->setEncoding(enc.c_str());
        bool ok = false;
        try {
            ok = ser->write(document, out);
        } catch (...) {
            NoteXmlFailure();
            ok = false;
        }
        out->release();
        ser->release();
        return ok && !errors.failed;
    } catch (...) {
        NoteXmlFailure();
        return false;
    }
}

// ---- record writer
//
// Both passes stream: they keep state only for the open elements, plus the final attributes
// of "late" elements, those that receive an attribute after their start tag would have been
// written (after a child or a text). Pass 1 finds those and checks everything the DOM and the
// serializer check; pass 2 writes, taking a late element's attributes from pass 1.

bool WriteRecordsAsXml(XmlParserProcess& engine, const DocumentSettings& st,
                       XMLFormatTarget& target) {
    NoteXmlFailure();
    const string enc = OutputEncoding(st.encoding);
    try {
        Representable rep(enc);
        if (!HeaderAccepted(st, rep)) return false;
        RecordCheckPass check(rep);
        if (!engine.Replay(check) || !check.Finish()) return false;
        WriteDocument(st, enc, target, check.late, [&](IXmlRecordSink& w) { engine.Replay(w); });
        return true;
    } catch (...) {
        NoteXmlFailure();
        return false;
    }
}

int RecordNesting(XmlParserProcess& engine) {
    NestingSink sink;
    engine.Replay(sink);
    return sink.deepest;
}

namespace {

// The refusals of the settings alone, found before any record: an unknown encoding, a document
// tag that is no name or cannot be written, a DOCTYPE the header cannot carry. True, with `why`
// filled, when there is one.
bool HeaderRefusal(const DocumentSettings& st, Representable& rep, XmlRefusal& why) {
    using What = XmlRefusal::What;
    if (!rep.ok()) {
        why.what = What::kEncoding;
        why.name = why.encoding;
        return true;
    }
    if (!IsAcceptedDocumentTag(st.documentTag) || !rep.All(st.documentTag)) {
        why.what = What::kDocumentTag;
        why.name = st.documentTag;
        const size_t bad = rep.First(st.documentTag);
        why.unrepresentable = bad != kAllGood && ValidName(st.documentTag);
        why.character =
            why.unrepresentable ? CharAt(st.documentTag, bad) : FirstBadNameChar(st.documentTag);
        return true;
    }
    if (!HeaderAccepted(st, rep)) {
        why.what = What::kDoctype;
        why.name = st.doctypeName;
        return true;
    }
    return false;
}

}  // namespace

XmlRefusal ExplainXmlRefusal(XmlParserProcess& engine, const DocumentSettings& st) {
    XmlRefusal why;
    why.encoding = OutputEncoding(st.encoding);
    try {
        Representable rep(why.encoding);
        if (HeaderRefusal(st, rep, why)) return why;
        RecordCheckPass check(rep, &why);
        if (engine.Replay(check)) check.Finish();
    } catch (...) {
    }
    return why;
}

// ---- locating a refusal

// A sink in front of the check pass that knows which record it is given and where that record
// came from, and keeps the path of open elements, so that the first refusal gets a place.
struct XmlRefusalFinder::Impl final : IXmlRecordSink {
    struct Element {
        std::string step;                                       // "name[n]"
        std::unordered_map<string, int> children;               // how many children so far, by name
        std::unordered_map<string, std::pair<int, int>> attrs;  // each attribute's span
    };
    explicit Impl(const DocumentSettings& st) : rep(OutputEncoding(st.encoding)) {
        why.encoding = OutputEncoding(st.encoding);
        open.push_back({"/" + ToUtf8(st.documentTag), {}, {}});
        if (HeaderRefusal(st, rep, why))
            done = true;
        else
            check = std::make_unique<RecordCheckPass>(rep, &why);
    }
    std::string Path() const {
        std::string p;
        for (const Element& e : open) p += e.step;
        return p;
    }
    // Notes the place of a refusal the check pass has just made.
    bool Refused(std::string element, int at, int end) {
        why.element = std::move(element);
        why.located = true;
        why.from = at;
        why.to = end;
        done = true;
        return false;
    }
    bool PushTag(std::u16string_view name) override {
        if (!check->PushTag(name)) return Refused(Path() + "/" + ToUtf8(name), from, to);
        const int n = open.empty() ? 1 : ++open.back().children[string(name)];
        open.push_back({"/" + ToUtf8(name) + "[" + std::to_string(n) + "]", {}, {}});
        return true;
    }
    bool PopTag() override {
        // An attribute's value is judged when its element closes: the attribute is the place.
        if (!check->PopTag()) {
            if (why.what == XmlRefusal::What::kAttributeValue && !open.empty()) {
                const auto span = open.back().attrs[why.name];
                return Refused(Path() + "/@" + ToUtf8(why.name), span.first, span.second);
            }
            return Refused(Path(), from, to);
        }
        if (open.size() > 1) open.pop_back();
        return true;
    }
    bool SetAttr(std::u16string_view name, std::u16string_view value) override {
        if (!check->SetAttr(name, value)) return Refused(Path() + "/@" + ToUtf8(name), from, to);
        if (!open.empty()) open.back().attrs[string(name)] = {from, to};
        return true;
    }
    bool SetText(std::u16string_view text) override {
        if (!check->SetText(text)) return Refused(Path() + "/text()", from, to);
        return true;
    }

    XmlRefusal why;
    Representable rep;
    std::unique_ptr<RecordCheckPass> check;
    std::vector<Element> open;  // the document element first
    int from = 0, to = 0;       // the span of the record being taken
    bool done = false;
};

XmlRefusalFinder::XmlRefusalFinder(const DocumentSettings& st) : d_(std::make_unique<Impl>(st)) {}
XmlRefusalFinder::~XmlRefusalFinder() = default;

bool XmlRefusalFinder::Take(const RecordView& record, int from, int to) {
    if (d_->done) return false;
    d_->from = from;
    d_->to = to;
    try {
        return EmitRecord(record, *d_);
    } catch (...) {
        return d_->done = true, false;
    }
}

const XmlRefusal& XmlRefusalFinder::Finish() {
    if (!d_->done && d_->check && !d_->check->Finish()) {
        // Only an attribute value is judged at the end, on its element's close.
        if (d_->why.what == XmlRefusal::What::kAttributeValue && !d_->open.empty()) {
            const auto span = d_->open.back().attrs[d_->why.name];
            d_->Refused(d_->Path() + "/@" + ToUtf8(d_->why.name), span.first, span.second);
        }
    }
    d_->done = true;
    return d_->why;
}

std::string DescribeXmlRefusal(const XmlRefusal& why) {
    using What = XmlRefusal::What;
    const std::string name = ToUtf8(why.name), encoding = ToUtf8(why.encoding);
    std::string subject;
    switch (why.what) {
        case What::kNone:
            return {};
        case What::kEncoding:
            return "the output encoding \"" + name + "\" is unknown";
        case What::kDoctype:
            return "the DOCTYPE \"" + name + "\" or its identifiers cannot be written in " +
                   encoding;
        case What::kStructure:
            return "an element, attribute or text lies outside the document element (a PopTag "
                   "too many, or a second top-level element)" +
                   (why.element.empty() ? std::string() : " at " + why.element);
        case What::kDocumentTag:
            subject = "the document tag \"" + name + "\"";
            break;
        case What::kTagName:
            subject = "the tag \"" + name + "\"";
            break;
        case What::kAttributeName:
            subject = "the attribute name \"" + name + "\"";
            break;
        case What::kAttributeValue:
            subject = "the value of the attribute \"" + name + "\"";
            break;
        case What::kText:
            subject = "the text";
            break;
    }
    if (!why.element.empty() && why.what != What::kDocumentTag) subject += " at " + why.element;
    if (!why.character) return subject + " is not an XML name";
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(why.character));
    std::string character = code;
    const char32_t c = why.character;
    if (c > 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && !IsSurrogate(c) && c < 0xFFFE) {
        std::u16string one;
        AppendChar(one, c);
        character = "'" + ToUtf8(one) + "' (" + code + ")";
    }
    if (why.unrepresentable)
        return subject + " holds the character " + character + ", which " + encoding +
               " cannot represent";
    if (why.what == What::kTagName || why.what == What::kAttributeName)
        return subject + " is not an XML name (the character " + character + ")";
    return subject + " holds the character " + character + ", which XML cannot hold";
}

}  // namespace korvel

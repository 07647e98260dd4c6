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

namespace korvel {

using namespace xercesc_3_2;

namespace {
thread_local bool tOutOfMemory = false;
}

bool XmlOutOfMemory() noexcept { return tOutOfMemory; }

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

constexpr size_t kAllGood = std::u16string_view::npos;

// The character at i (a surrogate pair as one).
char32_t CharAt(std::u16string_view s, size_t i) {
    const char16_t c = s[i];
    return IsPairAt(s, i) ? CombineSurrogates(c, s[i + 1]) : c;
}

// Characters an XML 1.0 document can carry: #x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD]
// and surrogate pairs; a lone surrogate is not one. The index of the first other one.
size_t FirstInvalidXmlChar(std::u16string_view s) {
    const size_t n = s.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c >= 0x20 && c < 0xD800) continue;
        if (c == 0x9 || c == 0xA || c == 0xD) continue;
        if (c >= 0xE000 && c <= 0xFFFD) continue;
        if (IsPairAt(s, i)) {
            ++i;
            continue;
        }
        return i;
    }
    return kAllGood;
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
    bool All(std::u16string_view s) { return First(s) == kAllGood; }
    // The index of the first character the encoding cannot represent.
    size_t First(std::u16string_view s) {
        for (size_t i = 0; i < s.size(); ++i) {
            uint32_t c = s[i];
            const size_t at = i;
            // (Only valid XML characters reach here: a high surrogate has its low one.)
            if (IsHighSurrogate(c) && i + 1 < s.size()) {
                c = CombineSurrogates(s[i], s[i + 1]);
                ++i;
            }
            if (c < 0x80) continue;  // every supported output encoding has ASCII
            if (!xc_->canTranscodeTo(c)) return at;
        }
        return kAllGood;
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

bool ValidName(std::u16string_view name) {
    return !name.empty() && XMLChar1_0::isValidName(name.data(), name.size());
}

// The first character that makes a name invalid (0 for an empty name).
char32_t FirstBadNameChar(std::u16string_view name) {
    for (size_t i = 0; i < name.size(); ++i)
        if (!(i == 0 ? XMLChar1_0::isFirstNameChar(name[i]) : XMLChar1_0::isNameChar(name[i])))
            return CharAt(name, i);
    return 0;
}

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

namespace {

using Attrs = std::vector<std::pair<string, string>>;

void SetSorted(Attrs& list, std::u16string_view name, std::u16string_view value) {
    auto it = std::lower_bound(
        list.begin(), list.end(), name,
        [](const auto& a, std::u16string_view n) { return std::u16string_view(a.first) < n; });
    if (it != list.end() && it->first == name)
        it->second = value;
    else
        list.insert(it, {string(name), string(value)});
}

}  // namespace

class RecordCheckPass final : public IXmlRecordSink {
public:
    using What = XmlRefusal::What;
    // why, when given, receives the first refusal.
    explicit RecordCheckPass(Representable& rep, XmlRefusal* why = nullptr) : rep_(rep), why_(why) {
        open_.push_back(Open{0});
    }

    bool PushTag(std::u16string_view name) override {
        if (!ok_) return false;
        if (open_.empty()) return Refuse(What::kStructure);
        if (!NameWritable(name, What::kTagName)) return false;
        open_.back().hasContent = true;
        open_.push_back(Open{nextOrdinal_++});
        return true;
    }
    bool PopTag() override {
        if (!ok_) return false;
        if (open_.empty()) return Refuse(What::kStructure);  // the document node has no parent
        Close();
        return ok_;
    }
    bool SetAttr(std::u16string_view name, std::u16string_view value) override {
        // Only an element carries attributes; the value is checked once final (on close).
        if (!ok_) return false;
        if (open_.empty()) return Refuse(What::kStructure);
        if (!NameWritable(name, What::kAttributeName)) return false;
        Open& e = open_.back();
        if (e.hasContent) e.late = sawLate = true;
        SetSorted(e.attrs, name, value);
        return true;
    }
    bool SetText(std::u16string_view text) override {
        if (!ok_) return false;
        // The DOM accepts white space (and only white space) as a child of the document node.
        if (open_.empty())
            return XMLChar1_0::isAllSpaces(text.data(), text.size()) || Refuse(What::kStructure);
        open_.back().hasContent = true;
        const size_t bad = FirstInvalidXmlChar(text);
        return bad == kAllGood || Refuse(What::kText, {}, CharAt(text, bad));
    }
    // Closes what is still open; false when anything was refused.
    bool Finish() {
        while (ok_ && !open_.empty()) Close();
        return ok_;
    }

    // Final attributes of the late elements, by element ordinal (0 is the document element).
    std::unordered_map<int, Attrs> late;
    bool sawLate = false;  // an attribute came to an element with content

private:
    // A converter uses a handful of names millions of times: the last few accepted ones are
    // remembered, so each is checked once.
    bool NameWritable(std::u16string_view name, What what) {
        for (const string& known : accepted_)
            if (known == name) return true;
        if (!ValidName(name)) return Refuse(what, name, FirstBadNameChar(name));
        if (const size_t bad = rep_.First(name); bad != kAllGood)
            return Refuse(what, name, CharAt(name, bad), true);
        accepted_[nextAccepted_++ % std::size(accepted_)].assign(name);
        return true;
    }
    // Always false: the pass stops at its first refusal.
    bool Refuse(What what, std::u16string_view name = {}, char32_t c = 0, bool unrep = false) {
        if (why_ && ok_) {
            why_->what = what;
            why_->name.assign(name);
            why_->character = c;
            why_->unrepresentable = unrep;
        }
        return ok_ = false;
    }

    struct Open {
        int ordinal;
        bool hasContent = false;
        bool late = false;
        Attrs attrs = {};
    };
    void Close() {
        Open& e = open_.back();
        for (const auto& a : e.attrs)
            if (const size_t bad = FirstInvalidXmlChar(a.second); bad != kAllGood)
                Refuse(What::kAttributeValue, a.first, CharAt(a.second, bad));
        if (e.late) late.emplace(e.ordinal, std::move(e.attrs));
        open_.pop_back();
    }

    Representable& rep_;
    XmlRefusal* why_;
    string accepted_[8];
    size_t nextAccepted_ = 0;
    std::vector<Open> open_;  // empty: the current node is the document
    int nextOrdinal_ = 1;
    bool ok_ = true;
};

namespace {

class WritePass : public IXmlRecordSink {
public:
    WritePass(XMLFormatter& f, const std::unordered_map<int, Attrs>& late) : f_(f), late_(late) {}

    void OpenElement(std::u16string_view name) {
        Flush(u">");
        Raw(u"<");
        Raw(name);
        const int ordinal = nextOrdinal_++;
        auto it = late_.find(ordinal);
        pendingLate_ = it != late_.end() ? &it->second : nullptr;
        pendingAttrs_.clear();
        names_.emplace_back(name);
        pending_ = true;
    }
    void CloseElement() {
        if (pending_) {
            Flush(u"/>");
        } else {
            Raw(u"</");
            Raw(names_.back());
            Raw(u">");
        }
        names_.pop_back();
    }
    void CloseAll() {
        while (!names_.empty()) CloseElement();
        FlushMarkup();
    }

    bool PushTag(std::u16string_view name) override {
        OpenElement(name);
        return true;
    }
    bool PopTag() override {
        CloseElement();
        return true;
    }
    bool SetAttr(std::u16string_view name, std::u16string_view value) override {
        // Attributes of a written start tag are late: pass 1 gave their final values.
        if (pending_ && !pendingLate_) SetSorted(pendingAttrs_, name, value);
        return true;
    }
    bool SetText(std::u16string_view text) override {
        Flush(u">");
        Escaped(text, XMLFormatter::CharEscapes);
        return true;
    }
    void FlushMarkup() {
        if (markup_.empty()) return;
        f_.formatBuf(markup_.data(), markup_.size(), XMLFormatter::NoEscapes);
        markup_.clear();
    }

private:
    // Markup is collected and handed to the formatter in one piece before the next escaped
    // text (the formatter's cost is mostly per call).
    void Raw(std::u16string_view s) {
        markup_.append(s);
        if (markup_.size() >= 8192) FlushMarkup();
    }
    // Text that no escaping and no encoding can change (printable ASCII other than the five
    // markup characters) joins the markup; anything else goes through the library's escaping.
    void Escaped(std::u16string_view s, XMLFormatter::EscapeFlags flags) {
        bool plain = true;
        for (char16_t c : s)
            if (c < 0x20 || c > 0x7E || c == u'&' || c == u'<' || c == u'>' || c == u'"' ||
                c == u'\'') {
                plain = false;
                break;
            }
        if (plain) {
            Raw(s);
            return;
        }
        FlushMarkup();
        f_.formatBuf(s.data(), s.size(), flags, XMLFormatter::UnRep_CharRef);
    }
    void Flush(std::u16string_view close) {
        if (!pending_) return;
        for (const auto& [an, av] : pendingLate_ ? *pendingLate_ : pendingAttrs_) {
            Raw(u" ");
            Raw(an);
            Raw(u"=\"");
            Escaped(av, XMLFormatter::AttrEscapes);
            Raw(u"\"");
        }
        Raw(close);
        pending_ = false;
    }

    XMLFormatter& f_;
    const std::unordered_map<int, Attrs>& late_;
    std::vector<string> names_;
    string markup_;
    Attrs pendingAttrs_;
    const Attrs* pendingLate_ = nullptr;
    int nextOrdinal_ = 0;
    bool pending_ = false;
};

// Spill file records: a 16-bit kind, then counted UTF-16 strings (uint32 count, units). Every
// field has an even size, so in a read buffer that starts aligned every string is aligned and
// can be handed to the sink where it lies. Both directions go through a buffer of their own:
// stdio's per-call locking would otherwise cost more than the run itself.
class SpillWriter final : public IXmlRecordSink {
public:
    explicit SpillWriter(std::FILE* f) : f_(f), buf_(new char[kBuffer]) {}
    bool PushTag(std::u16string_view n) override { return Kind('P') && Str(n); }
    bool PopTag() override { return Kind('p'); }
    bool SetAttr(std::u16string_view n, std::u16string_view v) override {
        return Kind('A') && Str(n) && Str(v);
    }
    bool SetText(std::u16string_view t) override { return Kind('T') && Str(t); }
    // Writes out what is buffered; false when the file refused it.
    bool Flush() {
        Drain();
        if (!failed_ && std::fflush(f_) != 0) Fail();
        return !failed_;
    }
    bool failed() const noexcept { return failed_; }
    int error() const noexcept { return error_; }  // errno of the first failure

private:
    static constexpr size_t kBuffer = 1 << 20;
    bool Kind(char k) {
        const uint16_t v = static_cast<unsigned char>(k);
        Put(&v, 2);
        return true;
    }
    bool Str(std::u16string_view s) {
        const auto n = static_cast<uint32_t>(s.size());
        Put(&n, 4);
        Put(s.data(), 2 * s.size());
        return true;
    }
    void Put(const void* p, size_t n) {
        if (used_ + n > kBuffer) {
            Drain();
            if (n > kBuffer) {
                if (std::fwrite(p, 1, n, f_) != n) Fail();
                return;
            }
        }
        std::memcpy(buf_.get() + used_, p, n);
        used_ += n;
    }
    void Drain() {
        if (used_ && std::fwrite(buf_.get(), 1, used_, f_) != used_) Fail();
        used_ = 0;
    }
    std::FILE* f_;
    std::unique_ptr<char[]> buf_;
    size_t used_ = 0;
    bool failed_ = false;
    int error_ = 0;
    void Fail() {
        if (!failed_) error_ = errno ? errno : EIO;
        failed_ = true;
    }
};

class SpillReader {
public:
    explicit SpillReader(std::FILE* f) : f_(f) { std::rewind(f_); }
    // Next kind, or -1 at the end.
    int Kind() {
        if (!Fill(2)) return -1;
        uint16_t k;
        std::memcpy(&k, buf_.data() + pos_, 2);
        pos_ += 2;
        return k;
    }
    // The next string, where it lies in the buffer: valid until the next read.
    bool Str(std::u16string_view& s) {
        uint32_t n;
        if (!Fill(4)) return false;
        std::memcpy(&n, buf_.data() + pos_, 4);
        pos_ += 4;
        const size_t bytes = 2 * size_t{n};
        if (!Fill(bytes)) return false;
        s = std::u16string_view(reinterpret_cast<const char16_t*>(buf_.data() + pos_), n);
        pos_ += bytes;
        return true;
    }
    bool failed() const { return std::ferror(f_) != 0; }

private:
    // Makes at least `need` bytes available from pos_ (which stays even, as the buffer start
    // is aligned); false at the end of the file.
    bool Fill(size_t need) { return end_ - pos_ >= need || Refill(need); }
    [[gnu::noinline]] bool Refill(size_t need) {
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
        // Grown once to a chunk, and beyond only for a string longer than that; never
        // zero-filled again.
        if (buf_.size() < std::max(kChunk, need)) buf_.resize(std::max(kChunk, need));
        while (end_ < need) {
            const size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, f_);
            if (got == 0) return false;
            end_ += got;
        }
        return true;
    }
    static constexpr size_t kChunk = 1 << 20;
    std::FILE* f_;
    std::string buf_;
    size_t pos_ = 0, end_ = 0;
};

bool ReplaySpill(std::FILE* f, IXmlRecordSink& sink) {
    SpillReader r(f);
    string name;  // an attribute name, copied: reading the value may move the buffer
    std::u16string_view a, b;
    for (int k; (k = r.Kind()) >= 0;) {
        bool ok;
        switch (k) {
            case 'P':
                ok = r.Str(a) && sink.PushTag(a);
                break;
            case 'p':
                ok = sink.PopTag();
                break;
            case 'A':
                ok = r.Str(a);
                if (ok) name.assign(a);
                ok = ok && r.Str(b) && sink.SetAttr(name, b);
                break;
            case 'T':
                ok = r.Str(a) && sink.SetText(a);
                break;
            default:
                ok = false;
        }
        if (!ok) return false;
    }
    return !r.failed();
}

// Writes the declaration and the DOCTYPE.
void WriteHeader(const DocumentSettings& st, const string& enc, XMLFormatter& f) {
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
}

// Writes the declaration, the DOCTYPE and the document from the given record sources.
template <class ReplayFn>
void WriteDocument(const DocumentSettings& st, const string& enc, XMLFormatTarget& target,
                   const std::unordered_map<int, Attrs>& late, ReplayFn replay) {
    XMLFormatter f(enc.c_str(), &target, XMLFormatter::NoEscapes, XMLFormatter::UnRep_Fail);
    WriteHeader(st, enc, f);
    WritePass write(f, late);
    write.OpenElement(st.documentTag);
    replay(write);
    write.CloseAll();
    target.flush();
}

// A DOCTYPE name is a qualified name: a colon may only separate two non-empty parts.
bool ValidDoctypeName(const string& name) {
    if (!ValidName(name)) return false;
    const size_t colon = name.find(u':');
    if (colon == string::npos) return true;
    return colon > 0 && colon + 1 < name.size() && name.find(u':', colon + 1) == string::npos;
}

bool HeaderAccepted(const DocumentSettings& st, Representable& rep) {
    return IsAcceptedDocumentTag(st.documentTag) && SettingsWritable(st, rep) &&
           (st.doctypeName.empty() || ValidDoctypeName(st.doctypeName));
}

}  // namespace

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

namespace {

// The nesting of elements below the document element that records open (see RecordNesting).
// Pretty printing, as the XML library's serializer lays it out: where lines start and how far
// they are indented. Every element starts on a new line indented two spaces per level (the
// document element at level 0); an element's end tag gets a line of its own only when a line
// was started inside it. Texts are written as they are, and a text of white space alone that
// holds a line end stands for the next line end: the next tag then starts no new line, and its
// indentation is shortened by half the length from that line end on (line end included), as
// the serializer reckons what the text already indented. `line` counts the line ends written
// for pretty printing, as the serializer's line counter does (a line end inside a text does
// not count). The writers write the line ends and spaces this decides.
struct PrettyLayout {
    long long line = 0;         // lines started
    bool lfInText = false;      // the last text was white space with a line end in it
    size_t lastWhiteSpace = 0;  // its length from the last line end on

    // Whether a tag must start a line of its own, or the last text's line end stands for it.
    bool NeedsLineEnd() noexcept { return !std::exchange(lfInText, false); }
    // The levels of indentation to write for a tag at `level`.
    size_t Indentation(size_t level) noexcept {
        const size_t written = std::exchange(lastWhiteSpace, 0) / 2;
        return written < level ? level - written : 0;
    }
    // A text about to be written (UTF-16 units or, for a UTF-8 run, bytes: white space is ASCII
    // either way, so lengths agree where they matter).
    template <class Char>
    void NoteText(std::basic_string_view<Char> text) noexcept {
        lfInText = false;
        lastWhiteSpace = 0;
        for (Char c : text)
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return;
        size_t at = text.rfind(Char('\n'));
        if (at == text.npos) at = text.rfind(Char('\r'));
        if (at == text.npos) return;
        lfInText = true;
        lastWhiteSpace = text.size() - at;
    }
};

struct NestingSink final : IXmlRecordSink {
    bool PushTag(std::u16string_view) override {
        deepest = std::max(deepest, ++depth);
        return true;
    }
    bool PopTag() override {
        depth = std::max(depth - 1, 0);
        return true;
    }
    bool SetAttr(std::u16string_view, std::u16string_view) override { return true; }
    bool SetText(std::u16string_view) override { return true; }
    int depth = 0, deepest = 0;
};

}  // namespace

int RecordNesting(XmlParserProcess& engine) {
    NestingSink sink;
    engine.Replay(sink);
    return sink.deepest;
}

XmlRefusal ExplainXmlRefusal(XmlParserProcess& engine, const DocumentSettings& st) {
    XmlRefusal why;
    why.encoding = OutputEncoding(st.encoding);
    using What = XmlRefusal::What;
    try {
        Representable rep(why.encoding);
        if (!rep.ok()) {
            why.what = What::kEncoding;
            why.name = why.encoding;
            return why;
        }
        if (!IsAcceptedDocumentTag(st.documentTag) || !rep.All(st.documentTag)) {
            why.what = What::kDocumentTag;
            why.name = st.documentTag;
            const size_t bad = rep.First(st.documentTag);
            why.unrepresentable = bad != kAllGood && ValidName(st.documentTag);
            why.character = why.unrepresentable ? CharAt(st.documentTag, bad)
                                                : FirstBadNameChar(st.documentTag);
            return why;
        }
        if (!HeaderAccepted(st, rep)) {
            why.what = What::kDoctype;
            why.name = st.doctypeName;
            return why;
        }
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
        if (!rep.ok()) {
            why.what = XmlRefusal::What::kEncoding;
            why.name = why.encoding;
            done = true;
        } else if (!IsAcceptedDocumentTag(st.documentTag) || !rep.All(st.documentTag)) {
            why.what = XmlRefusal::What::kDocumentTag;
            why.name = st.documentTag;
            const size_t bad = rep.First(st.documentTag);
            why.unrepresentable = bad != kAllGood && ValidName(st.documentTag);
            why.character = why.unrepresentable ? CharAt(st.documentTag, bad)
                                                : FirstBadNameChar(st.documentTag);
            done = true;
        } else if (!HeaderAccepted(st, rep)) {
            why.what = XmlRefusal::What::kDoctype;
            why.name = st.doctypeName;
            done = true;
        } else {
            check = std::make_unique<RecordCheckPass>(rep, &why);
        }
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
        if (why.character >= 0x10000) {
            one += HighSurrogateOf(why.character);
            one += LowSurrogateOf(why.character);
        } else {
            one += static_cast<char16_t>(why.character);
        }
        character = "'" + ToUtf8(one) + "' (" + code + ")";
    }
    if (why.unrepresentable)
        return subject + " holds the character " + character + ", which " + encoding +
               " cannot represent";
    if (why.what == What::kTagName || why.what == What::kAttributeName)
        return subject + " is not an XML name (the character " + character + ")";
    return subject + " holds the character " + character + ", which XML cannot hold";
}

// ---- spilling writer

struct RecordSpill::Impl {
    DocumentSettings settings;
    string encoding;
    std::unique_ptr<Representable> rep;
    std::unique_ptr<RecordCheckPass> check;
    std::FILE* file = nullptr;
    std::unique_ptr<SpillWriter> writer;
    bool ok = true;
    long long spilled = 0;
    int ioError = 0;  // errno of the temporary file's first failure
    bool outOfMemory = false;
    void Failed(int error) {
        if (ok && error) ioError = error;
        ok = false;
    }
    void Caught() {
        NoteXmlFailure();
        if (XmlOutOfMemory()) outOfMemory = true;
        ok = false;
    }
};

RecordSpill::RecordSpill(const DocumentSettings& settings) : d_(new Impl) {
    d_->settings = settings;
    d_->encoding = OutputEncoding(settings.encoding);
    try {
        d_->rep = std::make_unique<Representable>(d_->encoding);
        d_->ok = HeaderAccepted(settings, *d_->rep);
        d_->check = std::make_unique<RecordCheckPass>(*d_->rep);
    } catch (...) {
        d_->ok = false;
    }
}

RecordSpill::~RecordSpill() {
    if (d_->file) std::fclose(d_->file);
}

long long RecordSpill::SpilledRecords() const noexcept { return d_->spilled; }

int RecordSpill::IoError() const noexcept { return d_->ioError; }

void RecordSpill::Drain(RecordLog& records) {
    if (!d_->ok) return;  // refused already: the rest is discarded
    try {
        if (!d_->file) {
            d_->file = TemporaryFile();  // nameless; gone with the process
            if (!d_->file) {
                d_->Failed(errno ? errno : EIO);
                return;
            }
            d_->writer = std::make_unique<SpillWriter>(d_->file);
        }
        for (int i = 0, n = records.depth(); i < n && d_->ok; ++i) {
            const RecordView r = records.At(static_cast<size_t>(i));
            if (!EmitRecord(r, *d_->check)) d_->ok = false;
            EmitRecord(r, *d_->writer);
            ++d_->spilled;
        }
        if (d_->writer->failed()) d_->Failed(d_->writer->error());
    } catch (...) {
        d_->Caught();
    }
}

bool RecordSpill::Finish(XmlParserProcess& engine, XMLFormatTarget& target) {
    NoteXmlFailure();
    if (!d_->ok) {
        tOutOfMemory = d_->outOfMemory;
        return false;
    }
    try {
        if (!engine.Replay(*d_->check) || !d_->check->Finish()) return false;
        if (d_->writer && !d_->writer->Flush()) {
            d_->Failed(d_->writer->error());
            return false;
        }
        bool replayed = true;
        WriteDocument(d_->settings, d_->encoding, target, d_->check->late, [&](IXmlRecordSink& w) {
            if (d_->file) replayed = ReplaySpill(d_->file, w);
            engine.Replay(w);
        });
        if (!replayed) d_->Failed(std::ferror(d_->file) ? EIO : 0);
        return replayed;
    } catch (...) {
        d_->Caught();
        return false;
    }
}

}  // namespace korvel

// ---- static look at the graph

namespace korvel {

bool MaySetAttributeAfterContent(const ParserProcess& engine) {
    using parserprocess::Parser;
    // What the current element may look like before a node fires: kFresh, no content yet (its
    // start tag is still open), kContent, a child or a text came. A set of them, as bits.
    constexpr unsigned kFresh = 1, kContent = 2;
    const Array<Parser>& parsers = engine.Parsers();
    const int count = parsers.count();
    const int startParser = engine.StartParser();
    if (startParser < 0 || startParser >= count) return false;
    for (const Parser& p : parsers) {
        const int nodes = p.nodes.count();
        if (p.start < 0 || p.start >= nodes || p.end < 0 || p.end >= nodes) return false;
        for (const auto& n : p.nodes)
            for (const auto& l : n.links)
                if (l.next < 0 || l.next >= nodes || l.subParser < -1 || l.subParser >= count)
                    return false;
    }
    // For each parser entered with one state (index 0: fresh, 1: content): whether it is
    // entered so at all, and the states it can end in. Grown to a fixed point; every set only
    // grows, so it ends.
    std::vector<unsigned> exits(2 * static_cast<size_t>(count), 0);
    std::vector<char> entered(2 * static_cast<size_t>(count), 0);
    entered[2 * static_cast<size_t>(startParser)] = 1;
    std::vector<unsigned> in;
    for (bool changed = true; changed;) {
        changed = false;
        for (int pi = 0; pi < count; ++pi) {
            const Parser& p = parsers[pi];
            for (int e = 0; e < 2; ++e) {
                if (!entered[2 * static_cast<size_t>(pi) + e]) continue;
                in.assign(static_cast<size_t>(p.nodes.count()), 0);
                in[static_cast<size_t>(p.start)] = e == 0 ? kFresh : kContent;
                // Node states grow to a fixed point within the parser.
                for (bool grown = true; grown;) {
                    grown = false;
                    for (int ni = 0; ni < p.nodes.count(); ++ni) {
                        const unsigned before = in[static_cast<size_t>(ni)];
                        // The end node ends the invocation before its command fires.
                        if (!before || ni == p.end) continue;
                        const auto& node = p.nodes[ni];
                        unsigned after = before;
                        if (IParserCmd* c = node.command.get()) {
                            const std::type_info& t = typeid(*c);
                            if (t == typeid(PushTagParserCmd)) {
                                if (!static_cast<PushTagParserCmd*>(c)->tagName.empty())
                                    after = kFresh;
                            } else if (t == typeid(PopTagParserCmd)) {
                                after = kContent;
                            } else if (t == typeid(SetTextParserCmd)) {
                                after |= kContent;
                            } else if (t == typeid(SetAttrParserCmd) ||
                                       t == typeid(SetAttrTextParserCmd)) {
                                if (before & kContent) return true;
                            } else if (t != typeid(ClearTextParserCmd) &&
                                       t != typeid(PushTextParserCmd) &&
                                       t != typeid(PopTextParserCmd) &&
                                       t != typeid(DescParserCmd)) {
                                return true;  // records of unknown kinds
                            }
                        }
                        for (const auto& l : node.links) {
                            unsigned reach = after;
                            if (!l.condition && l.subParser >= 0) {
                                reach = 0;
                                for (int s = 0; s < 2; ++s) {
                                    if (!(after & (s == 0 ? kFresh : kContent))) continue;
                                    const size_t k = 2 * static_cast<size_t>(l.subParser) + s;
                                    if (!entered[k]) entered[k] = 1, changed = true;
                                    reach |= exits[k];
                                }
                            }
                            unsigned& next = in[static_cast<size_t>(l.next)];
                            if ((next | reach) != next) next |= reach, grown = true;
                        }
                    }
                }
                unsigned& exit = exits[2 * static_cast<size_t>(pi) + e];
                if ((exit | in[static_cast<size_t>(p.end)]) != exit) {
                    exit |= in[static_cast<size_t>(p.end)];
                    changed = true;
                }
            }
        }
    }
    return false;
}

// ---- one-pass writer

namespace {

// How the one-pass writer produces an output encoding. UTF-8 is written as it is escaped;
// UTF-16 (every name the XML library maps to its own UTF-16 transcoder, which writes the units
// in its byte order with no byte order mark) is the same UTF-8 turned into units block by
// block; any other encoding goes through the library's formatter, as WriteRecordsAsXml does.
enum class StreamEncoding { kUtf8, kUtf16Le, kUtf16Be, kLibrary };

StreamEncoding StreamEncodingOf(const string& encoding) {
    string n = encoding;
    for (char16_t& c : n)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (n == u"UTF-8" || n == u"UTF8") return StreamEncoding::kUtf8;
    // The library upper-cases a name the same way before it looks for its own transcoders.
    auto is = [&](const XMLCh* name) { return n == reinterpret_cast<const char16_t*>(name); };
    if (is(XMLUni::fgUTF16BEncodingString) || is(XMLUni::fgUTF16BEncodingString2))
        return StreamEncoding::kUtf16Be;
    for (const XMLCh* le : {XMLUni::fgUTF16EncodingString, XMLUni::fgUTF16EncodingString2,
                            XMLUni::fgUTF16EncodingString3, XMLUni::fgUTF16EncodingString4,
                            XMLUni::fgUTF16EncodingString5, XMLUni::fgUTF16EncodingString6,
                            XMLUni::fgUTF16EncodingString7, XMLUni::fgUTF16LEncodingString,
                            XMLUni::fgUTF16LEncodingString2})
        if (is(le)) return StreamEncoding::kUtf16Le;  // the machine's order: x86-64 only here
    return StreamEncoding::kLibrary;
}

bool HasSurrogate(std::u16string_view s) {
    return std::any_of(s.begin(), s.end(), [](char16_t c) { return IsSurrogate(c); });
}

}  // namespace

bool RecordStreamWriter::Writes(const DocumentSettings& st, bool pretty) {
    const StreamEncoding encoding = StreamEncodingOf(OutputEncoding(st.encoding));
    if (encoding == StreamEncoding::kLibrary) return true;
    return !HasSurrogate(st.documentTag) && !HasSurrogate(st.doctypeName) &&
           !HasSurrogate(st.publicId) && !HasSurrogate(st.systemId);
}

struct RecordStreamWriter::Impl final : IXmlRecordSink {
    // Escaping of text and of attribute values, as the XML library's formatter does it.
    enum class Escape { kNone, kText, kAttr };

    struct Open {
        size_t nameAt;  // the UTF-8 name's place in names
        bool hasContent;
        long long line = 0;  // pretty printing: the line its start tag is on
    };
    struct Attr {
        string name, value;
    };

    // The routes of the library's encodings: records in, through one formatter for the run
    // whose bytes go to the writer's buffer.
    struct LibraryRoute : IXmlRecordSink, XMLFormatTarget {
        explicit LibraryRoute(Impl& owner) : impl(owner) {}
        void writeChars(const XMLByte* bytes, XMLSize_t count, XMLFormatter*) override {
            impl.Raw(reinterpret_cast<const char*>(bytes), count);
        }
        // Closes the document; false when it is refused.
        virtual bool Finish() = 0;
        Impl& impl;
    };
    // The check pass and the write pass of WriteRecordsAsXml fed together, record by record.
    // The formatter sees the very calls it sees there, so its bytes are the same even where its
    // transcoder keeps state from one call to the next (the XML library with ICU leaves the
    // high half of a surrogate pair pending, and what follows depends on it). No element is
    // late: the write pass gets no late attributes and an attribute after content refuses the
    // document, as on the UTF-8 route.
    struct Formatted final : LibraryRoute {
        Formatted(Impl& owner, const DocumentSettings& st, const string& enc, Representable& rep)
            : LibraryRoute(owner),
              check(rep),
              formatter(enc.c_str(), this, XMLFormatter::NoEscapes, XMLFormatter::UnRep_Fail),
              write(formatter, kNoLate) {
            WriteHeader(st, enc, formatter);
            write.OpenElement(st.documentTag);
        }
        bool PushTag(std::u16string_view name) override {
            return check.PushTag(name) && write.PushTag(name);
        }
        bool PopTag() override { return check.PopTag() && write.PopTag(); }
        bool SetAttr(std::u16string_view name, std::u16string_view value) override {
            return check.SetAttr(name, value) && !check.sawLate && write.SetAttr(name, value);
        }
        bool SetText(std::u16string_view text) override {
            return check.SetText(text) && write.SetText(text);
        }
        bool Finish() override {
            if (!check.Finish()) return false;
            write.CloseAll();
            return true;
        }

        static inline const std::unordered_map<int, Attrs> kNoLate;
        RecordCheckPass check;
        XMLFormatter formatter;
        WritePass write;
    };

    // Pretty printing in the library's encodings: the check pass as on the route above, and
    // for the bytes, the calls the library's serializer makes on its formatter when it writes
    // the DOM of the same records with pretty printing (SerializeDocument), made as the records
    // arrive: the same strings, characters and flags in the same order, so the same bytes,
    // character references and the state of a stateful encoding included. A start tag is
    // begun at once; its attributes, which no child can follow here, are written sorted at its
    // first child or its end, as the DOM holds them.
    struct PrettyFormatted final : LibraryRoute {
        PrettyFormatted(Impl& owner, const DocumentSettings& st, const string& enc,
                        Representable& rep)
            : LibraryRoute(owner),
              check(rep),
              f(enc.c_str(), XMLUni::fgVersion1_0, this, XMLFormatter::NoEscapes,
                XMLFormatter::UnRep_CharRef) {
            // The document node: its declaration, then its children, the DOCTYPE first.
            f.setUnRepFlags(XMLFormatter::UnRep_CharRef);
            f << u"<?xml version=\"" << XMLUni::fgVersion1_0 << u"\" ";
            f << u"encoding=\"" << enc.c_str() << u"\" ";
            f << u"standalone=\"" << XMLUni::fgNoString << u"\" ";
            f << u"?>";
            if (!st.doctypeName.empty()) {
                f.setEscapeFlags(XMLFormatter::NoEscapes);
                NewLine();
                Indent(0);
                f.setUnRepFlags(XMLFormatter::UnRep_Fail);
                f << u"<!DOCTYPE " << st.doctypeName.c_str();
                if (!st.publicId.empty()) {
                    f << u' ' << u"PUBLIC \"" << st.publicId.c_str() << u'"';
                    if (!st.systemId.empty()) f << u' ' << u'"' << st.systemId.c_str() << u'"';
                } else if (!st.systemId.empty()) {
                    f << u' ' << u"SYSTEM \"" << st.systemId.c_str() << u'"';
                }
                f << u'>';
            }
            OpenElement(st.documentTag);
        }
        bool PushTag(std::u16string_view name) override {
            if (!check.PushTag(name)) return false;
            // Deeper than the serializer goes: refused, as SerializeDocument refuses it.
            if (stack.size() > static_cast<size_t>(kMaxSerializedDepth)) return false;
            OpenElement(name);
            return true;
        }
        bool PopTag() override {
            if (!check.PopTag()) return false;
            CloseElement();
            return true;
        }
        bool SetAttr(std::u16string_view name, std::u16string_view value) override {
            if (!check.SetAttr(name, value) || check.sawLate) return false;
            if (pending) korvel::SetSorted(attrs, name, value);
            return true;
        }
        bool SetText(std::u16string_view text) override {
            if (!check.SetText(text)) return false;
            if (pending) EndStartTag(true);
            layout.NoteText(text);
            f.setUnRepFlags(XMLFormatter::UnRep_CharRef);
            f.formatBuf(text.data(), text.size(), XMLFormatter::CharEscapes);
            return true;
        }
        bool Finish() override {
            if (!check.Finish()) return false;
            while (!stack.empty()) CloseElement();
            NewLine();  // the document's last
            return true;
        }

    private:
        struct Open {
            string name;
            long long line;  // the line its start tag is on
        };
        void NewLine() {
            ++layout.line;
            f << u"\n";
        }
        void Indent(size_t level) {
            for (size_t i = layout.Indentation(level); i > 0; --i) f << u' ' << u' ';
        }
        void OpenElement(std::u16string_view name) {
            if (pending) EndStartTag(true);
            if (layout.NeedsLineEnd()) NewLine();
            Indent(stack.size());
            stack.push_back({string(name), layout.line});
            f.setUnRepFlags(XMLFormatter::UnRep_Fail);
            f << XMLFormatter::NoEscapes << u'<' << stack.back().name.c_str();
            f.setUnRepFlags(XMLFormatter::UnRep_CharRef);
            attrs.clear();
            pending = true;
        }
        // The held start tag's attributes, then ">" before its first child or "/>".
        void EndStartTag(bool children) {
            for (const auto& [name, value] : attrs) {
                f << XMLFormatter::NoEscapes << u' ' << name.c_str() << u'=' << u'"'
                  << XMLFormatter::AttrEscapes;
                f << value.c_str();
                f << XMLFormatter::NoEscapes << u'"';
            }
            if (children) {
                f << XMLFormatter::NoEscapes << u'>';
            } else {
                f.setUnRepFlags(XMLFormatter::UnRep_Fail);
                f << XMLFormatter::NoEscapes << u'/' << u'>';
            }
            pending = false;
        }
        void CloseElement() {
            if (pending) {
                EndStartTag(false);
            } else {
                if (stack.back().line != layout.line) {
                    if (layout.NeedsLineEnd()) NewLine();
                    Indent(stack.size() - 1);
                }
                f.setUnRepFlags(XMLFormatter::UnRep_Fail);
                f << XMLFormatter::NoEscapes << u"</" << stack.back().name.c_str() << u'>';
            }
            stack.pop_back();
        }

        RecordCheckPass check;
        XMLFormatter f;
        std::vector<Open> stack;  // the open elements, the document element first
        Attrs attrs;              // the held start tag's, sorted
        bool pending = false;     // a start tag is held, open for attributes
        PrettyLayout layout;
    };

    Impl(const DocumentSettings& settings, Opener o, bool indent)
        : open(std::move(o)), pretty(indent), buf(new char[kBuffer]) {
        const string enc = OutputEncoding(settings.encoding);
        encoding = StreamEncodingOf(enc);
        try {
            rep = std::make_unique<Representable>(enc);
            refused = !HeaderAccepted(settings, *rep);
            if (!refused && encoding == StreamEncoding::kLibrary && !pretty)
                formatted = std::make_unique<Formatted>(*this, settings, enc, *rep);
            else if (!refused && encoding == StreamEncoding::kLibrary)
                formatted = std::make_unique<PrettyFormatted>(*this, settings, enc, *rep);
        } catch (...) {
            NoteXmlFailure();
            refused = true;
        }
        if (refused || formatted) return;
        string head = u"<?xml version=\"1.0\" encoding=\"" + enc + u"\" standalone=\"no\" ?>";
        if (!settings.doctypeName.empty()) {
            if (pretty) {
                Put(head, Escape::kNone);
                head.clear();
                NewLine();
            }
            head += u"<!DOCTYPE " + settings.doctypeName;
            if (!settings.publicId.empty())
                head += u" PUBLIC \"" + settings.publicId + u"\" \"" + settings.systemId + u"\"";
            else if (!settings.systemId.empty())
                head += u" SYSTEM \"" + settings.systemId + u"\"";
            head += u">";
        }
        Put(head, Escape::kNone);
        OpenElement(ToUtf8(settings.documentTag));
    }

    // ---- checking, as RecordCheckPass does, and writing

    bool PushTag(std::u16string_view name) override {
        if (refused) return false;
        if (stack.empty()) return Refuse();
        const std::string* utf8 = NameAccepted(name);
        if (!utf8) return false;
        // Deeper than the serializer goes: the run is refused for its depth (see Nesting), and
        // its indentation, growing with the square of the depth, is never written.
        if (pretty && stack.size() > static_cast<size_t>(kMaxSerializedDepth)) return Refuse();
        stack.back().hasContent = true;
        EndStartTag(false);
        OpenElement(*utf8);
        return true;
    }
    bool PopTag() override {
        if (refused) return false;
        if (stack.empty()) return Refuse();
        CloseElement();
        return !refused;
    }
    bool SetAttr(std::u16string_view name, std::u16string_view value) override {
        if (refused) return false;
        if (stack.empty()) return Refuse();
        if (!NameAccepted(name)) return false;
        // MaySetAttributeAfterContent keeps such engines away: their start tag is written.
        if (stack.back().hasContent) return Refuse();
        SetSorted(name, value);
        return true;
    }
    bool SetText(std::u16string_view text) override {
        if (refused) return false;
        if (stack.empty()) {
            // White space alone may follow the document element.
            if (!XMLChar1_0::isAllSpaces(text.data(), text.size())) return Refuse();
        } else {
            stack.back().hasContent = true;
            EndStartTag(false);
        }
        NoteText(text);
        return Put(text, Escape::kText) || Refuse();
    }

    bool Refuse() { return refused = true, false; }

    // One record from the run; once the document is refused, or memory ran out (which Finish
    // reports), the rest is discarded.
    void Take(const RecordView& r) {
        if (pretty && !outOfMemory) {
            try {
                EmitRecordTo(r, nesting);
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
        }
        if (refused || outOfMemory) return;
        if (formatted) {
            try {
                if (!EmitRecordTo(r, *formatted)) refused = true;
            } catch (...) {
                Caught();
            }
            return;
        }
        try {
            if (!EmitRecordTo(r, *this)) refused = true;
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    }
    // The library refuses what it throws for, as WriteRecordsAsXml does, but a lack of memory.
    void Caught() {
        NoteXmlFailure();
        (XmlOutOfMemory() ? outOfMemory : refused) = true;
    }

    // A tag the run pushes or pops, as Take does it; the plain one-pass case goes straight to
    // the writing.
    void TakePushTag(std::u16string_view name) {
        if (pretty || formatted || refused || outOfMemory) {
            Take(RecordView{RecordKind::kPushTag, name, {}, nullptr});
            return;
        }
        if (name.empty()) return;
        try {
            if (!PushTag(name)) refused = true;
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    }
    void TakePopTag() {
        if (pretty || formatted || refused || outOfMemory) {
            Take(RecordView{RecordKind::kPopTag, {}, {}, nullptr});
            return;
        }
        try {
            if (!PopTag()) refused = true;
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    }

    // A text record of a UTF-8 run, as its bytes (see IRecordDrain::FiredUtf8Text): what
    // Take does with its UTF-16 form, without the round trip.
    void TakeUtf8Text(std::string_view s) {
        if (refused || outOfMemory || s.empty()) return;
        try {
            // Rare: after the document element, checked as UTF-16; the library takes UTF-16.
            if (stack.empty() || formatted) {
                string text(s.size(), u'\0');
                text.resize(Utf8RunText::ToUtf16(s.data(), s.size(), text.data()));
                Take(RecordView{RecordKind::kText, {}, text, nullptr});
                return;
            }
            stack.back().hasContent = true;
            EndStartTag(false);
            NoteText(s);
            if (!PutUtf8(s, Escape::kText)) Refuse();
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    }

    // A converter uses a handful of names millions of times: the last few accepted are kept
    // with their UTF-8, so each is checked and encoded once. The UTF-8 of an accepted name
    // (valid until the next call); null when the name is refused.
    // Names are short: up to eight units are compared as two overlapping 8-byte words a side.
    [[gnu::always_inline]] static bool SameName(std::u16string_view a,
                                                std::u16string_view b) noexcept {
        const size_t n = a.size();
        if (n != b.size()) return false;
        if (n < 4 || n > 8) return a == b;
        uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a.data(), 8);
        std::memcpy(&a1, a.data() + n - 4, 8);
        std::memcpy(&b0, b.data(), 8);
        std::memcpy(&b1, b.data() + n - 4, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    // Names come in a few patterns (record, value, value, …): the last one found is tried
    // first, inline; the others and new names out of line.
    [[gnu::always_inline]] const std::string* NameAccepted(std::u16string_view name) {
        if (SameName(accepted[lastAccepted].name, name)) return &accepted[lastAccepted].utf8;
        // Two names in turn (a record and its fields): the one before the last.
        if (SameName(accepted[lastButOne].name, name)) {
            std::swap(lastAccepted, lastButOne);
            return &accepted[lastAccepted].utf8;
        }
        return OtherNameAccepted(name);
    }
    [[gnu::noinline]] const std::string* OtherNameAccepted(std::u16string_view name) {
        for (size_t i = 0; i < std::size(accepted); ++i)
            if (SameName(accepted[i].name, name)) {
                lastButOne = lastAccepted;
                lastAccepted = i;
                return &accepted[i].utf8;
            }
        // Valid names hold no surrogate, and UTF-8 has every other character.
        if (!ValidName(name)) {
            Refuse();
            return nullptr;
        }
        lastButOne = lastAccepted;
        lastAccepted = nextAccepted++ % std::size(accepted);
        KnownName& k = accepted[lastAccepted];
        k.name.assign(name);
        k.utf8 = ToUtf8(name);
        return &k.utf8;
    }

    void OpenElement(std::string_view utf8) {
        if (pretty) {
            if (layout.NeedsLineEnd()) NewLine();
            Indent(stack.size());
        }
        stack.push_back(Open{names.size(), false, layout.line});
        names.append(utf8);
        attrCount = 0;
        Tag("<", utf8, "");
        pending = true;
    }
    void CloseElement() {
        if (pending) {
            EndStartTag(true);
        } else {
            if (pretty && stack.back().line != layout.line) {
                // Content that took lines of its own puts the end tag on a line of its own.
                if (layout.NeedsLineEnd()) NewLine();
                Indent(stack.size() - 1);
            }
            const size_t at = stack.back().nameAt;
            Tag("</", std::string_view(names).substr(at), ">");
        }
        names.resize(stack.back().nameAt);
        stack.pop_back();
    }
    // Markup around a name ("<" name, "</" name ">"), in one reservation.
    void Tag(std::string_view before, std::string_view name, std::string_view after) {
        const size_t n = before.size() + name.size() + after.size();
        if (n > kBuffer) {
            Raw(before.data(), before.size());
            Raw(name.data(), name.size());
            Raw(after.data(), after.size());
            return;
        }
        Reserve(n);
        char* o = buf.get() + used;
        for (char c : before) *o++ = c;
        CopyUnits(o, name.data(), name.size());
        o += name.size();
        for (char c : after) *o++ = c;
        used += n;
    }
    // Writes the held start tag's attributes and ends it, "/>" when the element stays empty.
    // A start tag without attributes, the commonest, is ended inline.
    [[gnu::always_inline]] void EndStartTag(bool empty) {
        if (!pending) return;
        if (attrCount)
            EndHeldStartTag(empty);
        else
            CloseStartTag(empty);
    }
    [[gnu::noinline]] void EndHeldStartTag(bool empty) {
        for (size_t i = 0; i < attrCount; ++i) {
            Raw(" ", 1);
            Put(attrs[i].name, Escape::kNone);
            Raw("=\"", 2);
            if (!Put(attrs[i].value, Escape::kAttr)) Refuse();
            Raw("\"", 1);
        }
        CloseStartTag(empty);
    }
    void CloseStartTag(bool empty) {
        Reserve(2);
        char* const o = buf.get() + used;
        if (empty) {
            o[0] = '/';
            o[1] = '>';
            used += 2;
        } else {
            o[0] = '>';
            used += 1;
        }
        pending = false;
    }
    // Attributes by name, a later value replacing an earlier one; the entries' strings keep
    // their storage from element to element.
    void SetSorted(std::u16string_view name, std::u16string_view value) {
        size_t i = 0;
        while (i < attrCount && std::u16string_view(attrs[i].name) < name) ++i;
        if (i < attrCount && attrs[i].name == name) {
            attrs[i].value.assign(value);
            return;
        }
        if (attrCount == attrs.size()) attrs.emplace_back();
        Attr& slot = attrs[attrCount];
        slot.name.assign(name);
        slot.value.assign(value);
        std::rotate(attrs.begin() + static_cast<std::ptrdiff_t>(i),
                    attrs.begin() + static_cast<std::ptrdiff_t>(attrCount),
                    attrs.begin() + static_cast<std::ptrdiff_t>(attrCount + 1));
        ++attrCount;
    }

    // ---- pretty printing (PrettyLayout)

    void NewLine() {
        ++layout.line;
        Raw("\n", 1);
    }
    void Indent(size_t level) {
        for (size_t i = layout.Indentation(level); i > 0; --i) Raw("  ", 2);
    }
    void NoteText(std::u16string_view text) {
        if (pretty) layout.NoteText(text);
    }
    void NoteText(std::string_view text) {
        if (pretty) layout.NoteText(text);
    }

    // ---- encoding

    // ASCII units that are not copied as they are, by Escape: references, and the control
    // characters XML 1.0 cannot carry. The header and names (kNone) are copied whole.
    static constexpr auto kCare = [] {
        std::array<std::array<bool, 128>, 3> care{};
        for (int m = 1; m < 3; ++m) {
            for (int c = 0; c < 0x20; ++c) care[m][c] = c != '\t' && c != '\n';
            care[m]['&'] = care[m]['<'] = care[m]['\r'] = true;
        }
        care[static_cast<int>(Escape::kText)]['>'] = true;
        for (int c : {'"', '\t', '\n'}) care[static_cast<int>(Escape::kAttr)][c] = true;
        return care;
    }();
    // The reference for an ASCII unit kCare marks; null for a character XML cannot carry.
    static const char* Reference(char16_t c) {
        switch (c) {
            case u'&':
                return "&amp;";
            case u'<':
                return "&lt;";
            case u'>':
                return "&gt;";
            case u'"':
                return "&quot;";
            case u'\r':
                return "&#xD;";
            case u'\n':
                return "&#xA;";
            case u'\t':
                return "&#x9;";
        }
        return nullptr;
    }

    static size_t EncodeBmp(char32_t c, char* o) {
        if (c < 0x80) {
            o[0] = static_cast<char>(c);
            return 1;
        }
        if (c < 0x800) {
            o[0] = static_cast<char>(0xC0 | (c >> 6));
            o[1] = static_cast<char>(0x80 | (c & 0x3F));
            return 2;
        }
        o[0] = static_cast<char>(0xE0 | (c >> 12));
        o[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        o[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }

    // One ASCII character at o, escaped; false for a control character XML 1.0 cannot carry.
    static bool PutAscii(char16_t c, Escape esc, char*& o) {
        if (!kCare[static_cast<int>(esc)][c]) {
            *o++ = static_cast<char>(c);
        } else if (const char* ref = Reference(c)) {
            const size_t n = std::strlen(ref);
            std::memcpy(o, ref, n);
            o += n;
        } else {
            return false;
        }
        return true;
    }

    // Escapes and encodes s into the buffer; false at a character XML 1.0 cannot carry. With
    // kNone (the header and names, checked already) every unit is encoded as it is.
    bool Put(std::u16string_view s, Escape esc) {
        const char16_t* p = s.data();
        const char16_t* const e = p + s.size();
        while (p < e) {
            // Room for a piece: no unit takes more than 6 bytes ("&quot;").
            Reserve(6 * std::min<size_t>(static_cast<size_t>(e - p), kPiece) + 8);
            char* o = buf.get() + used;
            const char16_t* const pe = p + std::min<size_t>(static_cast<size_t>(e - p), kPiece);
            while (p < pe) {
                const char16_t c = *p;
                if (c < 0x80) {
                    if (!PutAscii(c, esc, o)) {  // a control character XML 1.0 cannot carry
                        used = static_cast<size_t>(o - buf.get());
                        return false;
                    }
                    ++p;
                    continue;
                }
                if (IsSurrogate(c) && esc != Escape::kNone) {
                    // A pair is one character in four bytes; a lone half is no character.
                    if (!IsHighSurrogate(c) || p + 1 == e || !IsLowSurrogate(p[1])) {
                        used = static_cast<size_t>(o - buf.get());
                        return false;
                    }
                    const char32_t cp = CombineSurrogates(c, p[1]);
                    o[0] = static_cast<char>(0xF0 | (cp >> 18));
                    o[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                    o[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                    o[3] = static_cast<char>(0x80 | (cp & 0x3F));
                    o += 4;
                    p += 2;
                    continue;
                }
                if ((c == 0xFFFE || c == 0xFFFF) && esc != Escape::kNone) {
                    used = static_cast<size_t>(o - buf.get());
                    return false;
                }
                o += EncodeBmp(c, o);
                ++p;
            }
            used = static_cast<size_t>(o - buf.get());
        }
        return true;
    }
    // Put for the bytes of a UTF-8 run's text (whole characters of the Basic Multilingual
    // Plane, no surrogate): ASCII as Put treats it, other characters copied as they are but
    // U+FFFE and U+FFFF, which XML 1.0 cannot carry.
    bool PutUtf8(std::string_view s, Escape esc) {
        const uint8_t* const plain = kUtf8Plain[static_cast<int>(esc)].data();
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const auto* const e = p + s.size();
        while (p < e) {
            Reserve(6 * std::min<size_t>(static_cast<size_t>(e - p), kPiece) + 8);
            char* o = buf.get() + used;
            // A piece ends between characters: the buffer is drained only between pieces, and
            // the UTF-16 output converts whole characters.
            const auto* pe = p + std::min<size_t>(static_cast<size_t>(e - p), kPiece);
            while (pe < e && (*pe & 0xC0) == 0x80) ++pe;
            while (p < pe) {
                // Most bytes go out as they are: a run of them is copied at once.
                const auto* const run = p;
                while (p < pe && plain[*p]) ++p;
                CopyUnits(o, reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
                o += p - run;
                if (p == pe) break;
                const unsigned c = *p;
                if (c < 0x80) {
                    if (!PutAscii(static_cast<char16_t>(c), esc, o)) {
                        used = static_cast<size_t>(o - buf.get());
                        return false;
                    }
                    ++p;
                    continue;
                }
                // 0xEF leads U+F000 to U+FFFF, of which U+FFFE and U+FFFF XML 1.0 cannot carry.
                if (p[1] == 0xBF && p[2] >= 0xBE) {
                    used = static_cast<size_t>(o - buf.get());
                    return false;
                }
                o[0] = static_cast<char>(p[0]);
                o[1] = static_cast<char>(p[1]);
                o[2] = static_cast<char>(p[2]);
                o += 3;
                p += 3;
            }
            used = static_cast<size_t>(o - buf.get());
        }
        return true;
    }
    // Bytes of a qualifying UTF-8 text that PutUtf8 copies as they are, by Escape: ASCII that
    // kCare leaves alone, and every byte of a multi-byte character but the lead 0xEF (U+FFFE
    // and U+FFFF begin with it).
    static constexpr auto kUtf8Plain = [] {
        std::array<std::array<uint8_t, 256>, 3> plain{};
        for (int m = 0; m < 3; ++m) {
            for (int c = 0; c < 0x80; ++c) plain[m][c] = !kCare[m][c];
            for (int c = 0x80; c < 0x100; ++c) plain[m][c] = c != 0xEF;
        }
        return plain;
    }();
    void Raw(const char* s, size_t n) {
        Reserve(n);
        if (n > kBuffer) {
            Write(s, n);
            return;
        }
        char* const o = buf.get() + used;
        if (n <= 16) {
            // Names and markup are short: two overlapping fixed-size moves (single loads and
            // stores) beat a call of memcpy.
            if (n >= 8) {
                std::memcpy(o, s, 8);
                std::memcpy(o + n - 8, s + n - 8, 8);
            } else if (n >= 4) {
                std::memcpy(o, s, 4);
                std::memcpy(o + n - 4, s + n - 4, 4);
            } else {
                for (size_t i = 0; i < n; ++i) o[i] = s[i];
            }
        } else {
            std::memcpy(o, s, n);
        }
        used += n;
    }
    void Reserve(size_t n) {
        if (used + n > kBuffer) Drain();
    }
    // Hands the buffer to the stream, opening it the first time. Once the stream failed,
    // bytes are dropped: checking goes on, as a refusal still wins.
    void Drain() {
        if (used) Write(buf.get(), used);
        used = 0;
    }
    void Write(const char* p, size_t n) {
        if (failed != Outcome::kWritten) return;
        if (!file) {
            errno = 0;
            file = open();
            if (!file) {
                failed = Outcome::kOpenFailed;
                ioError = errno ? errno : EIO;
                return;
            }
        }
        if (encoding == StreamEncoding::kUtf16Le || encoding == StreamEncoding::kUtf16Be) {
            ToUtf16(p, n);
            p = wide.data();
            n = wide.size();
        }
        if (std::fwrite(p, 1, n, file) != n) {
            failed = Outcome::kWriteFailed;
            ioError = errno ? errno : EIO;
            return;
        }
        written += static_cast<long long>(n);
    }
    // The UTF-16 form of a block of the UTF-8 the writer made, in `wide`. A block holds whole
    // characters: the buffer is drained only between pieces, and pieces hold whole characters
    // (Raw's longer strings go out whole). Each character becomes the units of its code point,
    // as the library's UTF-16 transcoder writes them; the text is valid (checked on the way in).
    void ToUtf16(const char* p, size_t n) {
        wide.resize(2 * n);  // at most one unit per byte
        const auto* s = reinterpret_cast<const unsigned char*>(p);
        const auto* const e = s + n;
        char* o = wide.data();
        const bool big = encoding == StreamEncoding::kUtf16Be;
        auto unit = [&](char32_t u) {
            o[big ? 1 : 0] = static_cast<char>(u & 0xFF);
            o[big ? 0 : 1] = static_cast<char>(u >> 8);
            o += 2;
        };
        while (s < e) {
            const unsigned c = *s;
            if (c < 0x80) {
                unit(c);
                ++s;
            } else if (c < 0xE0 && e - s >= 2) {
                unit(((c & 0x1F) << 6) | (s[1] & 0x3F));
                s += 2;
            } else if (c < 0xF0 && e - s >= 3) {
                unit(((c & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
                s += 3;
            } else if (e - s >= 4) {
                const char32_t cp = ((c & 0x07) << 18) | ((s[1] & 0x3F) << 12) |
                                    ((s[2] & 0x3F) << 6) | (s[3] & 0x3F);
                unit(HighSurrogateOf(cp));
                unit(LowSurrogateOf(cp));
                s += 4;
            } else {
                break;  // a cut character: cannot happen (see above)
            }
        }
        wide.resize(static_cast<size_t>(o - wide.data()));
    }

    static constexpr size_t kBuffer = 1 << 20;
    static constexpr size_t kPiece = 4096;
    StreamEncoding encoding = StreamEncoding::kUtf8;
    std::unique_ptr<Representable> rep;
    std::unique_ptr<LibraryRoute> formatted;  // the library's encodings (kLibrary) only
    std::string wide;                         // a block in UTF-16, on its way out
    Opener open;
    const bool pretty;
    PrettyLayout layout;  // pretty printing
    NestingSink nesting;  // pretty printing: RecordNesting over every record taken
    std::FILE* file = nullptr;
    std::unique_ptr<char[]> buf;
    size_t used = 0;
    long long written = 0;
    Outcome failed = Outcome::kWritten;  // kOpenFailed or kWriteFailed once the stream failed
    int ioError = 0;
    bool refused = false;
    bool outOfMemory = false;
    std::vector<Open> stack;  // empty: the current node is the document
    std::string names;        // the open elements' names in UTF-8, outermost first
    std::vector<Attr> attrs;  // the held start tag's attributes, sorted: attrCount used
    size_t attrCount = 0;
    bool pending = false;  // a start tag is held, open for attributes
    struct KnownName {
        string name;
        std::string utf8;
    };
    KnownName accepted[8];
    size_t lastAccepted = 0;
    size_t lastButOne = 0;
    size_t nextAccepted = 0;
};

RecordStreamWriter::RecordStreamWriter(const DocumentSettings& settings, Opener open, bool pretty)
    : d_(new Impl(settings, std::move(open), pretty)) {}

int RecordStreamWriter::Nesting(XmlParserProcess& engine) {
    NestingSink rest = d_->nesting;
    engine.Replay(rest);
    return rest.deepest;
}

RecordStreamWriter::~RecordStreamWriter() = default;

int RecordStreamWriter::IoError() const noexcept { return d_->ioError; }

long long RecordStreamWriter::Written() const noexcept { return d_->written; }

void RecordStreamWriter::Drain(RecordLog& records) {
    for (int i = 0, n = records.depth(); i < n; ++i) d_->Take(records.At(static_cast<size_t>(i)));
}

void RecordStreamWriter::Fired(const RecordView& record) { d_->Take(record); }

void RecordStreamWriter::FiredUtf8Text(std::string_view utf8) { d_->TakeUtf8Text(utf8); }

void RecordStreamWriter::FiredPushTag(std::u16string_view name) { d_->TakePushTag(name); }

void RecordStreamWriter::FiredPopTag() { d_->TakePopTag(); }

RecordStreamWriter::Outcome RecordStreamWriter::Finish(XmlParserProcess& engine) {
    if (d_->outOfMemory) throw std::bad_alloc();
    if (d_->refused) return Outcome::kRefused;
    if (d_->formatted) {
        try {
            if (!engine.Replay(*d_->formatted) || !d_->formatted->Finish())
                return Outcome::kRefused;
        } catch (...) {
            d_->Caught();
            if (d_->outOfMemory) throw std::bad_alloc();
            return Outcome::kRefused;
        }
    } else {
        if (!engine.Replay(*d_)) return Outcome::kRefused;
        while (!d_->stack.empty()) d_->CloseElement();
        if (d_->refused) return Outcome::kRefused;
        if (d_->pretty) d_->NewLine();
    }
    d_->Drain();
    if (d_->failed == Outcome::kWritten && !d_->file) d_->Write("", 0);  // opens an empty output
    if (d_->failed == Outcome::kWritten && std::fflush(d_->file) != 0) {
        d_->failed = Outcome::kWriteFailed;
        d_->ioError = errno ? errno : EIO;
    }
    return d_->failed;
}

}  // namespace korvel

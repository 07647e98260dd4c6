// The pieces the XML writers share (xml_writer.cpp, xml_spill.cpp, xml_stream_writer.cpp): the
// checks of names, characters and settings, the two passes over records (RecordCheckPass judges
// a document exactly as the DOM and the serializer would; WritePass writes it through the
// library's formatter), the header, and the pretty layout. Internal to those files; the routes
// and their tests are described in xml_output.h.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLChar.hpp>

#include "base/kstring.h"
#include "runtime/parser_iface.h"
#include "runtime/xml_writer.h"

namespace korvel::xml_detail {

using namespace xercesc_3_2;

// Sets what XmlOutOfMemory answers on this thread (for a writer that found it earlier).
void SetOutOfMemory(bool outOfMemory) noexcept;

inline constexpr size_t kAllGood = std::u16string_view::npos;

// The character at i (a surrogate pair as one).
inline char32_t CharAt(std::u16string_view s, size_t i) {
    const char16_t c = s[i];
    return IsPairAt(s, i) ? CombineSurrogates(c, s[i + 1]) : c;
}

// Characters an XML 1.0 document can carry: #x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD]
// and surrogate pairs; a lone surrogate is not one. The index of the first other one.
inline size_t FirstInvalidXmlChar(std::u16string_view s) {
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
inline bool SettingsWritable(const DocumentSettings& st, Representable& rep) {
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

inline bool ValidName(std::u16string_view name) {
    return !name.empty() && XMLChar1_0::isValidName(name.data(), name.size());
}

// The first character that makes a name invalid (0 for an empty name).
inline char32_t FirstBadNameChar(std::u16string_view name) {
    for (size_t i = 0; i < name.size(); ++i)
        if (!(i == 0 ? XMLChar1_0::isFirstNameChar(name[i]) : XMLChar1_0::isNameChar(name[i])))
            return CharAt(name, i);
    return 0;
}

using Attrs = std::vector<std::pair<string, string>>;

inline void SetSorted(Attrs& list, std::u16string_view name, std::u16string_view value) {
    auto it = std::lower_bound(
        list.begin(), list.end(), name,
        [](const auto& a, std::u16string_view n) { return std::u16string_view(a.first) < n; });
    if (it != list.end() && it->first == name)
        it->second = value;
    else
        list.insert(it, {string(name), string(value)});
}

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

// Writes the declaration and the DOCTYPE.
inline void WriteHeader(const DocumentSettings& st, const string& enc, XMLFormatter& f) {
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
inline bool ValidDoctypeName(const string& name) {
    if (!ValidName(name)) return false;
    const size_t colon = name.find(u':');
    if (colon == string::npos) return true;
    return colon > 0 && colon + 1 < name.size() && name.find(u':', colon + 1) == string::npos;
}

inline bool HeaderAccepted(const DocumentSettings& st, Representable& rep) {
    return IsAcceptedDocumentTag(st.documentTag) && SettingsWritable(st, rep) &&
           (st.doctypeName.empty() || ValidDoctypeName(st.doctypeName));
}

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

}  // namespace korvel::xml_detail

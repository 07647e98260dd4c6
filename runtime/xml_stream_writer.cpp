// The one-pass writer (xml_writer.h, RecordStreamWriter) and the static look at the graph that
// tells which converters it can take (MaySetAttributeAfterContent).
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
#include "runtime/xml_writer.h"
#include "runtime/xml_writer_parts.h"

namespace korvel {

using namespace xercesc_3_2;
using namespace xml_detail;

// ---- static look at the graph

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
            if (pending) xml_detail::SetSorted(attrs, name, value);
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

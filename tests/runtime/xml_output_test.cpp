// XML generation: DOM replay (BuildDocument + DOMLSSerializer) and the streaming record writer
// must give the same document, byte for byte, and refuse the same things.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <xercesc/dom/DOM.hpp>

#include "runtime/utf8_run_text.h"
#include "runtime/xml_writer.h"
#include "tests/support/engine_builder.h"

using namespace gorva_test;
using korvel::DocumentSettings;
using korvel::make_object;

namespace {

// A record as test data: kind 'P' push, 'p' pop, 'A' attribute, 'T' text.
struct Rec {
    char kind;
    string a = {}, b = {};
};

std::string Describe(const std::vector<Rec>& recs) {
    std::string out;
    for (const Rec& r : recs) {
        out += r.kind;
        out += "(" + korvel::ToUtf8(r.a) + "," + korvel::ToUtf8(r.b) + ") ";
    }
    return out;
}

// How Load stores the records: in the engine's compact form (as the built-in commands do), as
// record objects (as commands from another factory would), or alternating between the two.
enum class Form { kCompact, kObjects, kMixed };

void Load(Engine& g, const std::vector<Rec>& recs, Form form = Form::kMixed) {
    const string none;
    g->Run(&none, nullptr);  // empties the record log
    korvel::RecordLog& log = g->Records();
    for (size_t i = 0; i < recs.size(); ++i) {
        const Rec& r = recs[i];
        if (form == Form::kCompact || (form == Form::kMixed && i % 2 == 0)) {
            switch (r.kind) {
                case 'P':
                    log.PushTag(r.a);
                    break;
                case 'p':
                    log.PopTag();
                    break;
                case 'A':
                    log.Attr(r.a, r.b);
                    break;
                case 'T':
                    log.Text(r.a);
                    break;
            }
            continue;
        }
        object o;
        switch (r.kind) {
            case 'P':
                o = make_object<korvel::PushTagParserCmd::Gen>(r.a);
                break;
            case 'p':
                o = make_object<korvel::PopTagParserCmd::Gen>();
                break;
            case 'A':
                o = make_object<korvel::SetAttrParserCmd::Gen>(r.a, r.b);
                break;
            case 'T':
                o = make_object<korvel::SetTextParserCmd::Gen>(r.a);
                break;
        }
        log.PushObject(o);
    }
}

struct Both {
    bool domOk, streamOk;
    std::string dom, stream;
};

Both Produce(Engine& g, const DocumentSettings& st, bool pretty = false) {
    Both out{};
    {
        korvel::GeneratedDocument doc = korvel::BuildDocument(*g, st);
        if (doc) {
            korvel::StringFormatTarget t;
            out.domOk = korvel::SerializeDocument(doc.get(), st.encoding, pretty, t);
            out.dom = t.data;
        }
    }
    korvel::XmlPlatform platform;
    korvel::StringFormatTarget t;
    out.streamOk = korvel::WriteRecordsAsXml(*g, st, t);
    out.stream = t.data;
    return out;
}

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

using Outcome = korvel::RecordStreamWriter::Outcome;

// What the one-pass writer made of an engine's records: its outcome and the bytes it wrote.
struct Streamed {
    Outcome outcome;
    std::string bytes;
};

// Runs the one-pass writer over `drained` (through its drain) and then over the engine's live
// records, as a run with drains would leave them.
template <class Drains>
Streamed StreamWrite(Engine& g, const DocumentSettings& st, Drains drains, bool pretty = false) {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&data, &size);
    korvel::RecordStreamWriter writer(
        st, [f] { return f; }, pretty);
    drains(writer);
    Streamed out{writer.Finish(*g), {}};
    std::fclose(f);
    out.bytes.assign(data, size);
    std::free(data);
    return out;
}

// Whether an attribute the replay keeps (named, with a value) comes to an element that has a
// child or a text already: the one-pass writer has written its start tag then.
bool HasLateAttribute(const std::vector<Rec>& recs) {
    std::vector<char> content{0};  // per open element; the document element first
    for (const Rec& r : recs) {
        if (r.kind == 'P' && !r.a.empty()) {
            if (!content.empty()) content.back() = 1;
            content.push_back(0);
        } else if (r.kind == 'p' && !content.empty()) {
            content.pop_back();
        } else if (r.kind == 'A' && !r.a.empty() && !r.b.empty() && !content.empty() &&
                   content.back()) {
            return true;
        } else if (r.kind == 'T' && !r.a.empty() && !content.empty()) {
            content.back() = 1;
        }
    }
    return false;
}

struct Case {
    const char* what;
    std::vector<Rec> recs;
    DocumentSettings st;
    const char* expected;  // null: both paths refuse
};

}  // namespace

TEST(XmlOutput, DomAndStreamGiveTheDocumentOfTheRecords) {
    const DocumentSettings root{u"root", u"", u"", u"", u""};
    const Case cases[] = {
        {"no records", {}, root, "<root/>"},
        {"two items",
         {{'P', u"item"}, {'A', u"id", u"1"}, {'T', u"abc"}, {'p'}, {'P', u"item"}},
         root,
         "<root><item id=\"1\">abc</item><item/></root>"},
        {"empty name, empty value and empty text are ignored",
         {{'P', u""}, {'A', u"a", u""}, {'A', u"", u"v"}, {'T', u""}},
         root,
         "<root/>"},
        {"attribute set after children, replaced, sorted by name",
         {{'P', u"e"}, {'P', u"c"}, {'p'}, {'A', u"z", u"1"}, {'A', u"b", u"2"}, {'A', u"z", u"3"}},
         root,
         "<root><e b=\"2\" z=\"3\"><c/></e></root>"},
        {"attributes of the document element",
         {{'A', u"v", u"1"}, {'T', u"x"}},
         root,
         "<root v=\"1\">x</root>"},
        {"text escaping, line ends kept",
         {{'T', u"a<b>&c\r\nd\"'"}},
         root,
         "<root>a&lt;b&gt;&amp;c&#xD;\nd\"'</root>"},
        {"attribute escaping",
         {{'A', u"a", u"\"<>&'\t\n\r"}},
         root,
         "<root a=\"&quot;&lt;>&amp;'&#x9;&#xA;&#xD;\"/>"},
        {"pop to the document node, then nothing more", {{'p'}}, root, "<root/>"},
        {"pop above the document node", {{'p'}, {'p'}}, root, nullptr},
        {"second document element", {{'p'}, {'P', u"x"}}, root, nullptr},
        {"text on the document node", {{'p'}, {'T', u"x"}}, root, nullptr},
        {"white space on the document node", {{'p'}, {'T', u" \r\n"}}, root, "<root/> &#xD;\n"},
        {"attribute on the document node", {{'p'}, {'A', u"a", u"1"}}, root, nullptr},
        {"ignored records on the document node",
         {{'p'}, {'P', u""}, {'A', u"a", u""}},
         root,
         "<root/>"},
        {"element name the DOM rejects", {{'P', u"1x"}}, root, nullptr},
        {"attribute name the DOM rejects", {{'A', u"a b", u"1"}}, root, nullptr},
        {"control character in text", {{'T', u"a\x01"}}, root, nullptr},
        {"lone surrogate in an attribute", {{'A', u"a", u"\xD800"}}, root, nullptr},
        {"surrogate pair in text", {{'T', u"\U0001F600"}}, root, "<root>\xF0\x9F\x98\x80</root>"},
        {"doctype with name only", {}, {u"r", u"", u"r", u"", u""}, "<!DOCTYPE r><r/>"},
        {"doctype with system id",
         {},
         {u"r", u"", u"r", u"", u"s.dtd"},
         "<!DOCTYPE r SYSTEM \"s.dtd\"><r/>"},
        {"doctype with both ids",
         {},
         {u"r", u"UTF-8", u"d", u"-//X", u"s"},
         "<!DOCTYPE d PUBLIC \"-//X\" \"s\"><r/>"},
        {"ids without doctype name are ignored", {}, {u"r", u"", u"", u"p", u"s"}, "<r/>"},
        {"doctype name with a prefix", {}, {u"r", u"", u"a:b", u"", u""}, "<!DOCTYPE a:b><r/>"},
        {"doctype name with an empty prefix", {}, {u"r", u"", u":a", u"", u""}, nullptr},
        {"doctype name with an empty local part", {}, {u"r", u"", u"a:", u"", u""}, nullptr},
        {"doctype name with two colons", {}, {u"r", u"", u"a:b:c", u"", u""}, nullptr},
        {"doctype name the DOM rejects", {}, {u"r", u"", u"1x", u"", u""}, nullptr},
        {"public id without system id", {}, {u"r", u"", u"d", u"p", u""}, nullptr},
        {"quote in a system id", {}, {u"r", u"", u"d", u"", u"a\"b"}, nullptr},
        {"document tag the DOM rejects", {}, {u"a:b", u"", u"", u"", u""}, nullptr},
        {"empty document tag", {}, {u"", u"", u"", u"", u""}, nullptr},
        {"unknown encoding", {}, {u"r", u"NO-SUCH-ENCODING", u"", u"", u""}, nullptr},
    };
    for (const Case& c : cases) {
        Engine g = NewEngine();
        Load(g, c.recs);
        const Both b = Produce(g, c.st);
        if (!c.expected) {
            EXPECT_FALSE(b.domOk) << c.what;
            EXPECT_FALSE(b.streamOk) << c.what;
            EXPECT_EQ(b.stream, "") << c.what << ": the stream path writes nothing when it refuses";
            continue;
        }
        const std::string want = kDecl + c.expected;
        EXPECT_TRUE(b.domOk) << c.what;
        EXPECT_TRUE(b.streamOk) << c.what;
        EXPECT_EQ(b.dom, want) << c.what;
        EXPECT_EQ(b.stream, want) << c.what;
    }
}

TEST(XmlOutput, EncodingsOfTheSettings) {
    Engine g = NewEngine();
    Load(g, {{'P', u"名前"}, {'A', u"a", u"é"}, {'T', u"漢字é"}});
    // Shift_JIS: the kanji are encoded, é (not in the code page) becomes a character reference.
    Both b = Produce(g, {u"root", u"SHIFT_JIS", u"", u"", u""});
    EXPECT_TRUE(b.domOk && b.streamOk);
    EXPECT_EQ(b.stream, b.dom);
    EXPECT_EQ(b.stream,
              "<?xml version=\"1.0\" encoding=\"SHIFT_JIS\" standalone=\"no\" ?>"
              "<root><\x96\xbc\x91\x4f a=\"&#xE9;\">\x8a\xbf\x8e\x9a&#xE9;</\x96\xbc\x91\x4f>"
              "</root>");
    // UTF-16: two bytes per unit, little-endian.
    b = Produce(g, {u"root", u"UTF-16", u"", u"", u""});
    EXPECT_TRUE(b.domOk && b.streamOk);
    EXPECT_EQ(b.stream, b.dom);
    ASSERT_GE(b.stream.size(), 2u);
    EXPECT_EQ(b.stream.substr(0, 2), std::string("<\0", 2));
    // A name Shift_JIS cannot represent is refused by both.
    Load(g, {{'P', u"é"}});
    b = Produce(g, {u"root", u"SHIFT_JIS", u"", u"", u""});
    EXPECT_FALSE(b.domOk);
    EXPECT_FALSE(b.streamOk);
    Load(g, {{'A', u"é", u"1"}});
    b = Produce(g, {u"root", u"SHIFT_JIS", u"", u"", u""});
    EXPECT_FALSE(b.domOk);
    EXPECT_FALSE(b.streamOk);
}

TEST(XmlOutput, OnePassWriterEncodesEveryCharacterAsTheRecordWriterDoes) {
    // Every character XML carries, in text and in attribute values, a few hundred to an
    // element; and surrogate pairs where the Shift_JIS transcoder's pending half meets a
    // reference, an escape, a character it has and the end of a text.
    std::vector<Rec> recs;
    string block;
    for (char32_t c = 1; c <= 0x10000; ++c) {
        const bool xmlChar = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c < 0xD800) ||
                             (c >= 0xE000 && c < 0xFFFE);
        if (xmlChar) block += static_cast<char16_t>(c);
        if (block.size() == 400 || c == 0x10000) {
            recs.push_back({'P', u"e"});
            recs.push_back({'A', u"a", block});
            recs.push_back({'T', block});
            recs.push_back({'p'});
            block.clear();
        }
    }
    for (const char16_t* t : {u"a\U0001F600\U0001F600b", u"\U0001F600", u"\U0001F600&<",
                              u"\U0001F600あ", u"\U00020B9Fx", u"\U0010FFFD"}) {
        recs.push_back({'T', t});
        recs.push_back({'P', u"p"});
        recs.push_back({'A', u"a", t});
        recs.push_back({'T', t});
        recs.push_back({'p'});
    }
    korvel::XmlPlatform platform;
    Engine g = NewEngine();
    Load(g, recs, Form::kCompact);
    for (const char16_t* enc : {u"UTF-16", u"UTF-16BE", u"SHIFT_JIS", u"EUC-JP", u"ISO-2022-JP"}) {
        const DocumentSettings st{u"root", enc, u"", u"", u""};
        korvel::StringFormatTarget plain;
        ASSERT_TRUE(korvel::WriteRecordsAsXml(*g, st, plain)) << korvel::ToUtf8(enc);
        const Streamed one = StreamWrite(g, st, [](korvel::RecordStreamWriter&) {});
        EXPECT_EQ(one.outcome, Outcome::kWritten) << korvel::ToUtf8(enc);
        EXPECT_TRUE(one.bytes == plain.data) << korvel::ToUtf8(enc);  // megabytes: no dump
        // Indented, against the serializer of the DOM of the same records.
        const Both dom = Produce(g, st, true);
        ASSERT_TRUE(dom.domOk) << korvel::ToUtf8(enc);
        const Streamed pretty = StreamWrite(
            g, st, [](korvel::RecordStreamWriter&) {}, true);
        EXPECT_EQ(pretty.outcome, Outcome::kWritten) << korvel::ToUtf8(enc);
        EXPECT_TRUE(pretty.bytes == dom.dom) << korvel::ToUtf8(enc);
    }
}

TEST(XmlOutput, Utf8TextsFromTheRunAreWrittenAsTheirUtf16FormIs) {
    // A UTF-8 run hands its texts over as bytes. Every BMP character XML carries; texts of
    // three-byte characters longer than the writer's buffer, so that it is drained where a
    // piece ends, at each offset of a character (UTF-16 output converts what is drained); in
    // UTF-8 and in UTF-16 output. U+FFFE and U+FFFF, which XML cannot carry, refuse the text.
    string all;
    for (char32_t c = 1; c < 0x10000; ++c)
        if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c < 0xD800) ||
            (c >= 0xE000 && c < 0xFFFE))
            all += static_cast<char16_t>(c);
    std::vector<string> texts = {all, u"x", u"&<>\"\r\n\t"};
    for (size_t shift = 0; shift < 3; ++shift)
        texts.push_back(string(shift, u'a') + string(400000, u'\u3042') + u"&\uFFFD");
    korvel::XmlPlatform platform;
    Engine g = NewEngine();
    for (const char16_t* enc : {u"UTF-8", u"UTF-16"})
        for (const string& text : texts) {
            const DocumentSettings st{u"root", enc, u"", u"", u""};
            std::string utf8;
            ASSERT_TRUE(korvel::Utf8RunText::ToUtf8(text, utf8));
            const Streamed bytes =
                StreamWrite(g, st, [&](korvel::RecordStreamWriter& w) { w.FiredUtf8Text(utf8); });
            const Streamed units = StreamWrite(g, st, [&](korvel::RecordStreamWriter& w) {
                w.Fired(korvel::RecordView{korvel::RecordKind::kText, {}, text, nullptr});
            });
            EXPECT_EQ(bytes.outcome, Outcome::kWritten);
            EXPECT_TRUE(bytes.bytes == units.bytes) << korvel::ToUtf8(enc) << " " << text.size();
        }
    for (const char16_t* bad : {u"ab\uFFFE", u"\uFFFF", u"\u3042\uFFFEz"}) {
        std::string utf8;
        ASSERT_TRUE(korvel::Utf8RunText::ToUtf8(bad, utf8));
        const DocumentSettings st{u"root", u"UTF-8", u"", u"", u""};
        const Streamed out =
            StreamWrite(g, st, [&](korvel::RecordStreamWriter& w) { w.FiredUtf8Text(utf8); });
        EXPECT_EQ(out.outcome, Outcome::kRefused);
    }
}

TEST(XmlOutput, OnePassUtf16IsTheUnitsInTheNamedOrderWithoutAMark) {
    korvel::XmlPlatform platform;
    Engine g = NewEngine();
    Load(g, {{'P', u"é"}, {'A', u"a", u"<\t"}, {'T', u"x\U0001F600"}});
    auto units = [](std::u16string_view s, bool big) {
        std::string bytes;
        for (char16_t u : s) {
            const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
            bytes += big ? hi : lo;
            bytes += big ? lo : hi;
        }
        return bytes;
    };
    const std::pair<const char16_t*, bool> names[] = {{u"UTF-16", false},  {u"utf16", false},
                                                      {u"UCS-2", false},   {u"UTF-16LE", false},
                                                      {u"UTF-16BE", true}, {u"utf-16be", true}};
    for (const auto& [name, big] : names) {
        const DocumentSettings st{u"r", name, u"r", u"", u"s.dtd"};
        ASSERT_TRUE(korvel::RecordStreamWriter::Writes(st));
        const Streamed one = StreamWrite(g, st, [](korvel::RecordStreamWriter&) {});
        EXPECT_EQ(one.outcome, Outcome::kWritten);
        const string want = u"<?xml version=\"1.0\" encoding=\"" + string(name) +
                            u"\" standalone=\"no\" ?><!DOCTYPE r SYSTEM \"s.dtd\">"
                            u"<r><é a=\"&lt;&#x9;\">x\U0001F600</é></r>";
        EXPECT_EQ(one.bytes, units(want, big)) << korvel::ToUtf8(name);
    }
}

TEST(XmlOutput, RandomRecordSequencesGiveIdenticalBytesOnBothPaths) {
    // Sequences from a fixed seed over names, values and texts chosen to hit escaping,
    // encodings, invalid names and characters, and structural refusals.
    const string names[] = {u"a", u"b", u"item", u"x:y", u"1bad", u"名", u"é", u"_z", u""};
    // White space with line ends and indentation of its own, which pretty printing reckons.
    const string values[] = {u"",     u"v",          u"<&>\"'", u"\t\r\n",     u"漢",
                             u"é",    u"\x01",       u"\xD800", u"\U0001F600", u"]]>",
                             u"\n  ", u"  \n      ", u" \r ",   u"\n",         u"x\n  "};
    const DocumentSettings settings[] = {
        {u"root", u"", u"", u"", u""},
        {u"root", u"UTF-16", u"root", u"", u"s.dtd"},
        {u"ルート", u"SHIFT_JIS", u"d", u"-//P", u"s"},
        {u"r", u"UTF-8", u"r", u"", u""},
    };
    korvel::XmlPlatform platform;  // keeps the library up between the generations
    std::mt19937 rng(20261213);
    int agreedOk = 0, agreedRefused = 0, oneWriter = 0, prettyWriter = 0;
    for (int round = 0; round < 6000; ++round) {
        std::vector<Rec> recs;
        const int n = static_cast<int>(rng() % 14);
        for (int i = 0; i < n; ++i) {
            const unsigned k = rng() % 10;
            if (k < 3)
                recs.push_back({'P', names[rng() % std::size(names)]});
            else if (k < 5)
                recs.push_back({'p'});
            else if (k < 7)
                recs.push_back(
                    {'A', names[rng() % std::size(names)], values[rng() % std::size(values)]});
            else
                recs.push_back({'T', values[rng() % std::size(values)]});
        }
        const DocumentSettings& st = settings[rng() % std::size(settings)];
        Engine g = NewEngine();
        // The spilling writer gets a prefix of the records through its drain and finds the
        // rest on the engine's stack.
        const size_t k = recs.size() ? rng() % (recs.size() + 1) : 0;
        Load(g, std::vector<Rec>(recs.begin(), recs.begin() + static_cast<long>(k)));
        korvel::RecordSpill spill(st);
        spill.Drain(g->Records());
        Load(g, std::vector<Rec>(recs.begin() + static_cast<long>(k), recs.end()));
        korvel::StringFormatTarget spilled;
        const bool spillOk = spill.Finish(*g, spilled);
        Load(g, recs);
        const Both b = Produce(g, st);
        // Compact records and record objects replay identically.
        Load(g, recs, round % 2 ? Form::kCompact : Form::kObjects);
        const Both pure = Produce(g, st);
        ASSERT_EQ(pure.domOk, b.domOk) << "round " << round << ": " << Describe(recs);
        ASSERT_EQ(pure.dom, b.dom) << "round " << round << ": " << Describe(recs);
        ASSERT_EQ(pure.stream, b.stream) << "round " << round << ": " << Describe(recs);
        ASSERT_EQ(spillOk, b.streamOk) << "round " << round << ": " << Describe(recs);
        ASSERT_EQ(spilled.data, b.stream) << "round " << round << ": " << Describe(recs);
        ASSERT_EQ(b.domOk, b.streamOk) << "round " << round << ": " << Describe(recs);
        if (korvel::RecordStreamWriter::Writes(st)) {
            // The one-pass writer, given the same split, writes the same document unless an
            // attribute comes after content (the converters that can do that never reach it).
            Load(g, std::vector<Rec>(recs.begin(), recs.begin() + static_cast<long>(k)));
            Engine rest = NewEngine();
            Load(rest, std::vector<Rec>(recs.begin() + static_cast<long>(k), recs.end()));
            const Streamed one = StreamWrite(
                rest, st, [&](korvel::RecordStreamWriter& w) { w.Drain(g->Records()); });
            if (HasLateAttribute(recs)) {
                ASSERT_EQ(one.outcome, Outcome::kRefused) << "round " << round;
            } else {
                ASSERT_EQ(one.outcome == Outcome::kWritten, b.streamOk)
                    << "round " << round << ": " << Describe(recs);
                if (b.streamOk) {
                    ASSERT_EQ(one.bytes, b.stream) << "round " << round << ": " << Describe(recs);
                }
                ++oneWriter;
                if (korvel::RecordStreamWriter::Writes(st, true)) {
                    // Pretty printing, against the serializer's of the DOM.
                    Load(g, std::vector<Rec>(recs.begin(), recs.begin() + static_cast<long>(k)));
                    const Streamed pretty = StreamWrite(
                        rest, st, [&](korvel::RecordStreamWriter& w) { w.Drain(g->Records()); },
                        true);
                    Load(g, recs);
                    const Both dom = Produce(g, st, true);
                    ASSERT_EQ(pretty.outcome == Outcome::kWritten, dom.domOk)
                        << "round " << round << ": " << Describe(recs);
                    if (dom.domOk) {
                        ASSERT_EQ(pretty.bytes, dom.dom)
                            << "round " << round << ": " << Describe(recs);
                        ++prettyWriter;
                    }
                }
            }
        }
        if (b.domOk) {
            ASSERT_EQ(b.dom, b.stream) << "round " << round << ": " << Describe(recs);
            ++agreedOk;
        } else {
            EXPECT_EQ(b.stream, "");
            ++agreedRefused;
        }
    }
    // Both outcomes must have been exercised.
    EXPECT_GT(agreedOk, 100);
    EXPECT_GT(agreedRefused, 100);
    EXPECT_GT(oneWriter, 1000);
    EXPECT_GT(prettyWriter, 300);
}

TEST(XmlOutput, GenerationFromARunFollowsFiringOrder) {
    // A converter for "k=v;k=v": one <p> per pair with the key as attribute and value as text.
    const ParserDef pair{0,
                         5,
                         {{ClearText(), {Match(u"\\w+", 1, 1)}},
                          {PushTag(u"p"), {To(2)}},
                          {SetAttrText(u"k"), {Match(u"=", 3)}},
                          {ClearText(), {Match(u"[^;]*", 4, 1)}},
                          {SetText(), {To(6)}},
                          {{}, {}},
                          {PopTag(), {To(5)}}}};
    const ParserDef main{
        0, 2, {{{}, {Call(1, 1)}}, {{}, {Match(u";", 0), Match(u"$", 2)}}, {{}, {}}}};
    Engine g = Build({main, pair});
    const string text = u"a=1;b=x<y;c=";
    int pos = 0;
    ASSERT_EQ(g->Run(&text, &pos), RunResult::kSuccess);
    EXPECT_EQ(pos, static_cast<int>(text.size()));
    const Both b = Produce(g, {u"list", u"", u"", u"", u""});
    EXPECT_TRUE(b.domOk && b.streamOk);
    EXPECT_EQ(b.stream, kDecl + "<list><p k=\"a\">1</p><p k=\"b\">x&lt;y</p><p k=\"c\"/></list>");
    EXPECT_EQ(b.dom, b.stream);
}

TEST(XmlOutput, DrainedRunsWriteTheSameDocument) {
    // CSV-like rows; a drain threshold of 1 moves records out after every step of the start
    // parser. The result must equal the undrained run's, and a failing run writes nothing.
    const ParserDef main{0,
                         2,
                         {{{}, {Match(u"\\z", 2), Call(1, 1)}},
                          {{}, {Match(u"\\n", 0), Match(u"\\z", 2)}},
                          {{}, {}}}};
    const ParserDef row{0,
                        4,
                        {{ClearText(), {To(1)}},
                         {PushTag(u"row"), {Match(u"[^,\\n]*", 2, 1)}},
                         {SetAttrText(u"key"), {Match(u",", 5), To(3)}},
                         {PopTag(), {To(4)}},
                         {{}, {}},
                         {ClearText(), {Match(u"[^\\n]*", 6, 1)}},
                         {SetText(), {To(3)}}}};
    Engine g = Build({main, row});
    const DocumentSettings st{u"rows", u"", u"", u"", u""};
    korvel::XmlPlatform platform;
    const string text = u"a,1\nb,<2>\nc\nd,4";
    int pos = 0;
    ASSERT_EQ(g->Run(&text, &pos), RunResult::kSuccess);
    korvel::StringFormatTarget plain;
    ASSERT_TRUE(korvel::WriteRecordsAsXml(*g, st, plain));
    EXPECT_EQ(plain.data, kDecl +
                              "<rows><row key=\"a\">1</row><row key=\"b\">&lt;2&gt;</row>"
                              "<row key=\"c\"/><row key=\"d\">4</row></rows>");
    for (int threshold : {1, 2, 5, 1000}) {
        korvel::RecordSpill spill(st);
        g->SetRecordDrain(&spill, threshold);
        ASSERT_EQ(g->Run(&text, &pos), RunResult::kSuccess);
        korvel::StringFormatTarget out;
        EXPECT_TRUE(spill.Finish(*g, out));
        EXPECT_EQ(out.data, plain.data) << threshold;
        if (threshold == 1) {
            EXPECT_GT(spill.SpilledRecords(), 0);
        }
    }
    // Refused records already drained still refuse the document.
    const DocumentSettings sjis{u"rows", u"SHIFT_JIS", u"", u"", u""};
    Engine bad = Build({{0, 1, {{PushTag(u"\u00e9"), {Match(u"a", 1)}}, {{}, {}}}}});
    korvel::RecordSpill spill(sjis);
    bad->SetRecordDrain(&spill, 1);
    const string a = u"a";
    ASSERT_EQ(bad->Run(&a, &pos), RunResult::kSuccess);
    EXPECT_EQ(spill.SpilledRecords(), 1);
    korvel::StringFormatTarget out;
    EXPECT_FALSE(spill.Finish(*bad, out));
    EXPECT_EQ(out.data, "");
}

TEST(XmlOutput, SpilledMegabytesComeBackIntact) {
    // Several megabytes of records through the temporary file, with strings that straddle its
    // read and write buffers and one longer than both: the document must equal the one
    // written from the records held in memory.
    std::mt19937 rng(77);
    string text;
    const char16_t pieces[] = u"abé東<&>' \t";  // no quote: the converter refuses it
    for (int row = 0; text.size() < (3u << 20); ++row) {
        const int fields = 1 + static_cast<int>(rng() % 5);
        for (int f = 0; f < fields; ++f) {
            if (f) text += u',';
            const size_t n = row == 40 && f == 0 ? (1u << 20) + 12345 : rng() % 3000;
            for (size_t i = 0; i < n; ++i) text += pieces[rng() % (std::size(pieces) - 1)];
        }
        text += u'\n';
    }
    text.pop_back();
    Engine g = CsvLikeConverter();
    g->nodeLimit = 1 << 30;
    const DocumentSettings st{u"rows", u"UTF-16", u"", u"", u""};
    korvel::XmlPlatform platform;
    int pos = 0;
    ASSERT_EQ(g->Run(&text, &pos), RunResult::kSuccess);
    korvel::StringFormatTarget held;
    ASSERT_TRUE(korvel::WriteRecordsAsXml(*g, st, held));
    korvel::RecordSpill spill(st);
    g->SetRecordDrain(&spill, 64);
    ASSERT_EQ(g->Run(&text, &pos), RunResult::kSuccess);
    EXPECT_GT(spill.SpilledRecords(), 1000);
    korvel::StringFormatTarget spilled;
    ASSERT_TRUE(spill.Finish(*g, spilled));
    EXPECT_TRUE(spilled.data == held.data);  // megabytes: no dump on failure
    EXPECT_GT(held.data.size(), 6u << 20);
}

// The DOM serializer of the XML library recurses once per level, so SerializeDocument refuses
// documents nested deeper than kMaxSerializedDepth (a text inside the deepest element is no
// level) before the library runs out of stack; the record writer writes a million levels.
TEST(XmlOutput, DeepDocumentsAreWrittenByRecordsAndRefusedByTheSerializerBeyondItsLimit) {
    // Every "a" opens an <e> that is never closed; a "t" sets the text of the innermost.
    Engine g = Build({{0,
                       2,
                       {{ClearText(), {Match(u"a", 1), Match(u"t", 3, 1), To(2)}},
                        {PushTag(u"e"), {To(0)}},
                        {{}, {}},
                        {SetText(), {To(0)}}}}});
    const DocumentSettings st{u"d", u"", u"", u"", u""};
    for (const size_t depth : {size_t(korvel::kMaxSerializedDepth),
                               size_t(korvel::kMaxSerializedDepth) + 1, size_t(1000000)}) {
        SCOPED_TRACE(depth);
        const string text = string(depth, u'a') + u"t";
        int pos = 0;
        ASSERT_EQ(g->Run(&text, &pos), RunResult::kSuccess);
        const Both b = Produce(g, st);
        EXPECT_TRUE(b.streamOk);
        EXPECT_NE(b.stream.find("<e><e>t</e></e>"), std::string::npos);
        EXPECT_TRUE(b.stream.ends_with("</e></e></d>"));
        EXPECT_EQ(b.domOk, depth <= size_t(korvel::kMaxSerializedDepth));
        if (b.domOk) {
            EXPECT_EQ(b.dom, b.stream);
        }
    }
}

TEST(XmlOutput, OnePassWriterWritesWhatTheRecordWriterWritesForRandomConverters) {
    // Random graphs from a fixed seed whose commands and matched texts hit escaping, refused
    // names and characters, empty names and texts, and attributes before and after content.
    // Wherever the static look at the graph lets the one-pass writer in, a run that drains
    // into it after every few steps must give the record writer's bytes and refusals.
    const string patterns[] = {u"a", u"[^,]", u"<", u"&|\"",       u"\r\n?",  u"\t",  u"é+",
                               u",", u"\x01", u"",  u"\U0001F600", u"[^\n]*", u"\\s+"};
    const std::function<ParserCmdHolder()> commands[] = {
        [] { return ParserCmdHolder(); },
        [] { return ClearText(); },
        [] { return PushTag(u"r"); },
        [] { return PushTag(u"c"); },
        [] { return PushTag(u""); },
        [] { return PushTag(u"1bad"); },
        [] { return PopTag(); },
        [] { return PopTag(); },
        [] { return SetAttr(u"k", u"v<\"&\t"); },
        [] { return SetAttr(u"b", u"x"); },
        [] { return SetAttrText(u"t"); },
        [] { return SetText(); },
        [] { return SetText(); },
        [] { return PushText(); },
        [] { return PopText(); },
    };
    // Beyond Latin-1: a kana, a wave dash and a pair, which Shift_JIS writes as character
    // references (the XML library's transcoder keeps the high half of a pair pending from one
    // call to the next), and DEL, which its code page moves.
    const char16_t* const alphabet[] = {u"a",      u",",    u"<", u"&",    u"\"",         u"\r",
                                        u"\n",     u"\t",   u"é", u"\x01", u"\U0001F600", u"あ",
                                        u"\u301C", u"\x7F", u" ", u"  "};
    // Every encoding is written in one pass: UTF-8 and UTF-16 by the writer's own encoders,
    // the others through the library's formatter.
    const DocumentSettings settings[] = {
        {u"doc", u"", u"", u"", u""},
        {u"doc", u"UTF-16", u"doc", u"", u"d.dtd"},
        {u"doc", u"utf-16be", u"", u"", u""},
        {u"doc", u"SHIFT_JIS", u"doc", u"-//P", u"d.dtd"},
    };
    korvel::XmlPlatform platform;
    std::mt19937 rng(1214);
    int written = 0, refused = 0, kept = 0, prettyWritten = 0;
    for (int round = 0; round < 10000; ++round) {
        std::vector<ParserDef> parsers(1 + rng() % 3);
        for (ParserDef& p : parsers) {
            const int n = 2 + static_cast<int>(rng() % 5);
            p.start = static_cast<int>(rng() % n);
            p.end = static_cast<int>(rng() % n);
            for (int i = 0; i < n; ++i) {
                NodeDef node{commands[rng() % std::size(commands)](), {}};
                for (unsigned l = 0, links = rng() % 4; l < links; ++l) {
                    const unsigned kind = rng() % 10;
                    const int next = static_cast<int>(rng() % n);
                    if (kind < 6)
                        node.links.push_back(Match(patterns[rng() % std::size(patterns)], next,
                                                   static_cast<int>(rng() % 4)));
                    else if (kind < 8)
                        node.links.push_back(Call(static_cast<int>(rng() % parsers.size()), next));
                    else
                        node.links.push_back(To(next));
                }
                p.nodes.push_back(std::move(node));
            }
        }
        string text;
        for (unsigned i = 0, len = rng() % 16; i < len; ++i)
            text += alphabet[rng() % std::size(alphabet)];
        Engine g = Build(parsers);
        g->depthLimit = 6;
        g->nodeLimit = 40;
        int pos = 0;
        if (g->Run(&text, &pos) != RunResult::kSuccess) continue;
        if (korvel::MaySetAttributeAfterContent(*g)) {
            ++kept;
            continue;
        }
        const DocumentSettings& st = settings[round % std::size(settings)];
        korvel::StringFormatTarget plain;
        const bool ok = korvel::WriteRecordsAsXml(*g, st, plain);
        const Both dom = Produce(g, st, true);  // the records of the undrained run
        const int nesting = korvel::RecordNesting(*g);
        const Streamed one = StreamWrite(g, st, [&](korvel::RecordStreamWriter& w) {
            g->SetRecordDrain(&w, 1 + static_cast<int>(rng() % 3));
            ASSERT_EQ(g->Run(&text, &pos), RunResult::kSuccess);
            g->SetRecordDrain(nullptr);
        });
        ASSERT_EQ(one.outcome, ok ? Outcome::kWritten : Outcome::kRefused) << "round " << round;
        if (ok) {
            ASSERT_EQ(one.bytes, plain.data) << "round " << round;
        }
        ++(ok ? written : refused);
        if (!korvel::RecordStreamWriter::Writes(st, true)) continue;
        // Pretty printing: what the serializer makes of the DOM of the same records.
        char* data = nullptr;
        size_t size = 0;
        std::FILE* f = open_memstream(&data, &size);
        korvel::RecordStreamWriter pretty(
            st, [f] { return f; }, true);
        g->SetRecordDrain(&pretty, 1 + static_cast<int>(rng() % 3));
        ASSERT_EQ(g->Run(&text, &pos), RunResult::kSuccess);
        g->SetRecordDrain(nullptr);
        EXPECT_EQ(pretty.Nesting(*g), nesting) << "round " << round;
        const Outcome outcome = pretty.Finish(*g);
        std::fclose(f);
        const std::string bytes(data, size);
        std::free(data);
        ASSERT_EQ(outcome, dom.domOk ? Outcome::kWritten : Outcome::kRefused) << "round " << round;
        if (dom.domOk) {
            ASSERT_EQ(bytes, dom.dom) << "round " << round;
            ++prettyWritten;
        }
    }
    EXPECT_GT(written, 800);
    EXPECT_GT(refused, 80);
    EXPECT_GT(kept, 40);  // graphs that may set an attribute after content were seen too
    EXPECT_GT(prettyWritten, 400);
}

TEST(XmlOutput, TheStaticLookFindsAttributesThatCanComeAfterContent) {
    // Each graph: one parser, nodes chained by plain links (or as given).
    struct Graph {
        const char* what;
        std::vector<ParserDef> parsers;
        bool late;
    };
    const ParserDef attrFirst{0,
                              2,
                              {{PushTag(u"r"), {To(1)}},
                               {SetAttr(u"k", u"v"), {To(3)}},
                               {{}, {}},
                               {SetText(), {To(4)}},
                               {PopTag(), {To(2)}}}};
    const ParserDef attrAfterText{0,
                                  2,
                                  {{PushTag(u"r"), {To(1)}},
                                   {SetText(), {To(3)}},
                                   {{}, {}},
                                   {SetAttr(u"k", u"v"), {To(4)}},
                                   {PopTag(), {To(2)}}}};
    const ParserDef loopBack{// the second round sets the attribute after the first's text
                             0,
                             3,
                             {{SetAttr(u"k", u"v"), {To(1)}},
                              {SetText(), {Match(u"a", 0), To(2)}},
                              {{}, {To(3)}},
                              {{}, {}}}};
    const ParserDef emptyTag{
        // a PushTag without a name adds no element
        0,
        3,
        {{SetText(), {To(1)}}, {PushTag(u""), {To(2)}}, {SetAttr(u"k", u"v"), {To(3)}}, {{}, {}}}};
    const ParserDef callText{0, 1, {{SetText(), {To(1)}}, {{}, {}}}};
    const ParserDef callThenAttr{
        0, 2, {{{}, {Call(1, 1)}}, {SetAttr(u"k", u"v"), {To(2)}}, {{}, {}}}};
    const ParserDef pushThenCall{// the callee's own element is fresh
                                 0,
                                 2,
                                 {{SetText(), {To(1)}}, {PushTag(u"e"), {Call(1, 2)}}, {{}, {}}}};
    const ParserDef attrOnly{0, 1, {{SetAttr(u"k", u"v"), {To(1)}}, {{}, {}}}};
    const ParserDef endNodeAttr{// the end node's command never fires
                                0,
                                1,
                                {{SetText(), {To(1)}}, {SetAttr(u"k", u"v"), {}}}};
    const ParserDef other{0, 1, {{Cmd<korvel::DescParserCmd>(u"n"), {To(1)}}, {{}, {}}}};
    const Graph graphs[] = {
        {"attribute before the text", {attrFirst}, false},
        {"attribute after the text", {attrAfterText}, true},
        {"a loop comes back to the attribute", {loopBack}, true},
        {"an unnamed element is no element", {emptyTag}, true},
        {"a callee's text, then the caller's attribute", {callThenAttr, callText}, true},
        {"a callee entered after a PushTag", {pushThenCall, attrOnly}, false},
        {"the end node's command", {endNodeAttr}, false},
        {"a description records nothing", {other}, false},
    };
    for (const Graph& graph : graphs) {
        Engine g = Build(graph.parsers);
        EXPECT_EQ(korvel::MaySetAttributeAfterContent(*g), graph.late) << graph.what;
    }
}

// The compiled parser file: byte layout against fixtures written from the record tables,
// round trips, and loads of damaged files.
#include "runtime/parser_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/mem_stream.h"
#include "tests/support/engine_builder.h"

using namespace gorva_test;
using korvel::DocumentSettings;
using korvel::ParserFileError;
using Bytes = std::vector<uint8_t>;

namespace {

// Fixture writer, independent of the stream helpers: little-endian words and counted UTF-16.
struct Fixture {
    // Bytes build up in the order of the chained calls, so a fixture reads top to bottom in the
    // file's own layout.
    Bytes b;
    // Copies the characters with no terminator and no length prefix; it is used for the leading
    // file tag.
    Fixture& raw(const char* ascii) {
        b.insert(b.end(), ascii, ascii + std::strlen(ascii));
        return *this;
    }
    // Negative values are written as their two's-complement bit pattern, so -1 becomes FF FF FF
    // FF.
    Fixture& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    // Least significant byte first: u32(0x01020304) appends 04 03 02 01 on any host.
    Fixture& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    // A count of UTF-16 units comes first, then each unit low byte first, so str(u"ab") gives 02
    // 00 00 00 61 00 62 00 and an empty string is just the four zero bytes of its count.
    Fixture& str(const char16_t* s) {
        const std::u16string t(s);
        i32(static_cast<int32_t>(t.size()));
        for (char16_t c : t) {
            b.push_back(static_cast<uint8_t>(c & 0xff));
            b.push_back(static_cast<uint8_t>(c >> 8));
        }
        return *this;
    }
    // A class identifier is four words in argument order, 16 bytes in all; the parameter is named
    // b2 so it does not shadow the member b.
    Fixture& cls(uint32_t a, uint32_t b2, uint32_t c, uint32_t d) {
        return u32(a).u32(b2).u32(c).u32(d);
    }
    // Four zero words, used where a node has no command or a link has no condition.
    Fixture& none() { return cls(0, 0, 0, 0); }
};

// A write failure is reported through EXPECT_TRUE but does not stop the caller, which then
// compares whatever bytes were produced.
Bytes Written(const DocumentSettings& st, korvel::XmlParserProcess& e) {
    korvel::MemStreamWrite w;
    EXPECT_TRUE(korvel::WriteParserFile(w, st, e));
    return Bytes(w.data(), w.data() + w.size());
}

// Reads only bytes.size() bytes, so a shortened vector acts as a file that ends early.
bool ReadBack(const Bytes& bytes, Engine& g, DocumentSettings& st, ParserFileError& err) {
    korvel::MemStreamRead r(bytes.data(), static_cast<int64_t>(bytes.size()));
    return korvel::ReadParserFile(r, st, *g, err);
}

// Start -> End through one link without condition.
Engine Minimal() { return Build({{0, 1, {{{}, {To(1)}}, {{}, {}}}}}); }

}  // namespace

// The default DocumentSettings writes each of its five strings as a bare zero count.
TEST(ParserFile, MinimalConverterHasTheDocumentedLayout) {
    Engine g = Minimal();
    const Bytes expected = Fixture()
                               .raw("GorvaParser")
                               .i32(1)
                               .str(u"")  // five empty settings: five zero counts
                               .str(u"")
                               .str(u"")
                               .str(u"")
                               .str(u"")
                               .i32(1)   // engine version
                               .i32(0)   // start parser
                               .i32(1)   // parser count
                               .i32(0)   // start node
                               .i32(1)   // end node
                               .i32(2)   // node count
                               .none()   // node 0: no command
                               .i32(1)   // one link
                               .i32(-1)  // no sub-parser
                               .i32(1)   // next = end
                               .none()   // no condition
                               .none()   // node 1: no command
                               .i32(0)   // no links
                               .b;
    EXPECT_EQ(Written({}, *g), expected);
}

// Builds the expected bytes by hand in write order: the header, then parser 0 with ten nodes, then
// parser 1 with two, each node as its command class and fields followed by its links.
TEST(ParserFile, EveryCommandAndTheConditionWriteTheirFields) {
    const ParserDef main = EveryCommandParser(u"");
    const ParserDef sub{0, 1, {{PushTag(u"x"), {To(1)}}, {{}, {}}}};
    Engine g = Build({main, sub});
    const DocumentSettings st{u"root", u"UTF-8", u"doc", u"-//P", u"s.dtd"};

    Fixture f;
    f.raw("GorvaParser").i32(1).str(u"root").str(u"UTF-8").str(u"doc").str(u"-//P").str(u"s.dtd");
    // Engine version 1, start parser 0, two parsers.
    f.i32(1).i32(0).i32(2);
    // Parser 0 starts at node 0, ends at node 9 and has ten nodes.
    f.i32(0).i32(9).i32(10);
    const uint32_t kRegex[4] = {0x52A91FAD, 0x82EE4B06, 0xAA6EA54E, 0xEDCE61B3};
    // Writes one link with no sub-parser, the given next node and the regex condition class,
    // followed by the condition's action and pattern.
    auto regexLink = [&](int next, int action, const char16_t* pattern) {
        f.i32(1).i32(-1).i32(next).cls(kRegex[0], kRegex[1], kRegex[2], kRegex[3]);
        f.i32(action).str(pattern);
    };
    f.cls(0x67589E83, 0xDCDC43D8, 0x8A36241E, 0x95F289C6);  // ClearText: class only
    regexLink(1, 0, u"a+");
    f.cls(0x6CA3FF36, 0x6D0C4369, 0xB346D393, 0x6707D558).str(u"");  // PushTag, empty name
    regexLink(2, 1, u"\\d");
    f.cls(0xD6E7C098, 0x54A14723, 0x9C96C7F1, 0x0650D5DD);  // PopTag
    regexLink(3, 2, u"");
    f.cls(0xE1DA0A91, 0xC85449C4, 0x823A482E, 0xCE036ADD).str(u"id").str(u"1");
    // Link count 1, sub-parser 1, next node 4, no condition.
    f.i32(1).i32(1).i32(4).none();  // sub-parser call
    f.cls(0xAA31CAD0, 0x96F04B5A, 0x8AE09576, 0x083A73B8).str(u"n");
    f.i32(1).i32(-1).i32(5).none();
    f.cls(0x813C722E, 0x6D19471E, 0xB254FA1B, 0x62333D69);
    f.i32(1).i32(-1).i32(6).none();
    f.cls(0x685DDFF8, 0x51C04CBC, 0x9D003EEC, 0x62BCFBC4);
    f.i32(1).i32(-1).i32(7).none();
    f.cls(0x0BC87DE7, 0x98C54A0D, 0xA32FA619, 0x82AB1D70);
    f.i32(1).i32(-1).i32(8).none();
    f.cls(0xAEB0C430, 0x7B834372, 0xB0C5FD8E, 0xAA58540B).str(u"note");
    // Node 8 has two links: one to node 9, then one back to node 0, neither with a condition.
    f.i32(2).i32(-1).i32(9).none().i32(-1).i32(0).none();
    f.none().i32(0);         // end node
    // Parser 1 starts at node 0, ends at node 1 and has two nodes.
    f.i32(0).i32(1).i32(2);  // sub-parser: two nodes
    f.cls(0x6CA3FF36, 0x6D0C4369, 0xB346D393, 0x6707D558).str(u"x");
    f.i32(1).i32(-1).i32(1).none();
    f.none().i32(0);

    const Bytes bytes = Written(st, *g);
    EXPECT_EQ(bytes, f.b);

    // Round trip: the loaded engine writes the same bytes and behaves the same.
    Engine back = NewEngine();
    DocumentSettings st2;
    ParserFileError err;
    // Reading into a fresh engine must restore the settings and produce identical bytes when
    // written again.
    ASSERT_TRUE(ReadBack(bytes, back, st2, err)) << korvel::ParserFileErrorText(err);
    EXPECT_EQ(st2, st);
    EXPECT_EQ(Written(st2, *back), bytes);
    const string text = u"aa7";
    int p1 = 0, p2 = 0;
    // Both engines run the same text; an equal result, position and records show the loaded graph
    // acts like the built one.
    EXPECT_EQ(g->Run(&text, &p1), back->Run(&text, &p2));
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(RecordLines(*g), RecordLines(*back));
    EXPECT_EQ(RecordLines(*back), (std::vector<std::string>{"push:", "pop", "attr:id=1", "push:x",
                                                            "attr:n=7", "text:7"}));
}

// Each case overwrites one 32-bit word of a valid file, or its first byte, and expects the load to
// fail with the matching error.
TEST(ParserFile, DamagedFilesAreRefusedWithTheirReason) {
    Engine g = Minimal();
    const Bytes good = Written({u"r", u"", u"", u"", u""}, *g);
    // Offsets into `good`: header is 11 + 4 + 4+2 + 4*4 = 37 bytes; then the engine block.
    constexpr size_t kBlock = 37;
    // Returns a patched copy and leaves good unchanged for the next case.
    auto patched = [&](size_t at, int32_t v) {
        Bytes b = good;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        ParserFileError error;
    };
    Bytes magic = good;
    magic[0] = 'X';
    // With one parser of two nodes, start parser 1, start node 2, sub-parser 1 and next 2 each
    // name one past the last valid index; a 7 in a class word turns a known class into an unknown
    // one.
    const Case cases[] = {
        {"magic", magic, ParserFileError::kWrongMagic},
        {"file version", patched(11, 2), ParserFileError::kWrongVersion},
        {"engine version", patched(kBlock, 2), ParserFileError::kEngineVersion},
        {"start parser", patched(kBlock + 4, 1), ParserFileError::kIndexOutOfRange},
        {"parser count", patched(kBlock + 8, -1), ParserFileError::kBadCount},
        {"start node", patched(kBlock + 12, 2), ParserFileError::kIndexOutOfRange},
        {"end node", patched(kBlock + 16, -1), ParserFileError::kIndexOutOfRange},
        {"link count", patched(kBlock + 40, -3), ParserFileError::kBadCount},
        {"sub-parser", patched(kBlock + 44, 1), ParserFileError::kIndexOutOfRange},
        {"next", patched(kBlock + 48, 2), ParserFileError::kIndexOutOfRange},
        {"command class", patched(kBlock + 24, 7), ParserFileError::kUnknownClass},
        {"condition class", patched(kBlock + 56, 7), ParserFileError::kUnknownClass},
    };
    for (const Case& c : cases) {
        Engine e = NewEngine();
        // The settings start with a marker tag so the check below can show that a failed load did
        // not overwrite them.
        DocumentSettings st{u"keep", u"", u"", u"", u""};
        ParserFileError err = ParserFileError::kNone;
        EXPECT_FALSE(ReadBack(c.bytes, e, st, err)) << c.what;
        EXPECT_EQ(err, c.error) << c.what << ": " << korvel::ParserFileErrorText(err);
        EXPECT_EQ(e->Parsers().count(), 0) << c.what;  // a failed load leaves an empty engine
        EXPECT_EQ(e->StartParser(), -1) << c.what;
        EXPECT_EQ(st.documentTag, u"keep") << c.what;
        const string text = u"x";
        int pos = -1;
        // The emptied engine still runs and simply fails.
        EXPECT_EQ(e->Run(&text, &pos), RunResult::kFailed) << c.what;
    }
    // Truncation at every byte is refused as truncated (or, inside a string of the header or
    // a command, as truncated fields).
    for (size_t n = 0; n < good.size(); ++n) {
        Engine e = NewEngine();
        DocumentSettings st;
        ParserFileError err = ParserFileError::kNone;
        // Takes every prefix, from empty up to one byte short of the whole file.
        const Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_FALSE(ReadBack(cut, e, st, err)) << n;
        EXPECT_TRUE(err == ParserFileError::kTruncated || err == ParserFileError::kBadField) << n;
    }
}

// Works on the engine block alone, as Save writes it without the file header; byte 0 is the low
// byte of the little-endian version word, so setting it to 2 makes the version 2.
TEST(ParserFile, EngineBlockOfVersionTwoLeavesTheEngineEmpty) {
    Engine g = Minimal();
    korvel::MemStreamWrite w;
    ASSERT_TRUE(g->Save(&w));
    Bytes block(w.data(), w.data() + w.size());
    block[0] = 2;
    // Starts from a non-empty engine so the checks below show that Load empties it even when it
    // refuses the block.
    Engine e = Minimal();
    korvel::MemStreamRead r(block.data(), static_cast<int64_t>(block.size()));
    EXPECT_FALSE(e->Load(&r));
    EXPECT_EQ(e->LastLoadError(), korvel::parserprocess::LoadError::kWrongVersion);
    EXPECT_EQ(e->Parsers().count(), 0);
    EXPECT_EQ(e->StartParser(), -1);
}

TEST(ParserFile, HugeCountsInADamagedFileDoNotAllocateAhead) {
    // A parser count of 2^31-1 followed by nothing: the loader must fail on the short read,
    // not reserve memory for two billion parsers first.
    const Bytes b = Fixture().i32(1).i32(0).i32(0x7fffffff).i32(0).i32(0).i32(0x7fffffff).b;
    Engine e = NewEngine();
    korvel::MemStreamRead r(b.data(), static_cast<int64_t>(b.size()));
    EXPECT_FALSE(e->Load(&r));
}

TEST(ParserFile, SaveToAFileAndLoadItBack) {
    Engine g = Build({{0, 1, {{PushTag(u"item"), {Match(u"\\w+", 1, 1)}}, {{}, {}}}}});
    const std::string path = ::testing::TempDir() + "/gorva_roundtrip.gvp";
    const korvel::string wpath = korvel::FromUtf8(path);
    // Only the encoding is checked after loading, so the second settings string is the one read
    // back below.
    ASSERT_TRUE(korvel::SaveParserFile(wpath.c_str(), {u"root", u"UTF-16", u"", u"", u""}, *g));
    Engine back = NewEngine();
    DocumentSettings st;
    ParserFileError err;
    ASSERT_TRUE(korvel::LoadParserFile(wpath.c_str(), st, *back, err));
    EXPECT_EQ(st.encoding, u"UTF-16");
    const string text = u"abc def";
    int pos = 0;
    EXPECT_EQ(back->Run(&text, &pos), RunResult::kSuccess);
    // \w+ stops at the space, so a single match of "abc" moves the position from 0 to 3 and leads
    // to the end node.
    EXPECT_EQ(pos, 3);
    // A path that cannot be opened fails with kCannotOpen, not with a format error.
    EXPECT_FALSE(korvel::LoadParserFile(u"/nonexistent/x.gvp", st, *back, err));
    EXPECT_EQ(err, ParserFileError::kCannotOpen);
}

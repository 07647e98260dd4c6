// Runs on UTF-8 bytes (gorva-run's UTF-8 inputs) against runs on the UTF-16 text: which texts
// qualify, positions converted both ways, every pattern of the regular-expression corpus at
// every position, and seeded random graphs whose every result, position, record and observer
// report must be the same on both forms.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "runtime/parser_process.h"
#include "runtime/regular_cond.h"
#include "runtime/run_recorder.h"
#include "runtime/utf8_run_text.h"
#include "tests/support/engine_builder.h"
#include "tests/support/random_graphs.h"

using korvel::string;
using korvel::Utf8RunText;

namespace {

#include "regex_corpus.inc"

// What decoding the input gives (base's decoder, as gorva-run's UTF-16 route).
string Decode(const std::string& bytes) {
    string out;
    korvel::TextDecoder decoder(korvel::TextEncoding::kUtf8);
    decoder.Decode(bytes, out);
    decoder.Finish(out);
    korvel::CutAtFirstNul(out);
    return out;
}

bool Take(Utf8RunText& text, const std::string& bytes) {
    auto data = std::make_unique<char[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), data.get());
    return text.Accept(data, bytes.size());
}

std::string Utf8Of(const string& s) {
    std::string out;
    EXPECT_TRUE(Utf8RunText::ToUtf8(s, out));
    return out;
}

}  // namespace

TEST(Utf8RunText, TakesOnlyTextsWhoseCharactersAreEachOneUtf16Unit) {
    struct Case {
        const char* what;
        std::string bytes;
        bool taken;
    };
    const Case cases[] = {
        {"ascii", "ab\ncd", true},
        {"two and three bytes", "\xC3\xA9\xE3\x81\x82", true},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "a",
         true},
        {"last BMP character", "\xEF\xBF\xBF", true},
        {"ends at the first NUL, whatever follows", std::string("a\0\xFF", 3), true},
        {"four bytes (two UTF-16 units)", "\xF0\x9F\x98\x80", false},
        {"encoded surrogate", "\xED\xA0\x80", false},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"lone continuation byte", "a\x80", false},
        {"cut at the end", "a\xE3\x81", false},
        {"invalid byte", "\xFF", false},
    };
    for (const Case& c : cases) {
        Utf8RunText text;
        ASSERT_EQ(Take(text, c.bytes), c.taken) << c.what;
        if (c.taken) {
            EXPECT_EQ(text.ToUtf16(), Decode(c.bytes)) << c.what;
        }
    }
    // Every character of the Basic Multilingual Plane but the surrogates decodes alike.
    std::string all;
    string expected;
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000) continue;
        expected += static_cast<char16_t>(c);
    }
    all = Utf8Of(expected);
    Utf8RunText text;
    ASSERT_TRUE(Take(text, all));
    EXPECT_EQ(text.ToUtf16(), expected);
    EXPECT_EQ(Decode(all), expected);
}

TEST(Utf8RunText, PositionsRowsAndColumnsAreThoseOfTheUtf16Text) {
    std::mt19937 rng(17);
    const char16_t alphabet[] = u"ab\n\r\u00E9\u3042\u2028 ";
    for (int round = 0; round < 200; ++round) {
        string s;
        for (unsigned i = 0, n = rng() % 400; i < n; ++i) s += alphabet[rng() % 8];
        const std::string bytes = Utf8Of(s);
        Utf8RunText text;
        ASSERT_TRUE(Take(text, bytes));
        ASSERT_EQ(text.UnitCount(), s.size());
        size_t byte = 0;
        for (size_t unit = 0; unit <= s.size() + 2; ++unit) {
            const size_t at = std::min(unit, s.size());
            ASSERT_EQ(text.ByteOf(unit), byte) << "round " << round << " unit " << unit;
            ASSERT_EQ(text.Units(byte), at) << "round " << round << " unit " << unit;
            const korvel::RowColumn a = text.RowColumnAt(unit), b = korvel::RowColumnAt(s, unit);
            ASSERT_EQ(a.row, b.row) << "round " << round << " unit " << unit;
            ASSERT_EQ(a.column, b.column) << "round " << round << " unit " << unit;
            if (unit < s.size()) byte += s[unit] < 0x80 ? 1 : s[unit] < 0x800 ? 2 : 3;
        }
    }
}

namespace {

// What Accept takes, by the rules of UTF-8 read one character at a time: the text after a
// byte order mark and before the first NUL, each character of one to three bytes, in its
// shortest form and no surrogate. Whether it is taken, its bytes and its characters.
struct Expected {
    bool taken;
    size_t size = 0;
    size_t units = 0;
};
Expected ByTheRules(const std::string& b) {
    const size_t begin = b.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    size_t i = begin, units = 0;
    while (i < b.size() && b[i] != '\0') {
        const auto c = static_cast<unsigned char>(b[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            n = 1, cp = c;
        } else if (c >= 0xC0 && c < 0xE0) {
            n = 2, cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c < 0xF0) {
            n = 3, cp = c & 0x0Fu;
        } else {
            return {false};
        }
        if (i + n > b.size()) return {false};
        for (size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(b[i + k]);
            if ((d & 0xC0) != 0x80) return {false};
            cp = cp << 6 | (d & 0x3Fu);
        }
        if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (cp >= 0xD800 && cp < 0xE000))
            return {false};
        i += n;
        ++units;
    }
    return {true, i - begin, units};
}

}  // namespace

TEST(Utf8RunText, TakesWhatTheRulesTakeWhereverAByteFallsInItsBlocks) {
    // Every kind of byte sequence at every offset around the 16- and 64-byte steps of the
    // validation (and around its 4096-byte pieces), after plain ASCII and before some.
    const std::string specials[] = {
        "\xC3\xA9",     "\xE3\x81\x82", "\xEF\xBF\xBF", std::string(1, '\0'),
        "\x7F",         "\x80",         "\xC0\xAF",     "\xC1\xBF",
        "\xE0\x9F\xBF", "\xED\x9F\xBF", "\xED\xA0\x80", "\xF0\x9F\x98\x80",
        "\xFF",         "\xC3",         "\xE3\x81",     "\xC3\xA9\x80",
        "\x01"};
    std::vector<size_t> offsets;
    for (size_t at = 0; at <= 40; ++at) offsets.push_back(at);
    for (size_t at = 4080; at <= 4100; ++at) offsets.push_back(at);
    int taken = 0, refused = 0;
    for (const std::string& special : specials)
        for (const std::string prefix : {"", "\xEF\xBB\xBF"})
            for (size_t at : offsets)
                for (size_t tail : {0, 5, 40}) {
                    const std::string bytes =
                        prefix + std::string(at, 'a') + special + std::string(tail, 'b');
                    const Expected want = ByTheRules(bytes);
                    Utf8RunText owned, unowned;
                    ASSERT_EQ(Take(owned, bytes), want.taken) << at << " " << bytes;
                    ASSERT_EQ(unowned.AcceptUnowned(bytes.data(), bytes.size()), want.taken);
                    ++(want.taken ? taken : refused);
                    if (!want.taken) continue;
                    for (const Utf8RunText* t : {&owned, &unowned}) {
                        ASSERT_EQ(t->size(), want.size) << at << " " << bytes;
                        ASSERT_EQ(t->UnitCount(), want.units) << at << " " << bytes;
                        ASSERT_EQ(t->Units(t->size()), want.units) << at << " " << bytes;
                        ASSERT_EQ(t->ToUtf16(), Decode(bytes)) << at << " " << bytes;
                    }
                }
    EXPECT_GT(taken, 1000);
    EXPECT_GT(refused, 1000);
}

TEST(Utf8RunText, FarPositionsAreThoseOfTheUtf16Text) {
    // Texts of several 4096-byte pieces, the first piece ending inside a character, their
    // positions asked in random order (most far from the last one asked).
    std::mt19937 rng(4242);
    const char16_t alphabet[] = u"ab\n\u00E9\u3042,";
    for (const char16_t across : {u'\u00E9', u'\u3042'})
        for (size_t before : {4094, 4095}) {
            string s(before, u'a');
            s += across;
            for (int i = 0; i < 6000; ++i) s += alphabet[rng() % 6];
            std::vector<size_t> byteAt{0};  // byteAt[u]: the byte offset of UTF-16 position u
            for (char16_t c : s)
                byteAt.push_back(byteAt.back() + (c < 0x80 ? 1 : c < 0x800 ? 2 : 3));
            Utf8RunText text;
            ASSERT_TRUE(Take(text, Utf8Of(s)));
            std::vector<size_t> order(s.size() + 1);
            for (size_t u = 0; u < order.size(); ++u) order[u] = u;
            std::shuffle(order.begin(), order.end(), rng);
            for (size_t u : order) {
                ASSERT_EQ(text.Units(byteAt[u]), u) << before;
                ASSERT_EQ(text.ByteOf(u), byteAt[u]) << before;
            }
            for (size_t u : {size_t{0}, before + 1, s.size() / 2, s.size(), s.size() + 3}) {
                const korvel::RowColumn a = text.RowColumnAt(u), b = korvel::RowColumnAt(s, u);
                EXPECT_EQ(a.row, b.row) << u;
                EXPECT_EQ(a.column, b.column) << u;
            }
        }
}

TEST(Utf8RunText, AcceptNeverReadsBehindWhatItHasTold) {
    // The text lies in pages that become unreadable as soon as they are behind the position
    // told: a read there would end the test with SIGSEGV.
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE)), pages = 40;
    auto* area = static_cast<char*>(
        ::mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    std::string bytes = "\xEF\xBB\xBF";
    for (size_t i = 0; bytes.size() < pages * page - 8; ++i)
        bytes += i % 7 == 0 ? "\xE3\x81\x82" : i % 5 == 0 ? "\xC3\xA9" : "ab";
    std::copy(bytes.begin(), bytes.end(), area);
    struct Fence : korvel::parserprocess::IRunTextRelease {
        char* area;
        size_t page;
        std::vector<size_t> told;
        void Passed(size_t position) override {
            told.push_back(position);
            ::mprotect(area, position / page * page, PROT_NONE);
        }
    } fence;
    fence.area = area;
    fence.page = page;
    const size_t every = 3 * page + 100;
    Utf8RunText text;
    ASSERT_TRUE(text.AcceptUnowned(area, bytes.size(), &fence, every));
    ::mprotect(area, pages * page, PROT_READ);
    EXPECT_EQ(text.ToUtf16(), Decode(bytes));
    // Told about every `every` bytes, all the way.
    ASSERT_FALSE(fence.told.empty());
    fence.told.push_back(bytes.size());
    for (size_t i = 0; i < fence.told.size(); ++i) {
        const size_t gap = fence.told[i] - (i ? fence.told[i - 1] : 0);
        if (i + 1 < fence.told.size()) {
            EXPECT_GE(gap, every);
        }
        EXPECT_LT(gap, 2 * every);
    }
    ::munmap(area, pages * page);
}

// Every pattern of the corpus (and shapes matched without PCRE2) on every qualifying text, at
// every position: the UTF-8 form answers what the UTF-16 form answers, or is refused (and the
// run then keeps UTF-16).
TEST(Utf8RunText, PatternsMatchOnBytesAsOnUtf16Units) {
    std::vector<string> patterns(std::begin(kPatterns), std::end(kPatterns));
    for (const char16_t* p : {u"\u00E9",
                              u"\u3042\u3044",
                              u"[^\u00E9]*",
                              u"[\u00E0-\u00FF]+",
                              u"[a-z\u3042]+",
                              u"[^,\"\\r\\n]*",
                              u"[^a]+",
                              u"[\u00E9]*",
                              u"\\x{e9}+",
                              u"(?i)\u00C9+",
                              u"\u3042|a",
                              u"[^\u3042-\u3093]+",
                              u"(*UTF)\u00E9",
                              u"\\N{U+41}",
                              u"\\x{FFFF}",
                              u"(?x)a\u2028b # \u00E9",
                              u"(?i)[\u00E0-\u00FF]+\\w",
                              u"[a-z0-9]+",
                              u"[^a-cx-z,.]*",
                              u"[a\\-c.,x\u00E9]+",
                              u"[^\\r\\n]+"})
        patterns.push_back(p);
    std::vector<std::pair<std::string, string>> texts;
    for (const Text& t : kTexts) texts.push_back({t.label, t.text});
    texts.push_back({"mixed", u"\u00E9\u00C9a\u3042\u3044,\"\r\n\u00FF\u0100x"});
    texts.push_back({"separators", u"a\u2028b ab\u0085\u00C0\u00E0x"});
    // Runs longer than a block of bytes, ended at different places in one.
    texts.push_back({"long fields",
                     u"plain field of words,0123456789abcdefghijklmno,"
                     u"caf\u00E9 au lait \u3042\u3044\u3046 and more,\"quoted\"\r\n"
                     u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.yz"});
    int compared = 0, refused = 0;
    for (const string& pattern : patterns) {
        korvel::RegularParserCond cond(pattern, korvel::RegularParserCond::kAdvance);
        if (!cond.PrepareUtf8()) {
            ++refused;
            continue;
        }
        for (const auto& [label, s] : texts) {
            // An emoji or a lone surrogate keeps UTF-16.
            Utf8RunText text;
            std::string bytes;
            if (!Utf8RunText::ToUtf8(s, bytes) || !Take(text, bytes)) continue;
            for (size_t unit = 0; unit <= s.size(); ++unit) {
                size_t from16 = 0, to16 = 0, from8 = 0, to8 = 0;
                const bool m16 = cond.MatchVisible(s, s.size(), unit, &from16, &to16);
                const size_t byte = text.ByteOf(unit);
                const bool m8 = cond.MatchVisibleUtf8(text.data(), text.size(), byte, &from8, &to8);
                ++compared;
                const std::string where =
                    korvel::ToUtf8(pattern) + " on " + label + " at " + std::to_string(unit);
                ASSERT_EQ(m16, m8) << where;
                if (!m16) continue;
                ASSERT_EQ(text.Units(byte + from8) - unit, from16) << where;
                ASSERT_EQ(text.Units(byte + to8) - unit, to16) << where;
            }
        }
    }
    EXPECT_GT(compared, 3000);
    // Refused: \C (one code unit), a surrogate range; nothing else of the corpus.
    EXPECT_EQ(refused, 2);
    // A pair too: outside UTF mode `?` applies to its second half only.
    for (const char16_t* p : {u"\\C", u"[\\x{d800}-\\x{dbff}]", u"a\xD800", u"\U0001F600?a"}) {
        korvel::RegularParserCond cond(p, korvel::RegularParserCond::kAdvance);
        EXPECT_FALSE(cond.PrepareUtf8()) << korvel::ToUtf8(p);
    }
}

namespace {

using namespace gorva_test;
using namespace gorva_test::random_graph;

// Patterns with characters of one, two and three UTF-8 bytes, and shapes of every kind.
const char16_t* const kUtf8Patterns[] = {
    u"a",     u"\u00E9", u"a+",  u"",        u"[^\\n]+",          u"[ab\u00E9]*",
    u"$",     u"\\n",    u".",   u"\\w+",    u"(?i)\u00C9",       u"\u3042|a",
    u"[^a]*", u"\\s",    u"\\z", u"(?<=a).", u"a\\K\u00E9\u00E9", u"\u3042\\K."};

// Every report, positions as the observer got them.
struct ReportLog : korvel::parserprocess::IRunObserver {
    void Enter(int parser, int callerLink, int position) override {
        lines.push_back("enter " + std::to_string(parser) + " " + std::to_string(callerLink) +
                        " @" + std::to_string(position));
    }
    void AtNode(int node, int position) override {
        lines.push_back("node " + std::to_string(node) + " @" + std::to_string(position));
    }
    void LinkFailed(int link, int position) override {
        lines.push_back("failed " + std::to_string(link) + " @" + std::to_string(position));
    }
    void LinkPassed(int link, int from, int to) override {
        lines.push_back("passed " + std::to_string(link) + " " + std::to_string(from) + "-" +
                        std::to_string(to));
    }
    void Leave(korvel::RunResult result, int position) override {
        lines.push_back("leave " + std::to_string(static_cast<int>(result)) + " @" +
                        std::to_string(position));
    }
    std::vector<std::string> lines;
};

std::vector<std::string> Records(korvel::XmlParserProcess& g) {
    std::vector<std::string> out;
    g.Records().ForEach([&](const korvel::RecordView& r) {
        out.push_back(std::to_string(static_cast<int>(r.kind)) + " " +
                      korvel::ToUtf8(string(r.name)) + "=" + korvel::ToUtf8(string(r.value)));
    });
    return out;
}

}  // namespace

TEST(Utf8RunText, RandomGraphsRunAlikeOnBytesAndOnUtf16) {
    std::mt19937 rng(5150);
    const char16_t alphabet[] = u"ab\n\u00E9\u00C9\u3042 \r";
    int outcomes[4] = {0, 0, 0, 0};
    int multibyte = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::vector<RParser> ps = RandomGraph(rng);
        string s;
        for (unsigned i = 0, n = rng() % 12; i < n; ++i) s += alphabet[rng() % 8];
        if (rng() % 8 == 0) s.insert(rng() % (s.size() + 1), 1, u'\0');
        Engine g = ToEngine(
            ps, [&](const RLink&) { return kUtf8Patterns[rng() % std::size(kUtf8Patterns)]; });
        g->depthLimit = 6;
        g->nodeLimit = round % 2 ? 40 : 3;
        ASSERT_TRUE(g->RunsOnUtf8()) << "round " << round;
        Utf8RunText text;
        ASSERT_TRUE(Take(text, Utf8Of(s)));
        multibyte += text.size() > text.UnitCount();
        for (bool observe : {false, true}) {
            ReportLog log16, log8;
            g->SetRunObserver(observe ? &log16 : nullptr);
            int pos16 = -1, pos8 = -1;
            const korvel::RunResult r16 = g->Run(&s, &pos16);
            const std::vector<std::string> records16 = Records(*g);
            g->SetRunObserver(observe ? &log8 : nullptr);
            const korvel::RunResult r8 = g->RunUtf8(text, &pos8);
            ASSERT_EQ(r8, r16) << "round " << round;
            ASSERT_EQ(pos8, pos16) << "round " << round;
            ASSERT_EQ(Records(*g), records16) << "round " << round;
            ASSERT_EQ(log8.lines, log16.lines) << "round " << round;
            if (!observe) ++outcomes[static_cast<int>(r16)];
        }
        // A recorder (explanation, path and origins) records alike.
        korvel::parserprocess::RunRecorder rec16, rec8;
        rec16.TrackOrigins(g.e);
        rec8.TrackOrigins(g.e);
        int pos = 0;
        g->SetRunObserver(&rec16);
        g->Run(&s, &pos);
        g->SetRunObserver(&rec8);
        g->RunUtf8(text, &pos);
        g->SetRunObserver(nullptr);
        ASSERT_EQ(rec8.Explanation().position, rec16.Explanation().position) << "round " << round;
        ASSERT_EQ(rec8.Path().size(), rec16.Path().size()) << "round " << round;
        for (size_t i = 0; i < rec8.Path().size(); ++i) {
            ASSERT_EQ(rec8.Path()[i].from, rec16.Path()[i].from) << "round " << round;
            ASSERT_EQ(rec8.Path()[i].to, rec16.Path()[i].to) << "round " << round;
        }
        ASSERT_TRUE(rec8.Origins() == rec16.Origins()) << "round " << round;
    }
    EXPECT_GT(multibyte, 1000);  // the positions really needed converting
    for (int r = 0; r < 4; ++r) EXPECT_GT(outcomes[r], 50) << "result " << r;
}

TEST(Utf8RunText, GraphsWithCommandsOrConditionsOfTheirOwnKeepUtf16) {
    // A pattern PCRE2's UTF mode reads otherwise keeps the whole run on UTF-16.
    Engine g = Build({ParserDef{0, 1, {NodeDef{{}, {Match(u"\\C", 1)}}, NodeDef{{}, {}}}}});
    EXPECT_FALSE(g->RunsOnUtf8());
    Engine h = Build({ParserDef{0, 1, {NodeDef{{}, {Match(u"a", 1)}}, NodeDef{{}, {}}}}});
    EXPECT_TRUE(h->RunsOnUtf8());
}

TEST(Utf8RunText, FullNestingBudgetOnBytesUsesLittleStack) {
    // 256 nested calls reported to an observer, which notes where its frame lies at each
    // Enter: the observed instance is the larger of the two a UTF-8 run can take.
    struct Probe : korvel::parserprocess::IRunObserver {
        void Enter(int, int, int) override {
            volatile char local = 0;
            seen.push_back(reinterpret_cast<uintptr_t>(&local));
        }
        void AtNode(int, int) override {}
        void LinkFailed(int, int) override {}
        void LinkPassed(int, int, int) override {}
        void Leave(korvel::RunResult, int) override {}
        std::vector<uintptr_t> seen;
    } probe;
    std::vector<ParserDef> ps;
    for (int i = 0; i < 256; ++i)
        ps.push_back(ParserDef{0, 1, {{{}, {i + 1 < 256 ? Call(i + 1, 1) : To(1)}}, {{}, {}}}});
    Engine g = Build(ps);
    Utf8RunText text;
    ASSERT_TRUE(Take(text, ""));
    g->SetRunObserver(&probe);
    int pos = -1;
    EXPECT_EQ(g->RunUtf8(text, &pos), RunResult::kSuccess);
    ASSERT_EQ(probe.seen.size(), 256u);
    const double perLevel = static_cast<double>(probe.seen.front() - probe.seen.back()) / 255.0;
    std::printf("UTF-8 engine stack per nesting level: %.0f bytes\n", perLevel);
    EXPECT_LT(perLevel * 256, 1024.0 * 1024);
}

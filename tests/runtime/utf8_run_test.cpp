// Runs on UTF-8 bytes (gorva-run's UTF-8 inputs) against runs on the UTF-16 text: which texts
// qualify, positions converted both ways, every pattern of the regular-expression corpus at
// every position, and seeded random graphs whose every result, position, record and observer
// report must be the same on both forms.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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

// Every pattern of the corpus (and shapes matched without PCRE2) on every qualifying text, at
// every position: the UTF-8 form answers what the UTF-16 form answers, or is refused (and the
// run then keeps UTF-16).
TEST(Utf8RunText, PatternsMatchOnBytesAsOnUtf16Units) {
    std::vector<string> patterns(std::begin(kPatterns), std::end(kPatterns));
    for (const char16_t* p :
         {u"\u00E9", u"\u3042\u3044", u"[^\u00E9]*", u"[\u00E0-\u00FF]+", u"[a-z\u3042]+",
          u"[^,\"\\r\\n]*", u"[^a]+", u"[\u00E9]*", u"\\x{e9}+", u"(?i)\u00C9+", u"\u3042|a",
          u"[^\u3042-\u3093]+", u"(*UTF)\u00E9", u"\\N{U+41}", u"\\x{FFFF}",
          u"(?x)a\u2028b # \u00E9", u"(?i)[\u00E0-\u00FF]+\\w"})
        patterns.push_back(p);
    std::vector<std::pair<std::string, string>> texts;
    for (const Text& t : kTexts) texts.push_back({t.label, t.text});
    texts.push_back({"mixed", u"\u00E9\u00C9a\u3042\u3044,\"\r\n\u00FF\u0100x"});
    texts.push_back({"separators", u"a\u2028b ab\u0085\u00C0\u00E0x"});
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

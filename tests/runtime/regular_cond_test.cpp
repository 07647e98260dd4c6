// RegularParserCond: anchoring at the position, text actions, Boost-compatible options, and
// failures that must stay inside the condition.
#include <gtest/gtest.h>

#include <random>

#include "base/mem_stream.h"
#include "tests/support/engine_builder.h"

using namespace gorva_test;
using korvel::RegularParserCond;

namespace {

// A condition tested directly through an engine's service (no run needed for the text stack).
struct Probe {
    bool passed;
    int position;
    string collected;
};

Probe TestAt(const string& pattern, int action, const string& text, int position) {
    Engine g = NewEngine();
    RegularParserCond cond(pattern, action);
    int pos = position;
    const bool passed = cond.Test(g.e, &text, &pos);
    return {passed, pos, g->GetText()};
}

struct Case {
    const char16_t* pattern;
    int action;
    const char16_t* text;
    int at;
    bool passes;
    int to;
    const char16_t* collected;
};

}  // namespace

TEST(RegularCond, MatchesAnchoredAtThePositionWithItsTextAction) {
    const Case cases[] = {
        // text actions
        {u"a+", 0, u"xaaab", 1, true, 4, u""},
        {u"a+", 1, u"xaaab", 1, true, 4, u"aaa"},
        {u"a+", 2, u"xaaab", 1, true, 1, u""},
        {u"a+", 7, u"xaaab", 1, true, 1, u""},  // unknown action: test only
        // the match must begin at the position
        {u"b", 0, u"ab", 0, false, 0, u""},
        // ^ matches at the position, also mid-line; look-behind sees nothing before it
        {u"^x", 0, u"aax", 2, true, 3, u""},
        {u"(?<=a)x", 0, u"ax", 1, false, 1, u""},
        {u"\\bx", 0, u"ax", 1, true, 2, u""},
        // empty pattern passes without moving or collecting, whatever the action
        {u"", 1, u"abc", 1, true, 1, u""},
        // zero-length match passes without moving
        {u"x*", 1, u"abc", 0, true, 0, u""},
        // Perl order, not longest match
        {u"a|ab", 0, u"ab", 0, true, 1, u""},
        // $ before LF or CR and at the end; . crosses line ends
        {u"ab$", 0, u"ab\ncd", 0, true, 2, u""},
        {u"ab$", 0, u"ab\rcd", 0, true, 2, u""},
        {u"ab$", 0, u"abc", 0, false, 0, u""},
        {u"a.b", 0, u"a\nb", 0, true, 3, u""},
        {u"a.b", 0, u"a\rb", 0, true, 3, u""},
        // ^ after a line end
        {u"\\n^c", 0, u"ab\ncd", 2, true, 4, u""},
        // non-ASCII classes as a wide regex under a UTF-8 locale
        {u"\\w+", 1, u"あいx!", 0, true, 3, u"あいx"},
        {u"[[:alpha:]]+", 0, u"漢字a1", 0, true, 3, u""},
        {u"\\s", 0, u"\u3000", 0, true, 1, u""},
        // a lone surrogate is an ordinary character
        {u".", 1, u"\xD800z", 0, true, 1, u"\xD800"},
        // position at the end of the text
        {u"$", 0, u"ab", 2, true, 2, u""},
        {u"a", 0, u"ab", 2, false, 2, u""},
    };
    for (const Case& c : cases) {
        const Probe p = TestAt(c.pattern, c.action, c.text, c.at);
        const std::string where = korvel::ToUtf8(c.pattern) + " on " + korvel::ToUtf8(c.text);
        EXPECT_EQ(p.passed, c.passes) << where;
        EXPECT_EQ(p.position, c.to) << where;
        EXPECT_EQ(p.collected, string(c.collected)) << where;
    }
}

TEST(RegularCond, MalformedPatternFailsEveryTestWithoutThrowing) {
    for (const char16_t* bad : {u"(", u"a{2,1}", u"[z-a]", u"(?<", u"\\"}) {
        EXPECT_FALSE(RegularParserCond::Check(bad)) << korvel::ToUtf8(bad);
        const Probe p = TestAt(bad, 1, u"(((", 0);
        EXPECT_FALSE(p.passed);
        EXPECT_EQ(p.position, 0);
    }
    string message;
    EXPECT_FALSE(RegularParserCond::Check(u"(", &message));
    EXPECT_FALSE(message.empty());
}

TEST(RegularCond, PatternTooComplexForTheMatcherFailsTheLink) {
    // Nested unbounded repetition over a long subject that cannot match exhausts PCRE2's
    // backtracking or stack limits (no required literal lets it give up early); the link must
    // fail rather than hang or throw.
    const string text = string(5000, u'a') + u"!";
    for (const char16_t* pattern : {u"(a|aa)+(a|aa)+(a|aa)+$", u"(a*)*$"}) {
        const Probe p = TestAt(pattern, 0, text, 0);
        EXPECT_FALSE(p.passed);
        EXPECT_EQ(p.position, 0);
    }
}

TEST(RegularCond, SaveAndLoadKeepActionAndPattern) {
    RegularParserCond a(u"[0-9]+", 1);
    korvel::MemStreamWrite w;
    ASSERT_TRUE(a.Save(&w));
    korvel::MemStreamRead r(w.data(), w.size());
    RegularParserCond b;
    ASSERT_TRUE(b.Load(&r));
    EXPECT_EQ(b.Pattern(), u"[0-9]+");
    EXPECT_EQ(b.textAction, 1);
    const Probe p = TestAt(b.Pattern(), b.textAction, u"12x", 0);
    EXPECT_EQ(p.position, 2);
    // Truncated at every byte: Load answers false.
    for (int n = 0; n < w.size(); ++n) {
        korvel::MemStreamRead t(w.data(), n);
        RegularParserCond c;
        EXPECT_FALSE(c.Load(&t)) << n;
    }
}

// Literals and single repeated classes are matched without PCRE2; they must give PCRE2's
// answer for every text. Patterns near those shapes must be left to PCRE2. Texts run up to
// eighty units, mostly in runs of one character, so that long class runs are scanned a
// block at a time too, with the end of a run at every place in a block.
TEST(RegularCond, PatternsMatchedDirectlyAgreeWithTheCompiledPattern) {
    struct Shape {
        const char16_t* pattern;
        bool direct;
    };
    const Shape shapes[] = {
        {u",", true},
        {u"\\r\\n", false},
        {u"ab c", true},
        {u"\\.\\,", true},
        {u"東京", true},
        {u"a.b", false},
        {u"a]", false},
        {u"[^,\\r\\n\"]*", true},
        {u"[a-f0-9]+", true},
        {u"[-a]*", true},
        {u"[a-]+", true},
        {u"[^-]*", true},
        {u"[\\]\\-\\\\]+", true},
        {u"[ぁ-んa]+", true},
        {u"[\\t ]*", true},
        {u"[a-z0-9]+", true},
        {u"[^a-cx-z,.]*", true},
        {u"[a\\-c.,x]+", true},
        {u"[^abcd\\-,.x]*", true},
        {u"[\\x00-\\xff]*", false},
        {u"[\u00ff-\u0101\u3042]+", true},
        {u"[^\u00ff-\u0101\u3042]+", true},
        {u"[^\\x{3042}]*", false},
        {u"[\\w]+", false},
        {u"[[:alpha:]]+", false},
        {u"[a-z]*?", false},
        {u"[a-z]*x", false},
        {u"[]a]*", false},
        {u"[a-c-e]*", false},
        {u"[^]a]*", false},
        {u"[\\d]+", false},
        {u"\\z", true},
        {u"\\Z", false},
        {u"\\z|a", false},
    };
    const char16_t alphabet[] =
        u"ab,cdefx0-9]\\.\r\n\t \"東京ぁんあ\x3042-\xD800\xDC00\u00ff\u0100\u0101\u00fe";
    std::mt19937 rng(424242);
    for (const Shape& sh : shapes) {
        RegularParserCond cond(sh.pattern, RegularParserCond::kAdvance);
        ASSERT_EQ(cond.MatchedDirectly(), sh.direct) << korvel::ToUtf8(sh.pattern);
        korvel::Pcre2Anchored plain(sh.pattern);
        ASSERT_TRUE(plain.ok()) << korvel::ToUtf8(sh.pattern);
        for (int round = 0; round < 600; ++round) {
            string text;
            const int n = static_cast<int>(rng() % 81);
            for (int i = 0; i < n; ++i)
                text += i > 0 && rng() % 8 != 0 ? text.back()
                                                : alphabet[rng() % (std::size(alphabet) - 1)];
            const size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
            size_t start = 0, end = 0;
            const bool passed = cond.MatchVisible(text, text.size(), at, &start, &end);
            const long expected = plain.Match(text.data() + at, text.size() - at);
            ASSERT_EQ(passed, expected >= 0)
                << korvel::ToUtf8(sh.pattern) << " on " << korvel::ToUtf8(text) << " at " << at;
            if (passed) {
                ASSERT_EQ(static_cast<long>(end - start), expected);
            }
        }
    }
}

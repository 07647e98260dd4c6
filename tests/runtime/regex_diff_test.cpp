// PCRE2-16 (the engine's matcher) against Boost.Regex (the reference semantics: a wide
// Perl-syntax regex under a UTF-8 locale, continuous match with the position as base) on a
// corpus of patterns and texts. Every difference must be one of the known, documented ones;
// a new difference fails the test and names itself.
#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <clocale>
#include <locale>
#include <set>
#include <string>
#include <vector>

#include "runtime/regular_cond.h"

using korvel::string;

namespace {

// The reference program ran on 16-bit wchar_t: Boost saw UTF-16 code units, a surrogate pair as
// two characters. Here wchar_t is 32-bit, so each unit is widened on its own to keep that view.
std::wstring Widen(const string& s) { return std::wstring(s.begin(), s.end()); }

// -2: pattern invalid; -1: no match; otherwise the match length in UTF-16 units.
long BoostMatch(const string& pattern, const string& text, size_t posUnits) {
    const std::wstring wp = Widen(pattern), wt = Widen(text);
    const size_t pos = posUnits;
    try {
        boost::wregex re(wp);  // default: Perl syntax
        boost::wsmatch m;
        if (!boost::regex_search(wt.cbegin() + static_cast<long>(pos), wt.cend(), m, re,
                                 boost::match_continuous))
            return -1;
        return static_cast<long>(m[0].length());
    } catch (const boost::regex_error&) {
        return -2;
    } catch (const std::runtime_error&) {
        return -1;  // "too complex": the link fails
    }
}

long PcreMatch(const string& pattern, const string& text, size_t pos) {
    if (!korvel::RegularParserCond::Check(pattern)) return -2;
    korvel::Pcre2Anchored m(pattern);
    return m.Match(text.data() + pos, text.size() - pos);
}

#include "regex_corpus.inc"

}  // namespace

TEST(RegexDifferential, Pcre2AgreesWithBoostExceptForTheKnownDifferences) {
    std::locale::global(std::locale("C.UTF-8"));
    // Known differences, as "pattern | text label" (at one of the positions tried) or
    // "pattern | invalid in …"; README explains each group.
    const std::set<std::string> known = {
#include "regex_known_differences.inc"
    };
    std::set<std::string> found;
    int compared = 0;
    for (const char16_t* p : kPatterns) {
        const string pattern(p);
        for (const Text& t : kTexts) {
            for (size_t pos : {size_t{0}, size_t{1}, size_t{2}}) {
                if (pos > t.text.size()) continue;
                const long b = BoostMatch(pattern, t.text, pos);
                const long c = PcreMatch(pattern, t.text, pos);
                ++compared;
                if (b == c) continue;
                // A pattern one side rejects is one difference, whatever the text.
                std::string key = korvel::ToUtf8(pattern) + " | ";
                if (b == -2 || c == -2) {
                    key += b == -2 ? "invalid in Boost" : "invalid in PCRE2";
                } else {
                    key += t.label;
                }
                if (found.count(key)) continue;
                found.insert(key);
                if (!known.count(key))
                    ADD_FAILURE() << "new difference: \"" << key << "\", boost " << b << ", pcre2 "
                                  << c << " (-2 invalid, -1 no match, else length)";
            }
        }
    }
    for (const std::string& k : known)
        EXPECT_TRUE(found.count(k)) << "listed difference no longer occurs: " << k;
    std::locale::global(std::locale::classic());
    std::printf("compared %d cases, %zu known differences\n", compared, found.size());
}

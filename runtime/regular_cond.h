// The regular-expression link condition.
//
// Semantics are those of a wide Perl-syntax Boost regex used with a continuous (anchored)
// match whose base is the position: the match must begin exactly at the position, `^` matches
// there and no look-behind sees the text before it. The engine here is PCRE2 on 16-bit code
// units with the JIT, configured to behave like that Boost regex:
//  - PCRE2_ANCHORED: the match begins at the position (compiled in, so the JIT serves it);
//  - PCRE2_MULTILINE with the "any" newline convention: `^` and `$` also match at line ends
//    (LF, CR, CRLF, FF, NEL, LS, PS, as Boost's separators; VT too, which Boost does not
//    count);
//  - PCRE2_DOTALL: `.` matches CR and LF, as Boost's does by default;
//  - PCRE2_UCP: `\w`, `\s`, `[[:alpha:]]` … classify non-ASCII characters by Unicode
//    properties, as Boost's wide classes do under a UTF-8 locale.
// No UTF mode: a code unit is a character, so a lone surrogate is ordinary text and the
// subject is never validated. The known differences from Boost are listed in README and
// checked by the differential test.
//
// The pattern is compiled (and JIT-compiled) once, when it is set or loaded; a malformed pattern
// leaves no compiled code and every test of the link fails. Matching-limit, depth-limit and
// JIT-stack errors also fail the link, as an exception of the reference library would.
//
// Ownership: the condition owns its compiled code, match data and match context. A condition
// is used by one engine, and an engine by one thread at a time; the JIT stack is per thread.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/parser_iface.h"

struct pcre2_real_code_16;
struct pcre2_real_match_data_16;
struct pcre2_real_match_context_16;

namespace korvel {

class RegularParserCond : public IParserCond, public virtual object_base {
public:
    static constexpr iid kClassId{0x52A91FAD, 0x82EE4B06, 0xAA6EA54E, 0xEDCE61B3};
    enum TextAction : int32_t { kAdvance = 0, kAdvanceAndAdd = 1, kTestOnly = 2 };

    RegularParserCond() = default;
    RegularParserCond(const string& pattern, int32_t textAction);
    ~RegularParserCond() override;

    void GetClassId(iid& out) override { out = kClassId; }
    bool Test(IParserService* service, const string* text, int* position) override;
    // The match alone, with the visible length of `text` already known (the engine computes
    // it once per run): true when the link passes at `pos`, with the matched units at
    // [pos + *start, pos + *end); no text is added. Test acts on it by `textAction`.
    bool MatchVisible(const string& text, size_t visible, size_t pos, size_t* start, size_t* end) {
        if (shape_ == Shape::kMatcher) return MatchWithMatcher(text, visible, pos, start, end);
        const size_t length = pos < visible ? visible - pos : 0;
        const char16_t* subject = text.data() + (length ? pos : 0);  // visible <= size
        size_t n = 0;
        if (shape_ == Shape::kEndOfText) {
            if (length) return false;
        } else if (shape_ == Shape::kLiteral) {
            // An anchored literal matches exactly when the subject begins with it.
            n = literal_.size();
            if (length < n || std::char_traits<char16_t>::compare(subject, literal_.data(), n))
                return false;
        } else {
            // Units below 256 by table, the rest through the ranges.
            const uint8_t* const table = run_.low;
            while (n < length) {
                const char16_t c = subject[n];
                if (c < 256 ? !table[c] : !run_.AcceptsHigh(c)) break;
                ++n;
            }
            if (n == 0 && run_.atLeastOne) return false;
        }
        *start = 0;
        *end = n;
        return true;
    }
    bool Save(IStreamWrite* s) override;
    bool Load(IStreamRead* s) override;

    // Sets and compiles the pattern; false when it does not compile (the link then never
    // passes, except for the empty pattern, which always passes).
    bool SetPattern(const string& pattern);
    const string& Pattern() const noexcept { return pattern_; }
    int32_t textAction = kAdvance;

    // True when the pattern compiles with the options above; otherwise `error` receives PCRE2's
    // message and `offset` the code unit of the pattern where it found the fault.
    static bool Check(const string& pattern, string* error = nullptr, size_t* offset = nullptr);

    void* query_interface(const iid& id) noexcept override;

private:
    void Free() noexcept;
    bool MatchWithMatcher(const string& text, size_t visible, size_t pos, size_t* start,
                          size_t* end);

    string pattern_;
    pcre2_real_code_16* code_ = nullptr;
    pcre2_real_match_data_16* match_ = nullptr;
    pcre2_real_match_context_16* context_ = nullptr;
    bool jit_ = false;
    // Three shapes of pattern that converters are full of are matched here, without a call
    // into the matcher, with exactly its answers: plain literals (separators), one character
    // class of plain characters and ranges repeated with * or + (fields, runs of digits), and
    // `\z` alone (the end of the text). The compiled code exists for them too and decides
    // validity.
    enum class Shape : uint8_t { kMatcher, kLiteral, kClassRun, kEndOfText };
    struct ClassRun {
        uint8_t low[256] = {};  // 1 for the units below 256 the run accepts (negation applied)
        std::vector<std::pair<char16_t, char16_t>> high;  // ranges of members from 256
        bool negated = false;
        bool atLeastOne = false;  // + rather than *
        bool AcceptsHigh(char16_t c) const noexcept;
    };
    Shape shape_ = Shape::kMatcher;
    string literal_;
    ClassRun run_;

public:
    // True when the pattern is matched without the matcher (for tests).
    bool MatchedDirectly() const noexcept { return shape_ != Shape::kMatcher; }
};

// Anchored match of `pattern`'s compiled form used by benchmarks and the differential test:
// answers the match length at `subject` (length units), or -1.
class Pcre2Anchored {
public:
    explicit Pcre2Anchored(const string& pattern);
    ~Pcre2Anchored();
    Pcre2Anchored(const Pcre2Anchored&) = delete;
    Pcre2Anchored& operator=(const Pcre2Anchored&) = delete;
    bool ok() const noexcept { return code_ != nullptr; }
    long Match(const char16_t* subject, size_t length);

private:
    pcre2_real_code_16* code_ = nullptr;
    pcre2_real_match_data_16* match_ = nullptr;
    pcre2_real_match_context_16* context_ = nullptr;
    bool jit_ = false;
};

}  // namespace korvel

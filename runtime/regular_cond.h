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
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/parser_iface.h"

struct pcre2_real_code_16;
struct pcre2_real_match_data_16;
struct pcre2_real_match_context_16;
struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;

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
            // Literals are short (separators): a loop beats a call of memcmp.
            n = literal_.size();
            if (length < n) return false;
            for (size_t i = 0; i < n; ++i)
                if (subject[i] != literal_[i]) return false;
        } else {
            // Units below 256 by table, the rest through the ranges. Fields are mostly
            // short: a run that goes on past kQuickUnits is taken on a block at a time where
            // its units form few intervals, and the loop then stops at once on the unit that
            // ended it, or takes the tail.
            const uint8_t* const table = run_.low;
            const auto accepts = [&](char16_t c) {
                return c < 256 ? table[c] != 0 : run_.AcceptsHigh(c);
            };
            const size_t quick = length < kQuickUnits ? length : kQuickUnits;
            while (n < quick && accepts(subject[n])) ++n;
            if (n == kQuickUnits) {
                if (run_.units.count) n += run_.units.Scan(subject + n, length - n);
                while (n < length && accepts(subject[n])) ++n;
            }
            if (n == 0 && run_.atLeastOne) return false;
        }
        *start = 0;
        *end = n;
        return true;
    }
    // The same match on a UTF-8 run text (see utf8_run_text.h: every character a single UTF-16
    // unit), with positions and the match in bytes. Valid only after PrepareUtf8 answered true.
    [[gnu::always_inline]] bool MatchVisibleUtf8(const char* text, size_t visible, size_t pos,
                                                 size_t* start, size_t* end) {
        const size_t length = pos < visible ? visible - pos : 0;
        const char* subject = text + (length ? pos : 0);
        size_t n = 0;
        if (shape_ == Shape::kMatcher) {
            return MatchUtf8WithMatcher(subject, length, start, end);
        } else if (shape_ == Shape::kEndOfText) {
            if (length) return false;
        } else if (shape_ == Shape::kLiteral) {
            // Literals are short (separators): a loop beats a call of memcmp.
            n = literal8_.size();
            if (length < n) return false;
            for (size_t i = 0; i < n; ++i)
                if (subject[i] != literal8_[i]) return false;
        } else {
            const auto* s = reinterpret_cast<const unsigned char*>(subject);
            if (run_.bytewise) {
                // Every character from U+0080 on is accepted, or none is: whole characters
                // are taken or refused by their bytes alone.
                const uint8_t* const table = run_.utf8;
                const size_t quick = length < kQuickUnits ? length : kQuickUnits;
                while (n < quick && table[s[n]]) ++n;
                if (n == kQuickUnits) {
                    if (run_.bytes.count) n += run_.bytes.Scan(s + n, length - n);
                    while (n < length && table[s[n]]) ++n;
                }
            } else {
                const uint8_t* const table = run_.low;
                while (n < length) {
                    const unsigned c = s[n];
                    if (c < 0x80) {
                        if (!table[c]) break;
                        ++n;
                        continue;
                    }
                    size_t k;
                    const char16_t u = DecodeUtf8(s + n, &k);
                    if (u < 256 ? !table[u] : !run_.AcceptsHigh(u)) break;
                    n += k;
                }
            }
            if (n == 0 && run_.atLeastOne) return false;
        }
        *start = 0;
        *end = n;
        return true;
    }
    // Prepares the UTF-8 form (compiled once, on the first call): true when the condition
    // answers on UTF-8 run texts exactly as on their UTF-16 form. False for patterns PCRE2's
    // UTF mode reads otherwise or refuses: a surrogate (lone or paired), `\C` (one code unit),
    // an escape of a surrogate code point.
    bool PrepareUtf8();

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
    void FreeUtf8() noexcept;
    bool MatchUtf8WithMatcher(const char* subject, size_t length, size_t* start, size_t* end);
    // The character of one to three bytes at p (a qualifying UTF-8 text), its length in *n.
    static char16_t DecodeUtf8(const unsigned char* p, size_t* n) noexcept {
        if (p[0] < 0xE0) {
            *n = 2;
            return static_cast<char16_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
        }
        *n = 3;
        return static_cast<char16_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
    }
    bool MatchWithMatcher(const string& text, size_t visible, size_t pos, size_t* start,
                          size_t* end);

    string pattern_;
    pcre2_real_code_16* code_ = nullptr;
    pcre2_real_match_data_16* match_ = nullptr;
    pcre2_real_match_context_16* context_ = nullptr;
    bool jit_ = false;
    // The UTF-8 form, made by PrepareUtf8 only (the workbench never asks for it).
    enum class Utf8Form : uint8_t { kUnknown, kReady, kRefused };
    Utf8Form utf8_ = Utf8Form::kUnknown;
    pcre2_real_code_8* code8_ = nullptr;
    pcre2_real_match_data_8* match8_ = nullptr;
    pcre2_real_match_context_8* context8_ = nullptr;
    bool jit8_ = false;
    std::string literal8_;
    // Three shapes of pattern that converters are full of are matched here, without a call
    // into the matcher, with exactly its answers: plain literals (separators), one character
    // class of plain characters and ranges repeated with * or + (fields, runs of digits), and
    // `\z` alone (the end of the text). The compiled code exists for them too and decides
    // validity.
    enum class Shape : uint8_t { kMatcher, kLiteral, kClassRun, kEndOfText };
    // How far a class run goes unit by unit (byte by byte) before blocks can take over.
    static constexpr size_t kQuickUnits = 16;
    struct ClassRun {
        uint8_t low[256] = {};  // 1 for the units below 256 the run accepts (negation applied)
        std::vector<std::pair<char16_t, char16_t>> high;  // ranges of members from 256
        bool negated = false;
        bool atLeastOne = false;  // + rather than *
        // UTF-8 runs (PrepareUtf8): when the run accepts every character from U+0080 on, or
        // none of them, `utf8` decides each byte (the ASCII ones as `low`, the others all
        // alike) and `bytewise` is set.
        bool bytewise = false;
        uint8_t utf8[256] = {};
        bool AcceptsHigh(char16_t c) const noexcept;
        // A run whose accepted values, or whose refused ones, form at most four intervals is
        // scanned a block at a time (eight UTF-16 units, sixteen UTF-8 bytes). Unused slots
        // repeat the first interval, so every block tests all four.
        template <class Unit>
        struct Spans {
            static constexpr size_t kBlock = 16 / sizeof(Unit);
            uint8_t count = 0;     // 0: no block scan
            bool refused = false;  // the intervals hold the values that end the run
            Unit lo[4][kBlock] = {};
            Unit width[4][kBlock] = {};  // hi - lo: a value v is in when v - lo <= width
            // Sets the intervals from the accepted ones, sorted and apart, over [0, top]:
            // those, or their complement, whichever fits; neither leaves count at 0.
            void Set(const std::vector<std::pair<uint32_t, uint32_t>>& accepted, uint32_t top);
            // The accepted values at s[0, length) counted from the start, a whole block at a
            // time: where a block holds the first refused value, or where fewer than a block
            // are left.
            size_t Scan(const Unit* s, size_t length) const noexcept {
                size_t n = 0;
#if defined(__SSE2__)
                constexpr bool k16 = sizeof(Unit) == 2;
                const auto at = [](const Unit* p) {
                    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                };
                const __m128i zero = _mm_setzero_si128();
                const __m128i l0 = at(lo[0]), l1 = at(lo[1]), l2 = at(lo[2]), l3 = at(lo[3]);
                const __m128i w0 = at(width[0]), w1 = at(width[1]), w2 = at(width[2]),
                              w3 = at(width[3]);
                const auto in = [&](__m128i v, __m128i l, __m128i w) {
                    if constexpr (k16)
                        return _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, l), w), zero);
                    else
                        return _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(v, l), w), zero);
                };
                // One bit a byte: bits of refused values, from the start of the block.
                const unsigned flip = refused ? 0u : 0xFFFFu;
                for (; n + kBlock <= length; n += kBlock) {
                    const __m128i v = at(s + n);
                    const __m128i hit = _mm_or_si128(_mm_or_si128(in(v, l0, w0), in(v, l1, w1)),
                                                     _mm_or_si128(in(v, l2, w2), in(v, l3, w3)));
                    const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(hit)) ^ flip;
                    if (stop) return n + static_cast<size_t>(__builtin_ctz(stop)) / sizeof(Unit);
                }
#else
                (void)s;
                (void)length;
#endif
                return n;
            }
        };
        // The intervals of values in [0, top] the run accepts, sorted and apart: those of
        // `table` below its size, those of `high` (negation applied) above.
        std::vector<std::pair<uint32_t, uint32_t>> Intervals(const uint8_t* table, size_t tableSize,
                                                             uint32_t top) const;
        Spans<char16_t> units;       // over the UTF-16 units
        Spans<unsigned char> bytes;  // over the UTF-8 bytes, when `bytewise`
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

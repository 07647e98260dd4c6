// libFuzzer target for the pattern reader of lint (project/pattern_shape.h): reading any pattern
// must never crash, and what it claims must hold against PCRE2 at every position of the text:
// a pattern said to pass everywhere matches everywhere, one said never to match empty never
// gives an empty match, one said not to match empty (or at all) before a character does not
// there, and before a character it is said to pass empty before (or fail before) it does so.
//
// Input: UTF-16 units; the first unit is the pattern length (mod 32), then the pattern, then
// the text. Build and run as the other targets (see load_fuzz.cpp).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "project/pattern_shape.h"
#include "runtime/regular_cond.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using document::Tristate;
    korvel::string units(size / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
    if (units.empty()) return 0;
    const size_t n = std::min<size_t>(units[0] % 32, units.size() - 1);
    const korvel::string pattern = units.substr(1, n);
    const korvel::string text = units.substr(1 + n);
    const document::PatternShape shape = document::ReadPatternShape(pattern);
    korvel::Pcre2Anchored matcher(pattern);
    if (!matcher.ok()) return 0;
    for (size_t at = 0; at <= text.size(); ++at) {
        const long length = matcher.Match(text.data() + at, text.size() - at);
        const bool middle = at < text.size();
        if (shape.emptyEverywhere == Tristate::kYes && length < 0) __builtin_trap();
        if (shape.canMatchEmpty == Tristate::kNo && length == 0) __builtin_trap();
        if (middle && shape.emptyInMiddle == Tristate::kNo && length == 0) __builtin_trap();
        if (middle && shape.matchesInMiddle == Tristate::kNo && length >= 0) __builtin_trap();
        if (middle && document::InRanges(shape.emptyBefore, text[at]) && length != 0)
            __builtin_trap();
        if (middle && document::InRanges(shape.failsBefore, text[at]) && length >= 0)
            __builtin_trap();
    }
    return 0;
}

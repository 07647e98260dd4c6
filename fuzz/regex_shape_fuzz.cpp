// libFuzzer target for the patterns the regular-expression condition matches without PCRE2:
// for any pattern and text, the condition must give exactly the answer of the compiled
// pattern (match or not, and the length), and recognising the shapes must never crash. Where
// the text has a UTF-8 run form and the condition takes it, the UTF-8 form must answer as the
// UTF-16 one at every character, for any pattern.
//
// Input: UTF-16 units; the first unit is the pattern length (mod 16), then the pattern, then
// the text. Build and run as the other targets (see load_fuzz.cpp).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/regular_cond.h"
#include "runtime/utf8_run_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvel::string units(size / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
    if (units.empty()) return 0;
    const size_t n = std::min<size_t>(units[0] % 16, units.size() - 1);
    const korvel::string pattern = units.substr(1, n);
    const korvel::string text = units.substr(1 + n);
    korvel::RegularParserCond cond(pattern, korvel::RegularParserCond::kAdvance);
    std::string bytes;
    if (korvel::Utf8RunText::ToUtf8(text, bytes) && cond.PrepareUtf8()) {
        auto copy = std::make_unique<char[]>(bytes.size() + 1);
        std::memcpy(copy.get(), bytes.data(), bytes.size());
        korvel::Utf8RunText utf8;
        // A text with a NUL or a byte order mark is cut or shifted: compare only texts kept whole.
        if (utf8.Accept(copy, bytes.size()) && utf8.size() == bytes.size()) {
            for (size_t at = 0; at <= text.size(); ++at) {
                size_t s16 = 0, e16 = 0, s8 = 0, e8 = 0;
                const bool m16 = cond.MatchVisible(text, text.size(), at, &s16, &e16);
                const size_t byte = utf8.ByteOf(at);
                const bool m8 = cond.MatchVisibleUtf8(utf8.data(), utf8.size(), byte, &s8, &e8);
                if (m16 != m8) __builtin_trap();
                if (m16 && (utf8.Units(byte + s8) - at != s16 || utf8.Units(byte + e8) - at != e16))
                    __builtin_trap();
            }
        }
    }
    if (!cond.MatchedDirectly()) return 0;
    korvel::Pcre2Anchored plain(pattern);
    if (!plain.ok()) __builtin_trap();  // a shape is only taken for a pattern that compiles
    for (size_t at = 0; at <= text.size(); ++at) {
        size_t start = 0, end = 0;
        const bool passed = cond.MatchVisible(text, text.size(), at, &start, &end);
        const long expected = plain.Match(text.data() + at, text.size() - at);
        if (passed != (expected >= 0)) __builtin_trap();
        if (passed && static_cast<long>(end - start) != expected) __builtin_trap();
    }
    return 0;
}

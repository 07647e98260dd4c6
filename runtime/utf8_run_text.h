// A run text kept as UTF-8 bytes, for engines that run on the bytes (gorva-run's UTF-8 input)
// with every position they report still counted in UTF-16 units.
//
// Which texts qualify. Only well-formed UTF-8 whose characters all lie in the Basic
// Multilingual Plane: one to three bytes per character, no encoded surrogate, no overlong
// form. In such a text every character is exactly one UTF-16 unit, so
//  - a byte offset at a character boundary and a UTF-16 position determine each other, in the
//    same order: comparisons of positions (the furthest point, the node limit's progress)
//    give the same answers on bytes as on units;
//  - the regular expressions see the same characters (PCRE2 in UTF mode on the bytes, one code
//    point per character, against PCRE2 on the UTF-16 units, one unit per character);
//  - converting a piece of the text to UTF-16 gives exactly what decoding the whole input does.
// Any other input (a byte the decoder would replace, a character beyond U+FFFF, which UTF-16
// splits into two units that patterns can match one by one) keeps the UTF-16 route. `Accept`
// is stricter than the decoder, never looser: what it accepts decodes to the same characters.
//
// Positions. A position is the characters begun before it, counted as the bytes that are not
// continuation bytes: from the last position converted when that lies near, else from the
// nearest mark of a table that Accept fills as it goes anyway (the UTF-16 position of every
// 4096th byte: 4 bytes per 4 KiB of text). A conversion so reads at most 2 KiB of the text
// (4 KiB from a UTF-16 position to its byte), wherever it lies; the end is known without
// counting. The engine converts where
// a position leaves it (the final position; an observed run keeps the UTF-16 position beside
// the byte offset), never on a plain step.
//
// The bytes. The text either owns them (read into memory) or runs over bytes it does not own
// (a file mapped into memory, whose holder may let go of the pages a run has passed), so
// nothing here reads the text unless asked: a successful run's end position costs nothing.
//
// The text ends at its first NUL byte, as a decoded text ends at its first NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/kstring.h"

namespace korvel::parserprocess {
class IRunTextRelease;
}  // namespace korvel::parserprocess

namespace korvel {

class Utf8RunText {
public:
    // Takes the `size` bytes at `bytes` (a leading byte order mark is skipped, the text ends
    // at the first NUL) when they qualify (see above); false leaves them untouched and this
    // text empty.
    bool Accept(std::unique_ptr<char[]>& bytes, size_t size);
    // The same over bytes the text does not own, which must stay readable at `bytes` as long as
    // the text is used. Accept reads them once, front to back, and tells `release` (when given)
    // how far it has gone about every `every` bytes (positions counted from `bytes`): Accept
    // never reads before such a position again.
    bool AcceptUnowned(const char* bytes, size_t size,
                       parserprocess::IRunTextRelease* release = nullptr, size_t every = 0);

    const char* data() const noexcept { return text_; }
    // The visible bytes (before the first NUL, after a byte order mark).
    size_t size() const noexcept { return size_; }
    // The UTF-16 position of the character boundary `byte` (0 <= byte <= size()).
    size_t Units(size_t byte) const noexcept {
        if (byte == lastByte_) return lastUnits_;
        if (byte > lastByte_ && byte - lastByte_ <= 16 && byte <= size_) {
            // A few bytes on from the last answer: counted here, without a call.
            const auto* p = reinterpret_cast<const unsigned char*>(data());
            size_t units = lastUnits_;
            for (size_t i = lastByte_; i < byte; ++i) units += (p[i] & 0xC0) != 0x80;
            lastByte_ = byte;
            lastUnits_ = units;
            return units;
        }
        return FarUnits(byte);
    }
    // The byte offset of the UTF-16 position `units` (clamped to the end).
    size_t ByteOf(size_t units) const noexcept;
    size_t UnitCount() const noexcept { return units_; }
    // Row and column (0-based, as RowColumnAt on the decoded text) of a UTF-16 position.
    RowColumn RowColumnAt(size_t units) const noexcept;
    // The whole visible text as UTF-16 (what decoding the input gives).
    string ToUtf16() const;

    // The characters that begin in p[0, n).
    static size_t CountChars(const char* p, size_t n) noexcept {
        if (n > 16) return CountManyChars(p, n);
        // Most matches are short (a field, a separator): counted here, without a call.
        const auto* s = reinterpret_cast<const unsigned char*>(p);
        size_t count = 0;
        for (size_t i = 0; i < n; ++i) count += (s[i] & 0xC0) != 0x80;
        return count;
    }
    // The bytes of the first `chars` characters at p.
    static size_t CharBytes(const char* p, size_t chars) noexcept {
        const auto* s = reinterpret_cast<const unsigned char*>(p);
        size_t n = 0;
        for (; chars > 0; --chars) n += s[n] < 0x80 ? 1 : s[n] < 0xE0 ? 2 : 3;
        return n;
    }
    // Writes the UTF-16 form of `n` bytes of qualifying UTF-8 (whole characters) to `out`
    // (room for `n` units) and answers how many units it wrote.
    static size_t ToUtf16(const char* p, size_t n, char16_t* out) noexcept;
    // The UTF-8 form of a UTF-16 string; false for a lone surrogate (which has none).
    static bool ToUtf8(std::u16string_view s, std::string& out);

private:
    static constexpr size_t kMark = 4096;

    size_t FarUnits(size_t byte) const noexcept;
    bool Refuse();  // empties the text; false
    static size_t CountManyChars(const char* p, size_t n) noexcept;

    std::unique_ptr<char[]> owned_;  // the bytes, when the text owns them
    const char* text_ = nullptr;     // the visible text (after a byte order mark)
    size_t size_ = 0;                // visible bytes
    size_t units_ = 0;               // UTF-16 units of the visible text
    // marks_[i]: the UTF-16 position of byte kMark * i (for every such byte up to the end).
    std::vector<uint32_t> marks_;
    // The last answer of Units, where the next count starts when it is near (so Units is for
    // one thread at a time, as a run is).
    mutable size_t lastByte_ = 0;
    mutable size_t lastUnits_ = 0;
};

}  // namespace korvel

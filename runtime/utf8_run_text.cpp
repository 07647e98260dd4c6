#include "runtime/utf8_run_text.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/parser_process.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvel {

namespace {

// Bytes of p[0, n) that begin a character (are not 10xxxxxx).
inline size_t Starts(const unsigned char* p, size_t n) noexcept {
    size_t count = 0, i = 0;
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i cont = _mm_set1_epi8(static_cast<char>(0x80));
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Sixteen bits counted in place: without -mpopcnt the builtin is a library call.
        unsigned m =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, mask), cont)));
        m = m - ((m >> 1) & 0x5555u);
        m = (m & 0x3333u) + ((m >> 2) & 0x3333u);
        m = (m + (m >> 4)) & 0x0F0Fu;
        m = (m + (m >> 8)) & 0x1Fu;
        count += 16 - m;
    }
#endif
    for (; i < n; ++i) count += (p[i] & 0xC0) != 0x80;
    return count;
}

// Length of the qualifying character at p[0, n) (1 to 3), or 0 when it does not qualify:
// malformed, overlong, an encoded surrogate, or a character beyond U+FFFF.
inline size_t CharLength(const unsigned char* p, size_t n) noexcept {
    const unsigned c = p[0];
    if (c < 0x80) return 1;
    if (c < 0xC2) return 0;  // a continuation byte, or an overlong two-byte form
    if (c < 0xE0) return n >= 2 && (p[1] & 0xC0) == 0x80 ? 2 : 0;
    if (c < 0xF0) {
        if (n < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
        if (c == 0xED && p[1] >= 0xA0) return 0;  // U+D800 … U+DFFF
        return 3;
    }
    return 0;  // four-byte characters (two UTF-16 units) and bytes no form uses
}

// How many of the bytes p[0, n) lie in 1 … 0x7F (ASCII, no NUL) before the first that does
// not: the common case of converters' inputs, found without looking at each byte on its own.
// The byte at the answer (if any) still needs the exact rules.
inline size_t PlainAscii(const unsigned char* p, size_t n) noexcept {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // A byte is plain when neither its high bit nor that of (byte == 0) is set.
    auto odd = [&](size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        return _mm_or_si128(v, _mm_cmpeq_epi8(v, zero));
    };
    for (; i + 16 <= n; i += 16) {
        if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(odd(i))))
            return i + static_cast<size_t>(__builtin_ctz(m));
        // A long plain stretch goes on 64 bytes at a time.
        for (; i + 16 + 64 <= n; i += 64) {
            const __m128i any = _mm_or_si128(_mm_or_si128(odd(i + 16), odd(i + 32)),
                                             _mm_or_si128(odd(i + 48), odd(i + 64)));
            if (_mm_movemask_epi8(any) != 0) break;
        }
    }
#else
    // Bytes of 1 … 0x7F neither have the high bit nor borrow when 1 is taken from each.
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (((w | (w - 0x0101010101010101ull)) & 0x8080808080808080ull) != 0) break;
    }
#endif
    for (; i < n; ++i)
        if (p[i] - 1u >= 0x7Fu) break;
    return i;
}

}  // namespace

size_t Utf8RunText::CountManyChars(const char* p, size_t n) noexcept {
    return Starts(reinterpret_cast<const unsigned char*>(p), n);
}

bool Utf8RunText::Accept(std::unique_ptr<char[]>& bytes, size_t size) {
    if (!AcceptUnowned(bytes.get(), size)) return false;
    owned_ = std::move(bytes);
    return true;
}

bool Utf8RunText::Refuse() {
    owned_.reset();
    text_ = nullptr;
    size_ = units_ = 0;
    marks_.clear();
    lastByte_ = lastUnits_ = 0;
    return false;
}

bool Utf8RunText::AcceptUnowned(const char* bytes, size_t size,
                                parserprocess::IRunTextRelease* release, size_t every) {
    Refuse();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t begin = 0;
    if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) begin = 3;
    if (every == 0) every = 1;
    // One pass, in pieces of kMark bytes, each mark noted as it is reached: the first character
    // boundary at or after a mark has the mark's position (the bytes between are continuation
    // bytes). A character may run over the end of its piece.
    size_t i = begin, units = 0, mark = begin, told = 0, end = size;
    for (;;) {
        for (; mark <= i; mark += kMark) marks_.push_back(static_cast<uint32_t>(units));
        // Positions are ints in the engine.
        if (i - begin > static_cast<size_t>(INT_MAX)) return Refuse();
        if (release && i - told >= every) {
            release->Passed(i);
            told = i;
        }
        if (i >= size) break;
        const size_t piece = std::min(size, mark);
        while (i < piece) {
            const unsigned c = p[i];
            if (c - 1u < 0x7Fu) {
                const size_t plain = PlainAscii(p + i, piece - i);
                i += plain;
                units += plain;
                continue;
            }
            if (c == 0) break;
            const size_t n = CharLength(p + i, size - i);
            if (n == 0) return Refuse();
            i += n;
            ++units;
        }
        if (i < size && p[i] == 0) {
            end = i;
            break;
        }
    }
    if (end - begin > static_cast<size_t>(INT_MAX)) return Refuse();
    for (; mark <= end; mark += kMark) marks_.push_back(static_cast<uint32_t>(units));
    text_ = bytes + begin;
    size_ = end - begin;
    units_ = units;
    return true;
}

size_t Utf8RunText::FarUnits(size_t byte) const noexcept {
    byte = std::min(byte, size_);
    // Reports come in runs of nearby positions (a node, the links tried there, where the one
    // that passed led): counting from the last answer is shorter than from a mark.
    const auto* p = reinterpret_cast<const unsigned char*>(data());
    size_t units;
    if (byte == lastByte_) return lastUnits_;
    if (byte == size_) {
        units = units_;
    } else if (byte > lastByte_ && byte - lastByte_ < kMark / 2) {
        units = lastUnits_ + Starts(p + lastByte_, byte - lastByte_);
    } else if (byte < lastByte_ && lastByte_ - byte < kMark / 2) {
        units = lastUnits_ - Starts(p + byte, lastByte_ - byte);
    } else {
        // From the nearer mark (the end counts as one).
        const size_t m = byte / kMark, from = m * kMark, to = std::min(from + kMark, size_);
        units = byte - from <= to - byte
                    ? marks_[m] + Starts(p + from, byte - from)
                    : (to == size_ ? units_ : marks_[m + 1]) - Starts(p + byte, to - byte);
    }
    lastByte_ = byte;
    lastUnits_ = units;
    return units;
}

size_t Utf8RunText::ByteOf(size_t units) const noexcept {
    if (size_ == 0) return 0;
    // The last mark at or before the position, then its characters one by one.
    const auto it = std::upper_bound(marks_.begin(), marks_.end(), units);
    const size_t mark = static_cast<size_t>(it - marks_.begin() - 1);
    size_t byte = std::min(mark * kMark, size_);
    size_t at = marks_[mark];
    const auto* p = reinterpret_cast<const unsigned char*>(data());
    // The mark may lie inside a character: its position is that of the next one.
    while (byte < size_ && (p[byte] & 0xC0) == 0x80) ++byte;
    while (byte < size_ && at < units) {
        ++byte;
        while (byte < size_ && (p[byte] & 0xC0) == 0x80) ++byte;
        ++at;
    }
    return byte;
}

RowColumn Utf8RunText::RowColumnAt(size_t units) const noexcept {
    RowColumn at;
    const size_t end = ByteOf(units);
    const char* p = data();
    size_t lineStart = 0;
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', end - (q - p))));) {
        ++at.row;
        lineStart = static_cast<size_t>(++q - p);
    }
    // Past the end the column counts on, as RowColumnAt does on the decoded text.
    at.column = units - Units(lineStart);
    return at;
}

string Utf8RunText::ToUtf16() const {
    string out(size_, u'\0');
    out.resize(ToUtf16(data(), size_, out.data()));
    return out;
}

size_t Utf8RunText::ToUtf16(const char* s, size_t n, char16_t* out) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    char16_t* o = out;
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            *o++ = static_cast<char16_t>(c);
            ++i;
        } else if (c < 0xE0) {
            *o++ = static_cast<char16_t>(((c & 0x1F) << 6) | (p[i + 1] & 0x3F));
            i += 2;
        } else {
            *o++ = static_cast<char16_t>(((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) |
                                         (p[i + 2] & 0x3F));
            i += 3;
        }
    }
    return static_cast<size_t>(o - out);
}

bool Utf8RunText::ToUtf8(std::u16string_view s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (korvel::IsPairAt(s, i)) {
            c = korvel::CombineSurrogates(s[i], s[i + 1]);
            ++i;
        } else if (korvel::IsSurrogate(c)) {
            return false;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

}  // namespace korvel

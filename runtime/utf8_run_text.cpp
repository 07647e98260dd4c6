#include "runtime/utf8_run_text.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvel {

namespace {

constexpr size_t kBlock = 64;
// Far conversions counted directly before the table is built.
constexpr int kDirectCounts = 4;

// Bytes of p[0, n) that begin a character (are not 10xxxxxx), n < 64 or a whole block.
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

}  // namespace

size_t Utf8RunText::CountManyChars(const char* p, size_t n) noexcept {
    return Starts(reinterpret_cast<const unsigned char*>(p), n);
}

bool Utf8RunText::Accept(std::unique_ptr<char[]>& bytes, size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.get());
    size_t begin = 0;
    if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) begin = 3;
    const void* nul = size > begin ? std::memchr(p + begin, 0, size - begin) : nullptr;
    const size_t end = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - p) : size;
    // Positions are ints in the engine.
    if (end - begin > static_cast<size_t>(INT_MAX)) return false;
    size_t units = 0;
    for (size_t i = begin; i < end;) {
        // Sixteen or eight ASCII bytes at a time: the common case for converters' inputs.
#if defined(__SSE2__)
        if (i + 16 <= end &&
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))) == 0) {
            i += 16;
            units += 16;
            continue;
        }
#endif
        if (i + 8 <= end) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                units += 8;
                continue;
            }
        }
        const size_t n = CharLength(p + i, end - i);
        if (n == 0) return false;
        i += n;
        ++units;
    }
    bytes_ = std::move(bytes);
    begin_ = begin;
    size_ = end - begin;
    units_ = units;
    lastByte_ = lastUnits_ = 0;
    farCalls_ = 0;
    blocks_.clear();
    return true;
}

void Utf8RunText::BuildBlocks() const {
    if (!blocks_.empty()) return;
    const auto* t = reinterpret_cast<const unsigned char*>(data());
    blocks_.assign(size_ / kBlock + 1, 0);
    size_t units = 0;
    for (size_t b = 0; b < blocks_.size(); ++b) {
        blocks_[b] = static_cast<uint32_t>(units);
        if ((b + 1) * kBlock <= size_) units += Starts(t + b * kBlock, kBlock);
    }
}

size_t Utf8RunText::FarUnits(size_t byte) const noexcept {
    byte = std::min(byte, size_);
    // Reports come in runs of nearby positions (a node, the links tried there, where the one
    // that passed led): counting from the last answer is shorter than from a block start.
    const auto* p = reinterpret_cast<const unsigned char*>(data());
    size_t units;
    if (byte == lastByte_) return lastUnits_;
    if (byte > lastByte_ && byte - lastByte_ < kBlock) {
        units = lastUnits_ + Starts(p + lastByte_, byte - lastByte_);
    } else if (byte < lastByte_ && lastByte_ - byte < kBlock) {
        units = lastUnits_ - Starts(p + byte, lastByte_ - byte);
    } else if (byte == size_) {
        units = units_;
    } else if (blocks_.empty() && farCalls_ < kDirectCounts) {
        // A plain run converts one position or two (where it stopped): counted from the
        // nearer end, without the table.
        ++farCalls_;
        units = byte < size_ - byte ? Starts(p, byte) : units_ - Starts(p + byte, size_ - byte);
    } else {
        BuildBlocks();
        const size_t b = byte / kBlock;
        units = blocks_[b] + Starts(p + b * kBlock, byte - b * kBlock);
    }
    lastByte_ = byte;
    lastUnits_ = units;
    return units;
}

size_t Utf8RunText::ByteOf(size_t units) const noexcept {
    BuildBlocks();
    // The last block that begins at or before the position, then its characters one by one.
    const auto it = std::upper_bound(blocks_.begin(), blocks_.end(), units);
    const size_t block = static_cast<size_t>(it - blocks_.begin() - 1);
    size_t byte = std::min(block * kBlock, size_);
    size_t at = blocks_[block];
    const auto* p = reinterpret_cast<const unsigned char*>(data());
    // The block may begin inside a character: its position is that of the next one.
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
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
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

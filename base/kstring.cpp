#include "base/kstring.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace korvel {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Bytes at the end of p[0, n) that begin a UTF-8 sequence running past n: they wait for the
// next piece. At most 3. Every other sequence is decided inside p[0, n): one that would run
// past n but is not counted here meets a byte that cannot continue it first.
size_t Utf8Tail(const unsigned char* p, size_t n) {
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const unsigned c = p[n - back];
        if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
        const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return len > back ? back : 0;
    }
    return 0;
}

// Collects decoded units in a small block and appends them to the string in one piece, so the
// string is never resized ahead (which zero-fills what is overwritten at once) and appends
// cost one call per block rather than one per character. The owner calls Flush when done
// (appending may throw, so a destructor cannot do it).
class UnitSink {
public:
    explicit UnitSink(string& out) : out_(out) {}
    UnitSink(const UnitSink&) = delete;
    UnitSink& operator=(const UnitSink&) = delete;
    void Put(char16_t c) {
        if (used_ == kBlock) Flush();
        block_[used_++] = c;
    }
    // Eight ASCII bytes, widened.
    void PutAscii8(const unsigned char* p) {
        if (used_ + 8 > kBlock) Flush();
        for (size_t k = 0; k < 8; ++k) block_[used_ + k] = p[k];
        used_ += 8;
    }
    // The size the string has with every unit put so far.
    size_t Size() const noexcept { return out_.size() + used_; }
    void Flush() {
        out_.append(block_, used_);
        used_ = 0;
    }

private:
    static constexpr size_t kBlock = 2048;
    string& out_;
    char16_t block_[kBlock];
    size_t used_ = 0;
};

// Puts U+FFFD for an undecodable byte, counting it when the caller counts.
void PutReplacement(UnitSink& out, size_t* count, size_t* first) {
    if (count && (*count)++ == 0) *first = out.Size();
    out.Put(u'\xFFFD');
}

void AppendReplacement(string& out, size_t* count, size_t* first) {
    UnitSink sink(out);
    PutReplacement(sink, count, first);
    sink.Flush();
}

// Decodes p[0, n) completely onto out: each byte that does not start a well-formed sequence
// becomes U+FFFD (counted in *count, the first one's place in *first, when given).
void AppendUtf8(const unsigned char* p, size_t n, string& text, size_t* count = nullptr,
                size_t* first = nullptr) {
    UnitSink out(text);
    size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        if (c < 0x80) {
            // ASCII runs, the bulk of most texts, go eight bytes at a time.
            while (i + 8 <= n) {
                uint64_t word;
                std::memcpy(&word, p + i, 8);
                if (word & 0x8080808080808080ull) break;
                out.PutAscii8(p + i);
                i += 8;
            }
            while (i < n && p[i] < 0x80) out.Put(static_cast<char16_t>(p[i++]));
            continue;
        }
        size_t len;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            PutReplacement(out, count, first);
            ++i;
            continue;
        }
        bool ok = i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            const unsigned b = p[i + k];
            if ((b & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are malformed.
        if (ok && ((len == 3 && (cp < 0x800 || IsSurrogate(cp))) ||
                   (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
            ok = false;
        if (!ok) {
            PutReplacement(out, count, first);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out.Put(HighSurrogateOf(cp));
            out.Put(LowSurrogateOf(cp));
        } else {
            out.Put(static_cast<char16_t>(cp));
        }
        i += len;
    }
    out.Flush();
}

}  // namespace

std::string ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (IsPairAt(s, i)) {
            c = CombineSurrogates(s[i], s[i + 1]);
            ++i;
        } else if (IsSurrogate(c)) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

string FromUtf8(std::string_view s) {
    string out;
    out.reserve(s.size());
    AppendUtf8(reinterpret_cast<const unsigned char*>(s.data()), s.size(), out);
    return out;
}

// ---- TextDecoder

TextDecoder::TextDecoder(TextEncoding encoding) : encoding_(encoding), iconv_(kNoConverter) {
    // iconv writes UTF-16 in the byte order named; the native one lets it fill char16_t.
    if (encoding_ == TextEncoding::kCp932)
        iconv_ = ::iconv_open(std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE",
                              "CP932");
}

TextDecoder::~TextDecoder() {
    if (iconv_ != kNoConverter) ::iconv_close(static_cast<iconv_t>(iconv_));
}

bool TextDecoder::Ready() const {
    return encoding_ != TextEncoding::kCp932 || iconv_ != kNoConverter;
}

void TextDecoder::Decode(std::string_view piece, string& out) { Feed(piece, false, out); }

void TextDecoder::Finish(string& out) { Feed({}, true, out); }

void TextDecoder::Feed(std::string_view piece, bool last, string& out) {
    if (!Ready()) return;
    // An empty piece may come with a null pointer, which memcpy must never see. Its stand-in
    // is as long as the head of a piece joined to kept bytes below (at most 4), so that no
    // copy from it can reach past its end, however many bytes the compiler assumes it takes.
    static const unsigned char kNoBytes[4] = {0, 0, 0, 0};
    const auto* bytes =
        piece.empty() ? kNoBytes : reinterpret_cast<const unsigned char*>(piece.data());
    size_t n = piece.size();
    if (!markDecided_) {
        // The byte-order mark is looked for once, on the first bytes of the stream, however
        // few each piece brings.
        const size_t markSize = encoding_ == TextEncoding::kUtf8    ? 3
                                : encoding_ == TextEncoding::kUtf16 ? 2
                                                                    : 0;
        for (; keptSize_ < markSize && n > 0; --n) kept_[keptSize_++] = *bytes++;
        if (keptSize_ < markSize && !last) return;
        markDecided_ = true;
        if (encoding_ == TextEncoding::kUtf8 && keptSize_ == 3 &&
            std::memcmp(kept_, "\xEF\xBB\xBF", 3) == 0) {
            keptSize_ = 0;
        } else if (encoding_ == TextEncoding::kUtf16 && keptSize_ == 2 &&
                   ((kept_[0] == 0xFF && kept_[1] == 0xFE) ||
                    (kept_[0] == 0xFE && kept_[1] == 0xFF))) {
            bigEndian_ = kept_[0] == 0xFE;
            keptSize_ = 0;
        }
    }
    if (keptSize_ > 0) {
        // Decode the kept bytes together with the head of the piece. No character is longer
        // than 4 bytes, so with 4 more bytes the kept ones are all decided and what is left
        // over lies in the piece.
        unsigned char joined[kMaxKept + 4];
        const size_t head = std::min<size_t>(n, 4);
        std::memcpy(joined, kept_, keptSize_);
        std::memcpy(joined + keptSize_, bytes, head);
        const size_t joinedSize = keptSize_ + head;
        const size_t used = DecodeSome(joined, joinedSize, last && head == n, out);
        if (head == n) {
            keptSize_ = joinedSize - used;
            std::memmove(kept_, joined + used, keptSize_);
            return;
        }
        bytes += used - keptSize_;
        n -= used - keptSize_;
        keptSize_ = 0;
    }
    const size_t used = DecodeSome(bytes, n, last, out);
    keptSize_ = n - used;
    if (keptSize_ > 0)
        std::memcpy(kept_, bytes + used, keptSize_);  // bytes may be null when n is 0
}

// Decodes p[0, n) onto out and answers how many bytes it used: all of them when `last`,
// otherwise all but an unfinished character at the end (at most kMaxKept bytes).
size_t TextDecoder::DecodeSome(const unsigned char* p, size_t n, bool last, string& out) {
    switch (encoding_) {
        case TextEncoding::kUtf8: {
            const size_t used = last ? n : n - Utf8Tail(p, n);
            AppendUtf8(p, used, out, &replacements_, &firstReplacement_);
            return used;
        }
        case TextEncoding::kUtf16: {
            const size_t units = n / 2;
            {
                UnitSink sink(out);
                for (size_t k = 0; k < units; ++k) {
                    const unsigned a = p[2 * k], b = p[2 * k + 1];
                    sink.Put(static_cast<char16_t>(bigEndian_ ? (a << 8) | b : (b << 8) | a));
                }
                sink.Flush();
            }
            if (!last || units * 2 == n) return units * 2;
            AppendReplacement(out, &replacements_, &firstReplacement_);  // odd last byte
            return n;
        }
        case TextEncoding::kCp932: {
            // CP932 gives at most one UTF-16 unit per byte.
            auto cd = static_cast<iconv_t>(iconv_);
            char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(p));
            size_t inLeft = n;
            converted_.resize(n + 8);
            while (inLeft > 0) {
                char* o = reinterpret_cast<char*>(converted_.data());
                size_t oLeft = converted_.size() * 2;
                const size_t r = ::iconv(cd, &in, &inLeft, &o, &oLeft);
                out.append(converted_.data(), (converted_.size() * 2 - oLeft) / 2);
                if (r != static_cast<size_t>(-1)) break;
                if (errno == E2BIG) continue;
                // An unfinished character (a lead byte) at the end waits for the next piece.
                if (errno == EINVAL && !last && inLeft <= kMaxKept) break;
                // Undecodable, or unfinished at the very end: one replacement per byte.
                AppendReplacement(out, &replacements_, &firstReplacement_);
                ++in;
                --inLeft;
            }
            return n - inLeft;
        }
    }
    return n;
}

size_t FindLoneSurrogate(std::u16string_view s) noexcept {
    for (size_t i = 0; i < s.size(); ++i) {
        if (!IsSurrogate(s[i])) continue;
        if (!IsPairAt(s, i)) return i;
        ++i;
    }
    return std::u16string_view::npos;
}

void CutAtFirstNul(string& text) {
    const size_t nul = text.find(u'\0');
    if (nul != string::npos) text.resize(nul);
}

RowColumn RowColumnAt(std::u16string_view text, size_t position) {
    RowColumn at;
    const size_t end = std::min(position, text.size());
    size_t lineStart = 0;
    for (size_t i = 0; i < end; ++i)
        if (text[i] == u'\n') {
            ++at.row;
            lineStart = i + 1;
        }
    at.column = position - lineStart;
    return at;
}

void ReplaceAll(string& text, std::u16string_view marker, std::u16string_view value) {
    for (size_t at = text.find(marker); at != string::npos;
         at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
}

}  // namespace korvel

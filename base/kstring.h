// Text of the model, runtime and files: UTF-16 code units (`korvel::string`), and the one place
// where bytes become text and text becomes bytes.
//
// Paths are UTF-16 in interfaces and UTF-8 at the file system; ToUtf8/FromUtf8 convert between
// the two. Input texts (a test file of the workbench, an input of gorva-run) arrive as UTF-8,
// UTF-16 or CP932 bytes; TextDecoder turns them into UTF-16 piece by piece, so a large input
// never sits in memory twice. Every decoder here shares one rule for bad input: each byte that
// does not begin a well-formed character becomes one U+FFFD and decoding resumes at the next
// byte, so the same bytes give the same text whichever function or piece size decodes them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

using string = std::u16string;

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view s);
// UTF-8 to UTF-16, without looking for a byte-order mark. Malformed input (a stray
// continuation byte, C0, C1, F5-FF, an overlong form, an encoded surrogate, a value beyond
// U+10FFFF, a sequence cut short) becomes one U+FFFD per byte that cannot start a character.
string FromUtf8(std::string_view s);

enum class TextEncoding {
    kUtf8,   // a leading EF BB BF is a byte-order mark and skipped; otherwise as FromUtf8
    kUtf16,  // a leading FF FE (little-endian) or FE FF (big-endian) is a byte-order mark: it
             // decides the byte order and is skipped; without one the bytes are little-endian.
             // Units are taken as they are (a lone surrogate stays); an odd last byte becomes
             // U+FFFD
    kCp932,  // Windows Shift_JIS through iconv; a byte that does not start a character of the
             // code page becomes U+FFFD
};

// Decodes one byte stream. The stream may arrive in pieces cut anywhere, even inside a
// character or a byte-order mark: the text is the same as from the whole stream at once. The
// decoder keeps at most a few bytes between pieces (an unfinished character or mark).
class TextDecoder {
public:
    explicit TextDecoder(TextEncoding encoding);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    // UTF-16 without a byte-order mark is then read big-endian (a mark still decides). Call
    // it before the first piece.
    void AssumeBigEndian() noexcept { bigEndian_ = true; }
    // False when the system offers no CP932 converter; the decoder then appends nothing.
    bool Ready() const;
    // Appends the text of the next piece of the stream to `out`.
    void Decode(std::string_view piece, string& out);
    // The stream has ended: appends what the kept bytes give (U+FFFD for each of an
    // unfinished character).
    void Finish(string& out);
    // How many U+FFFD the decoder wrote for bytes it could not decode (a U+FFFD spelled in
    // the input is not counted), and where the first one went: the size `out` had then.
    size_t Replacements() const noexcept { return replacements_; }
    size_t FirstReplacement() const noexcept { return firstReplacement_; }

private:
    void Feed(std::string_view piece, bool last, string& out);
    size_t DecodeSome(const unsigned char* p, size_t n, bool last, string& out);

    // The most bytes kept between pieces: an unfinished UTF-8 character (lead and two
    // continuation bytes) or the first bytes of a possible UTF-8 mark.
    static constexpr size_t kMaxKept = 3;
    TextEncoding encoding_;
    void* iconv_;  // iconv_t for kCp932
    std::vector<char16_t> converted_;
    unsigned char kept_[kMaxKept];
    size_t keptSize_ = 0;
    bool markDecided_ = false;
    bool bigEndian_ = false;
    size_t replacements_ = 0;
    size_t firstReplacement_ = 0;
};

// UTF-16 surrogates: a character beyond U+FFFF is a high surrogate (D800–DBFF) followed by a
// low one (DC00–DFFF). A surrogate without its partner is a code unit no Unicode text holds
// (XML refuses it), though the engine and the editor keep it as an ordinary unit.
constexpr bool IsSurrogate(char32_t c) noexcept { return c >= 0xD800 && c <= 0xDFFF; }
constexpr bool IsHighSurrogate(char32_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }
// The character of a high and a low surrogate.
constexpr char32_t CombineSurrogates(char16_t high, char16_t low) noexcept {
    return 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
}
// The surrogates of a character beyond U+FFFF.
constexpr char16_t HighSurrogateOf(char32_t c) noexcept {
    return static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
}
constexpr char16_t LowSurrogateOf(char32_t c) noexcept {
    return static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
}
// Appends a character to a UTF-16 text: one unit, or its surrogate pair beyond U+FFFF.
inline void AppendChar(std::u16string& s, char32_t c) {
    if (c >= 0x10000) {
        s += HighSurrogateOf(c);
        s += LowSurrogateOf(c);
    } else {
        s += static_cast<char16_t>(c);
    }
}
// True when s[i] is a high surrogate with its low one after it.
inline bool IsPairAt(std::u16string_view s, size_t i) noexcept {
    return i + 1 < s.size() && IsHighSurrogate(s[i]) && IsLowSurrogate(s[i + 1]);
}
// The position of the first surrogate without its partner, or npos.
size_t FindLoneSurrogate(std::u16string_view s) noexcept;

// Cuts the text before its first NUL character, as the engine's runs take their input.
void CutAtFirstNul(string& text);

// Where a position of a text lies: `row` counts the line feeds before it, `column` the code
// units between the last of them and the position (both 0-based). A carriage return is an
// ordinary character, so CR LF ends a line once and a lone CR none. A position past the end
// lies on the last row, its column counting on past the end; callers that want the end
// itself clamp the position first.
struct RowColumn {
    size_t row = 0;
    size_t column = 0;
};
RowColumn RowColumnAt(std::u16string_view text, size_t position);

// Replaces every `marker` in `text` by `value`, left to right. The search resumes after the
// inserted value, so a value that contains the marker is never expanded again.
void ReplaceAll(string& text, std::u16string_view marker, std::u16string_view value);

}  // namespace korvel

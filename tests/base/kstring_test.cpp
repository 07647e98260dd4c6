// The text layer: decoding bytes in each input encoding (including streams cut into pieces
// anywhere), UTF-8 both ways, positions as row and column, and marker replacement.
#include "base/kstring.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace korvel {
namespace {

using Enc = TextEncoding;

string DecodeWhole(Enc enc, std::string_view bytes) {
    TextDecoder d(enc);
    EXPECT_TRUE(d.Ready());
    string out;
    d.Decode(bytes, out);
    d.Finish(out);
    return out;
}

// The bytes fed in the pieces that `cuts` (increasing offsets) mark.
string DecodePieces(Enc enc, std::string_view bytes, const std::vector<size_t>& cuts) {
    TextDecoder d(enc);
    string out;
    size_t from = 0;
    for (size_t cut : cuts) {
        d.Decode(bytes.substr(from, cut - from), out);
        from = cut;
    }
    d.Decode(bytes.substr(from), out);
    d.Finish(out);
    return out;
}

std::string Hex(std::string_view bytes) {
    std::string s;
    for (unsigned char b : bytes) s += "0123456789ABCDEF"[b >> 4], s += "0123456789ABCDEF"[b & 15];
    return s;
}

struct DecodeCase {
    Enc enc;
    std::string bytes;
    string text;
};

// FFFD repeated: the replacement for that many bytes.
string Bad(size_t n) { return string(n, u'\xFFFD'); }

const DecodeCase kDecodeCases[] = {
    // UTF-8: well-formed, with the byte-order mark only at the very start.
    {Enc::kUtf8, "a\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80", u"aé漢\U0001F600"},
    {Enc::kUtf8, "\xF4\x8F\xBF\xBF\xEF\xBF\xBF\xDF\xBF", u"\U0010FFFF\uFFFF\u07FF"},
    {Enc::kUtf8,
     "\xEF\xBB\xBF"
     "ab",
     u"ab"},
    {Enc::kUtf8, "\xEF\xBB\xBF", u""},
    {Enc::kUtf8, "\xEF\xBB\xBF\xEF\xBB\xBF", u"\uFEFF"},  // only the first is a mark
    {Enc::kUtf8, "a\xEF\xBB\xBF", u"a\uFEFF"},
    {Enc::kUtf8, "\xEF\xBB", Bad(2)},  // two bytes: not a mark, and cut short
    {Enc::kUtf8, "", u""},
    {Enc::kUtf8, std::string("a\0b", 3), string(u"a\0b", 3)},  // NUL is a character here
    // UTF-8: malformed; each byte that cannot start a character is one U+FFFD.
    {Enc::kUtf8,
     "a\x80"
     "b\xBF",
     u"a\xFFFD"
     "b\xFFFD"},                                       // stray continuation bytes
    {Enc::kUtf8, "\xC0\xAF\xC1\xBF", Bad(4)},          // overlong 2-byte
    {Enc::kUtf8, "\xE0\x80\xAF", Bad(3)},              // overlong 3-byte
    {Enc::kUtf8, "\xF0\x8F\xBF\xBF", Bad(4)},          // overlong 4-byte
    {Enc::kUtf8, "\xED\xA0\x80\xED\xBF\xBF", Bad(6)},  // encoded surrogates
    {Enc::kUtf8, "\xF4\x90\x80\x80", Bad(4)},          // beyond U+10FFFF
    {Enc::kUtf8, "\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF", Bad(11)},
    {Enc::kUtf8, "\xF5\x80\x80\x80", Bad(4)},
    {Enc::kUtf8, "\xE6\xBC", Bad(2)},  // cut short at the end
    {Enc::kUtf8, "\xF0\x9F\x98", Bad(3)},
    {Enc::kUtf8,
     "\xE6\xBC"
     "A\xC3",
     u"\xFFFD\xFFFD"
     "A\xFFFD"},  // cut short by another character
    {Enc::kUtf8, "\xF0\x9F\xE6\xBC\xA2", u"\xFFFD\xFFFD漢"},
    // UTF-16: the mark decides the byte order; none means little-endian.
    {Enc::kUtf16,
     std::string("\x22\x6F"
                 "a\0",
                 4),
     u"漢a"},
    {Enc::kUtf16, std::string("\xFF\xFE\x22\x6F", 4), u"漢"},
    {Enc::kUtf16,
     std::string("\xFE\xFF\x6F\x22\x00"
                 "a",
                 6),
     u"漢a"},
    {Enc::kUtf16, "\xFF\xFE", u""},
    {Enc::kUtf16, std::string("a\0\xFF\xFE", 4), u"a\uFEFF"},  // a mark only at the start
    {Enc::kUtf16, std::string("\x3D\xD8\x00\xDE\x3D\xD8", 6), u"\U0001F600\xD83D"},
    // UTF-16: an odd last byte.
    {Enc::kUtf16,
     std::string("\x22\x6F"
                 "a\0"
                 "b",
                 5),
     u"漢a\xFFFD"},
    {Enc::kUtf16, "\xFE\xFF\x6F", u"\xFFFD"},
    {Enc::kUtf16, "\xFF", u"\xFFFD"},
    {Enc::kUtf16, "", u""},
    // CP932: single bytes (ASCII, half-width katakana), pairs, and bytes of no character.
    {Enc::kCp932,
     "\x8a\xbf\x8e\x9a"
     "A\x82\xa0\xb1\\~",
     u"漢字Aあｱ\\~"},
    {Enc::kCp932, "\x87\x40\xed\x40\xf0\x40", u"①纊\uE000"},
    {Enc::kCp932,
     "a\xff"
     "b\x80\xa0\xfd",
     u"a\xFFFD"
     "b\xFFFD\xFFFD\xFFFD"},
    {Enc::kCp932, "\x81\x20\x81\x7f", u"\xFFFD \xFFFD\x7F"},  // a lead byte without a trail
    {Enc::kCp932, "a\x8a", u"a\xFFFD"},                       // cut short at the end
    {Enc::kCp932, "\xEF\xBB\xBF", u"\xFFFD\uFF7B\uFF7F"},     // no mark in CP932
};

TEST(TextDecoder, DecodesEachEncodingWithItsMarkAndReplacementRules) {
    for (const DecodeCase& c : kDecodeCases)
        EXPECT_EQ(DecodeWhole(c.enc, c.bytes), c.text)
            << static_cast<int>(c.enc) << " " << Hex(c.bytes);
}

TEST(TextDecoder, PiecesCutAtAnyByteDecodeAsTheWholeStream) {
    for (const DecodeCase& c : kDecodeCases) {
        const size_t n = c.bytes.size();
        for (size_t cut = 0; cut <= n; ++cut)
            EXPECT_EQ(DecodePieces(c.enc, c.bytes, {cut}), c.text)
                << static_cast<int>(c.enc) << " " << Hex(c.bytes) << " cut at " << cut;
        std::vector<size_t> everyByte;
        for (size_t cut = 1; cut < n; ++cut) everyByte.push_back(cut);
        EXPECT_EQ(DecodePieces(c.enc, c.bytes, everyByte), c.text)
            << static_cast<int>(c.enc) << " " << Hex(c.bytes) << " byte by byte";
    }
}

TEST(TextDecoder, RandomBytesInRandomPiecesDecodeAsTheWholeStream) {
    // Bytes drawn mostly from the ones that start, continue or break characters.
    const unsigned char kBytes[] = {'a',  0x00, 0x80, 0xBF, 0xC2, 0xDF, 0xE0, 0xE6,
                                    0xED, 0xEF, 0xBB, 0xF0, 0xF4, 0xF5, 0xFF, 0xFE,
                                    0x81, 0x8A, 0xA0, 0xB1, 0x40, 0x7F, 0x9F, 0x98};
    std::mt19937 rng(20240611);
    for (Enc enc : {Enc::kUtf8, Enc::kUtf16, Enc::kCp932}) {
        for (int round = 0; round < 300; ++round) {
            std::string bytes(rng() % 24, '\0');
            for (char& b : bytes) b = static_cast<char>(kBytes[rng() % sizeof kBytes]);
            std::vector<size_t> cuts;
            for (size_t at = 0; at < bytes.size(); at += 1 + rng() % 5) cuts.push_back(at);
            EXPECT_EQ(DecodePieces(enc, bytes, cuts), DecodeWhole(enc, bytes))
                << static_cast<int>(enc) << " " << Hex(bytes);
        }
    }
}

TEST(Utf8, FromUtf8IsTheDecoderWithoutAMark) {
    for (const DecodeCase& c : kDecodeCases) {
        if (c.enc != Enc::kUtf8) continue;
        const string expected = c.bytes.starts_with("\xEF\xBB\xBF") ? u"\uFEFF" + c.text : c.text;
        EXPECT_EQ(FromUtf8(c.bytes), expected) << Hex(c.bytes);
    }
}

TEST(Utf8, ToUtf8EncodesPairsAndReplacesLoneSurrogates) {
    struct Case {
        string text;
        std::string bytes;
    };
    const Case cases[] = {
        {u"aé漢\U0001F600", "a\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80"},
        {u"\x7F\x80\u07FF\u0800\uFFFF\U00010000\U0010FFFF",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {u"\xD800"
         "a\xDC00",
         "\xEF\xBF\xBD"
         "a\xEF\xBF\xBD"},
        {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
    };
    for (const Case& c : cases) EXPECT_EQ(ToUtf8(c.text), c.bytes) << Hex(c.bytes);
}

TEST(RowColumn, CountsLineFeedsOnlyAndRunsOnPastTheEnd) {
    struct Case {
        std::u16string_view text;
        size_t position, row, column;
    };
    const Case cases[] = {
        {u"ab\r\ncd\r\nefgh", 0, 0, 0},
        {u"ab\r\ncd\r\nefgh", 3, 0, 3},  // on the CR: still the first row
        {u"ab\r\ncd\r\nefgh", 4, 1, 0},
        {u"ab\r\ncd\r\nxy", 9, 2, 1},
        {u"ab\r\ncd\r\nefgh", 12, 2, 4},   // at the end
        {u"ab\r\ncd\r\nefgh", 99, 2, 91},  // past the end: the column counts on
        {u"a\rb\rc", 5, 0, 5},             // a lone CR ends no line
        {u"ab\n", 3, 1, 0},
        {u"\n\n", 1, 1, 0},
        {u"", 0, 0, 0},
        {u"", 2, 0, 2},
    };
    for (const Case& c : cases) {
        const RowColumn at = RowColumnAt(c.text, c.position);
        EXPECT_EQ(at.row, c.row) << c.position;
        EXPECT_EQ(at.column, c.column) << c.position;
    }
}

TEST(ReplaceAll, ReplacesLeftToRightWithoutExpandingTheValueAgain) {
    struct Case {
        string text;
        std::u16string_view marker, value;
        string result;
    };
    const Case cases[] = {
        {u"[%row]:[%row]", u"[%row]", u"12", u"12:12"},
        {u"[%row][%row]", u"[%row]", u"[%row]x", u"[%row]x[%row]x"},
        {u"aaa", u"aa", u"b", u"ba"},
        {u"x[%row]y", u"[%row]", u"", u"xy"},
        {u"none", u"[%row]", u"1", u"none"},
    };
    for (Case c : cases) {
        ReplaceAll(c.text, c.marker, c.value);
        EXPECT_EQ(c.text, c.result);
    }
}

}  // namespace
// Long texts cross the decoders' internal blocks and their eight-byte ASCII steps at every
// offset: ASCII runs of random length between characters of two, three and four UTF-8 bytes
// must come back from their UTF-8 and UTF-16 bytes unchanged.
TEST(TextDecoder, LongMixedTextsComeBackFromTheirBytes) {
    const char16_t* const kOthers[] = {u"é", u"漢", u"\U0001F600", u"\n", u"\x7F"};
    std::mt19937 rng(1214);
    for (int round = 0; round < 20; ++round) {
        string text;
        while (text.size() < 9000) {
            for (unsigned i = 0, run = rng() % 21; i < run; ++i)
                text += static_cast<char16_t>(u'a' + rng() % 26);
            text += kOthers[rng() % std::size(kOthers)];
        }
        EXPECT_EQ(DecodeWhole(Enc::kUtf8, ToUtf8(text)), text) << "round " << round;
        std::string le;
        for (char16_t c : text) {
            le += static_cast<char>(c & 0xFF);
            le += static_cast<char>(c >> 8);
        }
        EXPECT_EQ(DecodeWhole(Enc::kUtf16, le), text) << "round " << round;
    }
}

}  // namespace korvel

// Decoding of gorva-run's inputs, including sequences split across the reader's 1 MiB chunks.
#include "text_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/kstring.h"

using korvel::string;
using korvel::TextEncoding;

namespace {

string Decode(const std::string& bytes, TextEncoding enc) {
    std::FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    if (bytes.empty()) f = std::tmpfile();
    string text;
    std::string error;
    EXPECT_TRUE(gorva_run::ReadText(f, enc, text, error));
    std::fclose(f);
    return text;
}

}  // namespace

TEST(TextInput, Utf8WithBomMalformedBytesAndNul) {
    struct Case {
        std::string bytes;
        string text;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF"
         "ab",
         u"ab"},
        {"\xEF\xBB", u"\xFFFD\xFFFD"},  // two bytes: not a byte-order mark
        {"a\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80", u"aé漢\U0001F600"},
        {"a\x80"
         "b\xC0\xAF"
         "c",
         u"a\xFFFD"
         "b\xFFFD\xFFFD"
         "c"},                                    // stray and overlong
        {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},  // encoded surrogate
        {"\xE6\xBC", u"\xFFFD\xFFFD"},            // cut at the end
        {std::string("ab\0cd", 5), u"ab"},        // the text ends at its first NUL
        {"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes, TextEncoding::kUtf8), c.text) << c.bytes;
}

TEST(TextInput, SequencesSplitAcrossChunksDecodeWhole) {
    // Place each multi-byte character so that it straddles the 1 MiB chunk boundary at every
    // possible offset.
    constexpr size_t kChunk = 1 << 20;
    for (const std::string ch : {"\xC3\xA9", "\xE6\xBC\xA2", "\xF0\x9F\x98\x80"}) {
        for (size_t shift = 1; shift < ch.size(); ++shift) {
            const std::string bytes = std::string(kChunk - shift, 'a') + ch + "z";
            const string text = Decode(bytes, TextEncoding::kUtf8);
            EXPECT_EQ(text, korvel::FromUtf8(bytes)) << ch.size() << " " << shift;
        }
    }
    // Shift_JIS: 「漢」 is 8A BF; split it across the boundary.
    const std::string sjis = std::string(kChunk - 1, 'a') +
                             "\x8a\xbf"
                             "b";
    EXPECT_EQ(Decode(sjis, TextEncoding::kCp932), string(kChunk - 1, u'a') + u"漢b");
    // UTF-16: a unit split across the boundary after a BOM.
    std::string u16 = "\xFF\xFE";
    for (size_t i = 0; i < kChunk / 2; ++i) u16 += std::string("a\0", 2);
    u16 += std::string("\x22\x6f", 2);
    const string t = Decode(u16, TextEncoding::kUtf16);
    ASSERT_EQ(t.size(), kChunk / 2 + 1);
    EXPECT_EQ(t.back(), u'漢');
}

TEST(TextInput, ShiftJisAndUtf16) {
    EXPECT_EQ(Decode("\x8a\xbf\x8e\x9a"
                     "A\x82\xa0",
                     TextEncoding::kCp932),
              u"漢字Aあ");
    EXPECT_EQ(Decode("a\xff"
                     "b",
                     TextEncoding::kCp932),
              u"a\xFFFD"
              "b");
    EXPECT_EQ(Decode(std::string("\xFE\xFF\x6f\x22\x00"
                                 "a",
                                 6),
                     TextEncoding::kUtf16),
              u"漢a");
    EXPECT_EQ(Decode(std::string("\x22\x6f"
                                 "a\0"
                                 "b",
                                 5),
                     TextEncoding::kUtf16),
              u"漢a\xFFFD");
}

// The bytes route for UTF-8 inputs (read whole, then decoded only when they cannot be run on)
// gives what the decoding reader gives, from a stream without a size (grown chunk by chunk)
// and from a regular file (read in one piece), NUL and undecodable bytes included.
TEST(TextInput, BytesReadThenDecodedGiveWhatDecodingWhileReadingGives) {
    std::string big;
    for (int i = 0; big.size() < (5u << 19); ++i)
        big += i % 7 ? "ab,\xC3\xA9\n" : "\xE3\x81\x82\xFF";
    const std::string inputs[] = {
        "",
        "\xEF\xBB\xBF",
        "a\xC3\xA9\xF0\x9F\x98\x80",
        std::string("ab\0cd", 5),
        "\xC0\xAF\x80",
        big,
        big + std::string(1, '\0') + "tail",
    };
    for (const std::string& bytes : inputs) {
        for (bool regular : {false, true}) {
            std::FILE* f = regular || bytes.empty()
                               ? std::tmpfile()
                               : fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
            if (regular || bytes.empty()) {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::rewind(f);
            }
            gorva_run::InputBytes read;
            std::string error;
            ASSERT_TRUE(gorva_run::ReadBytes(f, read, error));
            std::fclose(f);
            const size_t nul = bytes.find('\0');
            ASSERT_EQ(std::string(read.data.get(), read.size), bytes.substr(0, nul));
            string text;
            gorva_run::Undecodable undecodable, expected;
            gorva_run::DecodeBytes(std::string_view(read.data.get(), read.size),
                                   TextEncoding::kUtf8, text, &undecodable);
            std::FILE* g = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
            if (bytes.empty()) g = std::tmpfile();
            string decoded;
            ASSERT_TRUE(gorva_run::ReadText(g, TextEncoding::kUtf8, decoded, error, &expected));
            std::fclose(g);
            EXPECT_EQ(text, decoded) << bytes.size() << " bytes";
            EXPECT_EQ(undecodable.count, expected.count) << bytes.size() << " bytes";
            EXPECT_EQ(undecodable.first, expected.first) << bytes.size() << " bytes";
        }
    }
}

// What gorva-run says when something is wrong with the text rather than the converter: the
// character XML refused, with its place and element; a UTF-16 surrogate without its pair under
// --strict-input; names holding control characters, quoted as `ls` quotes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/parser_file.h"
#include "tests/support/engine_builder.h"
#include "tests/support/gorva_run_fixture.h"

using namespace gorva_test;

namespace {

const korvel::DocumentSettings kSettings{u"doc", u"", u"", u"", u""};

class GorvaRunMessages : public GorvaRunFixture {
protected:
    void SetUp() override {
        // Copies each line of the text into a <t> of its own.
        const korvel::string path = korvel::FromUtf8(Path("copy.gvp"));
        Engine g = Build({{0,
                           3,
                           {{ClearText(), {Match(u"[^\\n]*", 1, 1)}},
                            {PushTag(u"t"), {To(2)}},
                            {SetText(), {Match(u"\\n?", 4)}},
                            {{}, {}},
                            {PopTag(), {Match(u"\\z", 3), To(0)}}}}});
        ASSERT_TRUE(korvel::SaveParserFile(path.c_str(), kSettings, *g));
    }
};

// However the XML is written (streamed, through the record spill, pretty through the DOM, from
// the UTF-16 text), a refused character is named with the element and the row and column of
// the input where it stands; the samples line says the same.
TEST_F(GorvaRunMessages, ARefusedCharacterIsNamedWithItsElementAndPlace) {
    WriteFile(Path("bad.txt"), "ok\nx\x01y\nz\n");
    const std::string message =
        "bad.txt:2:2: XML generation failed: the text at /doc/t[2]/text() holds the character "
        "U+0001, which XML cannot hold\n";
    // The routes are chosen by the environment the tests use to hold them against each other.
    for (const char* route : {"", "GORVA_RUN_RECORD_SPILL", "GORVA_RUN_UTF16"}) {
        for (const char* pretty : {"", "--pretty "}) {
            SCOPED_TRACE(std::string(route) + " " + pretty);
            if (*route) ::setenv(route, "1", 1);
            EXPECT_EQ(Run(std::string(pretty) + "-o out.xml copy.gvp bad.txt"), 1);
            EXPECT_EQ(err, message);
            if (*route) ::unsetenv(route);
        }
    }
    ASSERT_EQ(::system(("mkdir -p '" + Path("s") + "' && cp '" + Path("bad.txt") + "' '" +
                        Path("s/bad.txt") + "'")
                           .c_str()),
              0);
    EXPECT_EQ(Run("--samples s copy.gvp"), 1);
    EXPECT_EQ(out.substr(0, out.find('\n')),
              "FAIL bad.txt: 2:2: XML generation failed: the text at /doc/t[2]/text() holds the "
              "character U+0001, which XML cannot hold");
}

TEST_F(GorvaRunMessages, ALoneSurrogateIsRefusedUnderStrictInput) {
    // "ab", a high surrogate with no low one after it, "c" (UTF-16LE).
    WriteFile(Path("lone.txt"), std::string("a\0b\0\x00\xd8"
                                            "c\0",
                                            8));
    EXPECT_EQ(Run("--strict-input -e utf-16 -o out.xml copy.gvp lone.txt"), 2);
    EXPECT_EQ(err,
              "lone.txt:1:3: cannot read: a UTF-16 surrogate without its pair (U+D800; "
              "--strict-input)\n");
    // Without it the run goes on, and the XML is refused with the same place.
    EXPECT_EQ(Run("-e utf-16 -o out.xml copy.gvp lone.txt"), 1);
    EXPECT_EQ(err.rfind("lone.txt:1:3: XML generation failed: the text at /doc/t[1]/text() "
                        "holds the character U+D800",
                        0),
              0u)
        << err;
}

TEST_F(GorvaRunMessages, ControlCharactersInNamesAreQuotedAsLsQuotesThem) {
    WriteFile(Path("a\nb.txt"), "x\x01\n");
    EXPECT_EQ(Run("copy.gvp 'a\nb.txt'"), 1);
    EXPECT_EQ(err.rfind("'a'$'\\n''b.txt':1:2: XML generation failed", 0), 0u) << err;
    EXPECT_EQ(Run("copy.gvp 'no\033[31mred.txt'"), 2);
    EXPECT_EQ(err.rfind("'no'$'\\033''[31mred.txt': cannot read: ", 0), 0u) << err;
    ASSERT_EQ(
        ::system(("mkdir -p '" + Path("s") + "' && printf 'x\\n' > '" + Path("s") + "/t\tab.txt'")
                     .c_str()),
        0);
    EXPECT_EQ(Run("--samples s copy.gvp"), 1);
    EXPECT_EQ(out.substr(0, out.find('\n')), "MISSING 't'$'\\t''ab.txt': no expected XML");
}

}  // namespace

// gorva-run's command line as GNU tools have it: options anywhere (until "--"), usage errors
// naming the option as it was written, the encodings by their usual names, and the reference
// page in docs/ equal to what the option table gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/gorva_run_fixture.h"

namespace fs = std::filesystem;
using gorva_test::Slurp;
using gorva_test::WriteFile;

namespace {

const std::string kExamples = GORVA_EXAMPLES_DIR;

class GorvaRunOptions : public gorva_test::GorvaRunFixture {
protected:
    void SetUp() override {
        fs::copy_file(kExamples + "/csv.gvr", Path("csv.gvr"));
        WriteFile(Path("in.txt"), "a,b\n1,2\n");
    }
};

TEST_F(GorvaRunOptions, OptionsMayFollowTheOperandsUntilADoubleDash) {
    ASSERT_EQ(Run("csv.gvr -o first.xml in.txt"), 0) << err;
    ASSERT_EQ(Run("csv.gvr in.txt --pretty -o second.xml"), 0) << err;
    EXPECT_EQ(Slurp(Path("first.xml")).find('\n'), std::string::npos);
    EXPECT_NE(Slurp(Path("second.xml")).find("\n  <record>"), std::string::npos);
    // After "--" a name that looks like an option is an input.
    WriteFile(Path("-o"), "x,y\n");
    ASSERT_EQ(Run("-o third.xml csv.gvr -- -o"), 0) << err;
    EXPECT_NE(Slurp(Path("third.xml")).find("<column>x</column>"), std::string::npos);
}

TEST_F(GorvaRunOptions, UsageErrorsNameTheOptionAsWritten) {
    struct Case {
        const char* args;
        const char* message;  // the first line of standard error
    };
    const Case cases[] = {
        {"csv.gvr --samples", "gorva-run: --samples needs a value (DIR)"},
        {"csv.gvr --junit", "gorva-run: --junit needs a value (FILE)"},
        {"csv.gvr in.txt --trace", "gorva-run: --trace needs a value (FILE)"},
        {"csv.gvr in.txt --report", "gorva-run: --report needs a value (FILE)"},
        {"csv.gvr in.txt --timeout", "gorva-run: --timeout needs a value (SECONDS)"},
        {"csv.gvr in.txt --node-limit", "gorva-run: --node-limit needs a value (N)"},
        {"csv.gvr in.txt -o", "gorva-run: -o needs a value (PATH)"},
        {"csv.gvr in.txt --output", "gorva-run: --output needs a value (PATH)"},
        {"csv.gvr in.txt -e", "gorva-run: -e needs a value (ENC)"},
        {"--bogus csv.gvr", "gorva-run: unknown option --bogus"},
        {"-x csv.gvr", "gorva-run: unknown option -x"},
        {"--pretty=yes csv.gvr", "gorva-run: --pretty takes no value"},
        {"-e latin1 csv.gvr",
         "gorva-run: unknown encoding \"latin1\" (utf-8, shift_jis, utf-16, "
         "utf-16le or utf-16be)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(Run(c.args), 2);
        EXPECT_EQ(err.substr(0, err.find('\n')), c.message);
        EXPECT_NE(err.find("Try 'gorva-run --help'"), std::string::npos) << err;
    }
}

// The usual names of each encoding, in any case; UTF-16 without a byte-order mark is
// little-endian unless utf-16be says otherwise, and a mark decides whatever was named.
TEST_F(GorvaRunOptions, EncodingsAreAcceptedByTheirUsualNames) {
    ASSERT_EQ(Run("csv.gvr in.txt -o utf8.xml"), 0) << err;
    const std::string expected = Slurp(Path("utf8.xml"));
    const std::string text = "a,b\n1,2\n";
    std::string le, be;
    for (char c : text) {
        le += c;
        le += '\0';
        be += '\0';
        be += c;
    }
    WriteFile(Path("le.txt"), le);
    WriteFile(Path("be.txt"), be);
    WriteFile(Path("bom-be.txt"), "\xFE\xFF" + be);
    WriteFile(Path("sjis.txt"), text);
    struct Case {
        const char* encoding;
        const char* input;
    };
    for (const Case& c :
         {Case{"UTF-8", "in.txt"}, Case{"Utf8", "in.txt"}, Case{"UTF-16LE", "le.txt"},
          Case{"utf-16", "le.txt"}, Case{"utf-16be", "be.txt"}, Case{"UTF-16BE", "be.txt"},
          Case{"UTF-16LE", "bom-be.txt"}, Case{"Shift_JIS", "sjis.txt"}, Case{"SJIS", "sjis.txt"},
          Case{"CP932", "sjis.txt"}, Case{"Windows-31J", "sjis.txt"}}) {
        SCOPED_TRACE(std::string(c.encoding) + " " + c.input);
        ASSERT_EQ(Run(std::string("-e ") + c.encoding + " -o out.xml csv.gvr " + c.input), 0)
            << err;
        EXPECT_EQ(Slurp(Path("out.xml")), expected);
    }
    ASSERT_EQ(Run("--help"), 0);
    EXPECT_NE(out.find("utf-16be"), std::string::npos);
}

// The reference page is generated from the option table: docs/gorva-run.md holds exactly what
// `gorva-run --help=markdown` prints, so neither can drift from the program.
TEST_F(GorvaRunOptions, TheReferencePageInDocsIsTheOneTheOptionTableGives) {
    ASSERT_EQ(Run("--help=markdown"), 0);
    const std::string page = Slurp(std::string(GORVA_SOURCE_DIR) + "/docs/gorva-run.md");
    ASSERT_FALSE(out.empty());
    EXPECT_NE(page.find(out), std::string::npos)
        << "docs/gorva-run.md no longer holds the output of `gorva-run --help=markdown`; "
           "update it with scripts/update-docs.sh";
}

}  // namespace

// gorva-run --report, --keep-going and --fail-fast: the line each input gets, and which inputs a
// batch converts after a failure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/parser_file.h"
#include "tests/support/engine_builder.h"
#include "tests/support/gorva_run_fixture.h"

using namespace gorva_test;

namespace {

const korvel::DocumentSettings kSettings{u"table", u"", u"", u"", u""};

class GorvaRunReport : public GorvaRunFixture {
protected:
    void SaveConverter(Engine g, const std::string& name) {
        const korvel::string path = korvel::FromUtf8(Path(name));
        ASSERT_TRUE(korvel::SaveParserFile(path.c_str(), kSettings, *g));
    }

    // The report's lines, with the time each took (which no test can know) as "T".
    std::vector<std::string> ReportLines(const std::string& name) {
        static const std::regex ms(",\"ms\":[0-9]+\\.[0-9]{3}\\}$");
        std::vector<std::string> lines;
        std::istringstream in(Slurp(Path(name)));
        for (std::string line; std::getline(in, line);)
            lines.push_back(std::regex_replace(line, ms, ",\"ms\":T}"));
        return lines;
    }

    static std::string Line(const std::string& input, const std::string& output,
                            const std::string& result, const std::string& row,
                            const std::string& column, const std::string& message,
                            const std::string& in, const std::string& out) {
        return "{\"input\":\"" + input + "\",\"output\":\"" + output + "\",\"result\":\"" + result +
               "\",\"row\":" + row + ",\"column\":" + column + ",\"message\":\"" + message +
               "\",\"bytes_in\":" + in + ",\"bytes_out\":" + out + ",\"ms\":T}";
    }

    long long Size(const std::string& name) {
        struct stat sb;
        return stat(Path(name).c_str(), &sb) == 0 ? sb.st_size : -1;
    }
    std::string Bytes(const std::string& name) { return std::to_string(Size(name)); }
};

}  // namespace

// Each way an input can end, one converter and text per way: the result name, the position
// of a failure and the message without its "FILE:ROW:COLUMN: " prefix.
TEST_F(GorvaRunReport, EachOutcomeGetsItsResultPositionAndMessage) {
    SaveConverter(CsvLikeConverter(), "csv.gvp");
    SaveConverter(Build({{0, 1, {{{}, {Match(u"a", 0), Call(0, 1)}}, {{}, {}}}}}), "nest.gvp");
    SaveConverter(Build({{0, 2, {{{}, {To(1)}}, {{}, {Match(u"x*", 1)}}, {{}, {}}}}}), "loop.gvp");
    SaveConverter(Build({{0, 1, {{{}, {Match(u"[^\\n]*", 1)}}, {{}, {}}}}}), "first.gvp");
    SaveConverter(Build({{0, 2, {{PopTag(), {To(1)}}, {PopTag(), {To(2)}}, {{}, {}}}}}), "pop.gvp");
    WriteFile(Path("good.txt"), "a,b\nc,d");
    WriteFile(Path("bad.txt"), "a,b\r\nc,d\r\nefgh\"x");
    WriteFile(Path("nest.txt"), "aa\n");
    WriteFile(Path("two.txt"), "abc\ndef");
    struct Case {
        const char* args;
        int status;
        const char* result;
        const char* row;
        const char* column;
        const char* message;
    };
    const std::string noLink = "conversion failed: no link of the converter passes here";
    for (const Case& c : {
             Case{"csv.gvp good.txt", 0, "success", "null", "null", ""},
             Case{"csv.gvp bad.txt", 1, "failed", "3", "5", noLink.c_str()},
             Case{"nest.gvp nest.txt", 1, "overflow", "1", "3",
                  "nesting overflow: more than 256 nested parser invocations"},
             Case{"--node-limit 50 loop.gvp two.txt", 1, "node-overflow", "1", "1",
                  "node overflow: one parser invocation passed more nodes than the limit without "
                  "advancing in the text (node limit 50; --node-limit N raises it, --node-limit "
                  "0 removes it)"},
             // The run succeeds but the input is not converted: failures without a run result.
             Case{"first.gvp two.txt", 1, "failed", "1", "4",
                  "the converter succeeded before the end of the text (--partial accepts this)"},
             // A refused document is located by running it once more.
             Case{"--partial pop.gvp two.txt", 1, "failed", "1", "1",
                  "XML generation failed: an element, attribute or text lies outside the "
                  "document element (a PopTag too many, or a second top-level element) at "
                  "/table"},
             Case{"csv.gvp missing.txt", 2, "error", "null", "null",
                  "cannot read: No such file or directory"},
         }) {
        std::remove(Path("out.xml").c_str());
        EXPECT_EQ(Run(std::string("--report r.jsonl -o out.xml ") + c.args), c.status) << err;
        const std::string input = std::string(c.args).substr(std::string(c.args).rfind(' ') + 1);
        const std::string bytesOut = c.status == 0 ? Bytes("out.xml") : "0";
        const std::string bytesIn = c.status == 2 ? "null" : Bytes(input);
        EXPECT_EQ(ReportLines("r.jsonl"),
                  std::vector<std::string>{Line(input, "out.xml", c.result, c.row, c.column,
                                                c.message, bytesIn, bytesOut)})
            << c.args;
    }
    // An output that cannot be written is trouble too, reported under its output.
    EXPECT_EQ(Run("--report r.jsonl -o nodir/out.xml csv.gvp good.txt"), 2);
    const std::vector<std::string> lines = ReportLines("r.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"result\":\"error\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"message\":\"cannot write: No such file or directory\""),
              std::string::npos)
        << lines[0];
    // Standard output: the bytes written there are counted.
    EXPECT_EQ(Run("--report r.jsonl csv.gvp good.txt"), 0) << err;
    EXPECT_EQ(ReportLines("r.jsonl"),
              std::vector<std::string>{Line("good.txt", "-", "success", "null", "null", "",
                                            Bytes("good.txt"), std::to_string(out.size()))});
}

// With several inputs every input is converted by default and the batch fails as a whole; with
// --fail-fast no input starts after the first failure, and those never started are reported
// as cancelled, so the report still names each input exactly once.
TEST_F(GorvaRunReport, KeepGoingConvertsEveryInputAndFailFastStopsAtTheFirstFailure) {
    SaveConverter(CsvLikeConverter(), "csv.gvp");
    std::string args = "csv.gvp";
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
        names.push_back("in" + std::to_string(i) + ".txt");
        WriteFile(Path(names.back()), i == 1 ? "bad\"" : "r,x" + std::to_string(i));
        args += " " + names.back();
    }
    for (const char* mode : {"", "--keep-going ", "--fail-fast --keep-going "}) {
        EXPECT_EQ(Run(std::string(mode) + "-j 2 --report r.jsonl -o all " + args), 1) << mode;
        std::vector<std::string> lines = ReportLines("r.jsonl");
        ASSERT_EQ(lines.size(), 5u) << mode;
        std::sort(lines.begin(), lines.end());  // parallel inputs end in any order
        for (int i = 0; i < 5; ++i) {
            const std::string xml = "all/in" + std::to_string(i) + ".xml";
            EXPECT_EQ(lines[i], i == 1 ? Line(names[i], xml, "failed", "1", "4",
                                              "conversion failed: no link of the converter "
                                              "passes here",
                                              Bytes(names[i]), "0")
                                       : Line(names[i], xml, "success", "null", "null", "",
                                              Bytes(names[i]), Bytes(xml)))
                << mode;
        }
    }
    EXPECT_EQ(Run("--keep-going --fail-fast --report r.jsonl -o ff " + args), 1);
    const std::vector<std::string> lines = ReportLines("r.jsonl");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find("\"result\":\"success\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"result\":\"failed\""), std::string::npos) << lines[1];
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(
            lines[i],
            Line(names[i], "ff/in" + std::to_string(i) + ".xml", "cancelled", "null", "null",
                 "not converted: an earlier input failed (--fail-fast)", Bytes(names[i]), "0"));
        EXPECT_EQ(Size("ff/in" + std::to_string(i) + ".xml"), -1);
    }
}

TEST_F(GorvaRunReport, UnwritableReportStopsBeforeAnyInput) {
    SaveConverter(CsvLikeConverter(), "csv.gvp");
    WriteFile(Path("good.txt"), "a");
    EXPECT_EQ(Run("--report nodir/r.jsonl -o out.xml csv.gvp good.txt"), 2);
    EXPECT_EQ(err.rfind("nodir/r.jsonl: cannot write the report: ", 0), 0u) << err;
    EXPECT_EQ(Size("out.xml"), -1);
}

// A report is this run's: one left by an earlier run is emptied even when the converter
// cannot be loaded and no input is converted.
TEST_F(GorvaRunReport, ConverterThatCannotBeLoadedLeavesAnEmptyReport) {
    WriteFile(Path("good.txt"), "a");
    WriteFile(Path("r.jsonl"), "{\"input\":\"good.txt\",\"result\":\"success\"}\n");
    EXPECT_EQ(Run("--report r.jsonl -o out.xml missing.gvp good.txt"), 2);
    EXPECT_EQ(Slurp(Path("r.jsonl")), "");
}

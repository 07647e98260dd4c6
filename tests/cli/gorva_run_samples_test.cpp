// gorva-run --samples: a folder of texts with their expected XML run as a test suite, with a
// JUnit report and the links no sample passed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "runtime/xml_parser_process.h"
#include "tests/support/gorva_run_fixture.h"

namespace {

using namespace gorva_test;
namespace xml = xercesc_3_2;

// Builds the path of a file in the examples folder; every test here runs an example converter,
// mostly csv.gvr, over a folder of samples.
std::string Example(const std::string& file) {
    return std::string(GORVA_EXAMPLES_DIR) + "/" + file;
}

class GorvaRunSamples : public GorvaRunFixture {
protected:
    // Each test starts with an empty csv.samples folder. mkdir fails if the folder already exists,
    // so the ASSERT stops the test rather than reusing leftover samples.
    void SetUp() override { ASSERT_EQ(mkdir(Path("csv.samples").c_str(), 0755), 0); }
    // A sample of the CSV example: its text, and its expected XML made by a single run with -o
    // (or given).
    void Sample(const std::string& name, const std::string& text, const char* expected = nullptr) {
        // A sample is a pair sharing a base name: name.txt is the text and name.xml is what it
        // must convert to. Without a given expectation, the XML comes from a single -o run of
        // csv.gvr, so a pass means the sample run matches a single run.
        const std::string base = Path("csv.samples/" + name);
        WriteFile(base + ".txt", text);
        if (expected) {
            WriteFile(base + ".xml", expected);
        } else {
            ASSERT_EQ(Run("-o '" + base + ".xml' '" + Example("csv.gvr") + "' '" + base + ".txt'"),
                      0)
                << err;
        }
    }
    // Options go between the folder and the quoted converter path, so a test can add flags such as
    // -j or --junit without rebuilding the command.
    int Samples(const std::string& options = "") {
        return Run("--samples csv.samples " + options + " '" + Example("csv.gvr") + "'");
    }
};

TEST_F(GorvaRunSamples, GoodAndWrongExpectedXmlGiveOneLineEachAndExit1WithAJUnitReport) {
    Sample("good", "a,b\n1,2\n");
    Sample("wrong", "a,b\n1,2\n3,4\n");
    // The last "4" is the one from the row "3,4". Turning it into "5" makes the expected XML
    // differ in one value. The FAIL line gives that value's path, the expected '5' and then the
    // produced '4'.
    std::string wrong = Slurp(Path("csv.samples/wrong.xml"));
    wrong.replace(wrong.rfind("4"), 1, "5");
    WriteFile(Path("csv.samples/wrong.xml"), wrong);

    // A failing sample exits with 1, not 2. Nothing goes to err, because a sample mismatch is a
    // result and not an error.
    EXPECT_EQ(Samples("--junit report.xml"), 1) << err;
    EXPECT_EQ(out,
              "PASS good.txt\n"
              "FAIL wrong.txt: /table/record[2]/value[2]: '5' ≠ '4'\n"
              "1 passed, 1 failed\n");
    EXPECT_EQ(err, "");

    // The JUnit report is parsed back. It must be well-formed, count 2 tests and 1 failure, and
    // hold its only failure element inside the testcase named wrong.txt.
    korvel::XmlPlatform platform;
    xml::XercesDOMParser parser;
    const std::string report = Slurp(Path("report.xml"));
    xml::MemBufInputSource source(reinterpret_cast<const XMLByte*>(report.data()), report.size(),
                                  "report");
    parser.parse(source);
    ASSERT_EQ(parser.getErrorCount(), 0u) << report;
    // item(0) is null when the report has no testsuite element. The cast keeps that null, and the
    // ASSERT stops the test before any dereference.
    const xml::DOMElement* suite = dynamic_cast<const xml::DOMElement*>(
        parser.getDocument()->getDocumentElement()->getElementsByTagName(u"testsuite")->item(0));
    ASSERT_NE(suite, nullptr) << report;
    EXPECT_EQ(korvel::string(suite->getAttribute(u"tests")), u"2");
    EXPECT_EQ(korvel::string(suite->getAttribute(u"failures")), u"1");
    const xml::DOMNodeList* failures = suite->getElementsByTagName(u"failure");
    ASSERT_EQ(failures->getLength(), 1u);
    const auto* failedCase =
        static_cast<const xml::DOMElement*>(failures->item(0)->getParentNode());
    EXPECT_EQ(korvel::string(failedCase->getAttribute(u"name")), u"wrong.txt");
}

// Expected files written by single runs pass, for every example and in parallel: a sample run
// writes the same bytes as `gorva-run -o`, also for a long text whose records a single run
// writes while it runs.
TEST_F(GorvaRunSamples, SampleRunsWriteWhatSingleRunsWrite) {
    // Each example gets its own folder with two samples: the example text and 400 copies of it.
    // Their expected XML is written by single -o runs, and a -j 2 sample run must then pass both.
    for (const std::string name : {"csv", "ini", "sexpr"}) {
        const std::string dir = name + "-samples";
        ASSERT_EQ(mkdir(Path(dir).c_str(), 0755), 0);
        const std::string text = Slurp(Example(name + ".txt"));
        std::string longText;
        for (int i = 0; i < 400; ++i) longText += text;
        WriteFile(Path(dir + "/example.txt"), text);
        WriteFile(Path(dir + "/long.txt"), longText);
        for (const char* sample : {"example", "long"}) {
            const std::string base = Path(dir + "/" + sample);
            ASSERT_EQ(
                Run("-o '" + base + ".xml' '" + Example(name + ".gvr") + "' '" + base + ".txt'"), 0)
                << name << " " << sample << ": " << err;
        }
        EXPECT_EQ(Run("-j 2 --samples " + dir + " '" + Example(name + ".gvr") + "'"), 0)
            << name << ": " << out << err;
        EXPECT_EQ(out, "PASS example.txt\nPASS long.txt\n2 passed, 0 failed\n") << name;
    }
}

TEST_F(GorvaRunSamples, FailedRunsAndMissingExpectationsFailInTheSamplesOrder) {
    // s0 to s5 pass. t-missing has its XML removed, and u-broken's unclosed quote makes the
    // conversion fail. Although -j 3 runs them in parallel, the output lines follow the samples'
    // order. The summary counts MISSING among the failures: 2 failed, 1 of them without expected
    // XML.
    for (int i = 0; i < 6; ++i) Sample("s" + std::to_string(i), "h\n" + std::to_string(i) + "\n");
    Sample("t-missing", "x\n");
    ASSERT_EQ(remove(Path("csv.samples/t-missing.xml").c_str()), 0);
    // The conversion fails at row 2, column 1, so the given "<table/>" is never compared.
    Sample("u-broken", "a,\"b\n", "<table/>");
    EXPECT_EQ(Samples("-j 3"), 1);
    EXPECT_EQ(out,
              "PASS s0.txt\nPASS s1.txt\nPASS s2.txt\nPASS s3.txt\nPASS s4.txt\nPASS s5.txt\n"
              "MISSING t-missing.txt: no expected XML\n"
              "FAIL u-broken.txt: 2:1: conversion failed: no link of the converter passes here\n"
              "6 passed, 2 failed (1 without expected XML)\n");
}

// Counted by hand on the CSV example: bare fields pass every link of the table parser and, in
// Field, only Start → ClearText and the bare field; the five links of quoted fields are never
// passed.
TEST_F(GorvaRunSamples, CoverageListsTheLinksNoSamplePassed) {
    // With only bare fields, Field passes 2 of its 7 links. Each of the other five gets a warning
    // naming its node number, node name and pattern. The exit status stays 0 because links that
    // were never passed are only warnings.
    Sample("bare", "a,b\n1,2\n");
    EXPECT_EQ(Samples("--coverage"), 0) << err;
    const std::string csv = Example("csv.gvr");
    EXPECT_EQ(out, "PASS bare.txt\n" + csv + ": parser \"CSV\": 17/17 links passed\n" + csv +
                       ": parser \"Field\": 2/7 links passed\n" + csv +
                       ": warning: parser \"Field\", node #2 (ClearText), link 1 (/\"/): never "
                       "passed by the samples\n" +
                       csv +
                       ": warning: parser \"Field\", node #3 (node 3), link 1 (/[^\"]+/): never "
                       "passed by the samples\n" +
                       csv +
                       ": warning: parser \"Field\", node #3 (node 3), link 2 (/\"(?=\")/): never "
                       "passed by the samples\n" +
                       csv +
                       ": warning: parser \"Field\", node #3 (node 3), link 3 (/\"/): never "
                       "passed by the samples\n" +
                       csv +
                       ": warning: parser \"Field\", node #4 (node 4), link 1 (/\"/): never "
                       "passed by the samples\n" +
                       "1 passed, 0 failed\n");
    // A quoted field passes them all.
    Sample("quoted", "a\n\"x\"\"y\"\n");
    // The second run covers both samples. The doubled quote in "x""y" reaches the remaining five
    // Field links, so no warning is left.
    EXPECT_EQ(Samples("--coverage"), 0) << err;
    EXPECT_NE(out.find("\"Field\": 7/7 links passed\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("never passed"), std::string::npos) << out;
}

// Every misuse exits with 2 and prints one message on err. Only the command-line mistakes end with
// the --help hint; an empty or unreadable folder does not. The first case uses the empty
// csv.samples made by SetUp.
TEST_F(GorvaRunSamples, UsageMistakesAndEmptyFoldersExit2) {
    const std::string csv = " '" + Example("csv.gvr") + "'";
    const std::string kTryHelp = "Try 'gorva-run --help' for more information.\n";
    const struct {
        std::string args, message;
    } cases[] = {
        {"--samples csv.samples" + csv, "csv.samples: no sample texts (*.txt) in the folder\n"},
        {"--samples none" + csv,
         "none: cannot read the sample folder: No such file or directory\n"},
        // A usage error ends with a pointer to --help.
        {"--junit r.xml" + csv + " x.txt",
         "gorva-run: --junit and --coverage go with --samples\n" + kTryHelp},
        {"--coverage" + csv, "gorva-run: --junit and --coverage go with --samples\n" + kTryHelp},
        {"--samples csv.samples" + csv + " x.txt",
         "gorva-run: --samples takes the converter and no inputs\n" + kTryHelp},
        {"--samples csv.samples -o out.xml" + csv,
         "gorva-run: --samples goes with none of -o, --keep-folders, --export, --explain, "
         "--trace, --report\n" +
             kTryHelp},
        {"--lint --samples csv.samples" + csv,
         "gorva-run: --lint goes with none of -o, --keep-folders, --export, --explain, --trace, "
         "--report, --samples\n" +
             kTryHelp},
    };
    // err is compared whole, so an extra line or a missing hint fails the case.
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.args), 2) << c.args;
        EXPECT_EQ(err, c.message) << c.args;
    }
}

}  // namespace

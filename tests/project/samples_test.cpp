// Sample folders and the comparison of a run's XML with the expected XML.
#include "project/samples.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "runtime/xml_parser_process.h"
#include "tests/support/files.h"

namespace {

using document::CompareXml;
using gorva_test::TempFolder;
using gorva_test::WriteFile;

TEST(Samples, FolderSitsBesideTheProjectUnderItsName) {
    EXPECT_EQ(document::SampleFolderOf("/p/csv.gvr"), "/p/csv.samples");
    EXPECT_EQ(document::SampleFolderOf("dir.v2/conv"), "dir.v2/conv.samples");
}

TEST(Samples, FindsTextsSortedWithTheirExpectedXml) {
    TempFolder f;
    WriteFile(f.Path("b.txt"), "b");
    WriteFile(f.Path("b.xml"), "<r/>");
    WriteFile(f.Path("a.txt"), "a");
    WriteFile(f.Path("c.xml"), "<r/>");  // an expectation without its text is no sample
    WriteFile(f.Path("notes.md"), "");
    ASSERT_EQ(mkdir(f.Path("d.txt").c_str(), 0755), 0);  // a folder is no sample either
    std::vector<document::Sample> samples;
    std::string error;
    ASSERT_TRUE(document::FindSamples(f.Dir(), samples, error)) << error;
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].name, "a.txt");
    EXPECT_FALSE(samples[0].hasExpected);
    EXPECT_EQ(samples[1].name, "b.txt");
    EXPECT_TRUE(samples[1].hasExpected);
    EXPECT_EQ(samples[1].xmlPath, f.Path("b.xml"));

    EXPECT_FALSE(document::FindSamples(f.Path("none"), samples, error));
    EXPECT_FALSE(error.empty());
}

TEST(Samples, FirstDifferenceIsNamedByItsElementPath) {
    korvel::XmlPlatform platform;
    const std::string table =
        "<table><record><value>a</value></record><record/>"
        "<record><value>p</value><value>x</value></record></table>";
    struct Case {
        std::string expected, actual, message;
    } cases[] = {
        {table, table, ""},
        {table,
         "<table><record><value>a</value></record><record/>"
         "<record><value>p</value><value>y</value></record></table>",
         "/table/record[3]/value[2]: 'x' ≠ 'y'"},
        // An element holding text alone, and one holding nothing.
        {"<r><v>1</v></r>", "<r><v/></r>", "/r/v: '1' ≠ ''"},
        {"<r a='1' b='2'/>", "<r a='1' b='3'/>", "/r/@b: '2' ≠ '3'"},
        {"<r a='1'/>", "<r/>", "/r/@a: '1' ≠ nothing"},
        {"<r><a/></r>", "<r><a/><a/></r>", "/r/a[2]: nothing ≠ '<a>'"},
        {"<r><a/><b/></r>", "<r><a/><c/></r>", "/r/b: '<b>' ≠ '<c>'"},
        {"<r>x<a/>y</r>", "<r>x<a/>z</r>", "/r/text()[2]: 'y' ≠ 'z'"},
        {"<r/>", "<s/>", "/r: '<r>' ≠ '<s>'"},
        {"<r>line\none</r>", "<r>line\ntwo</r>", "/r: 'line\\none' ≠ 'line\\ntwo'"},
        // Long values are cut, never inside a character outside the BMP.
        {"<r>" + std::string(59, 'x') + "\xF0\x9F\x98\x80</r>", "<r/>",
         "/r: '" + std::string(59, 'x') + "…' ≠ ''"},
        {"<r>\xF0\x9F\x98\x80</r>", "<r>\xE3\x81\x82</r>", "/r: '\xF0\x9F\x98\x80' ≠ 'あ'"},
        // The same tree in other bytes: the first byte that differs.
        {"<?xml version=\"1.0\"?>\n<r>&#65;</r>", "<?xml version=\"1.0\"?>\n<r>A</r>",
         "byte 25 (line 2, column 4): '&#65;</r>' ≠ 'A</r>'"},
        {"<r>", "<r/>", "the expected XML is not well-formed: line 1, column 4: "},
    };
    for (const Case& c : cases) {
        const document::XmlDifference d = CompareXml(c.expected, c.actual);
        EXPECT_EQ(d.same, c.message.empty()) << c.expected;
        EXPECT_EQ(d.message.substr(0, c.message.size()), c.message) << c.expected;
        if (!c.message.empty() && c.message[0] == '/') {
            EXPECT_EQ(d.message, c.message) << c.expected;
        }
    }
}

TEST(Samples, FullDifferenceShowsChangedLinesWithTheirContext) {
    korvel::XmlPlatform platform;
    std::string expected = "<t>", actual = "<t>";
    for (int i = 1; i <= 12; ++i) {
        const std::string v = std::to_string(i);
        expected += "<v>" + v + "</v>";
        actual += i == 3 ? "<v>three</v>" : i == 11 ? "" : "<v>" + v + "</v>";
    }
    expected += "</t>";
    actual += "<w/></t>";
    // Line 1 is the XML declaration, line 2 the document element, <v>N</v> line N + 2.
    EXPECT_EQ(document::XmlDiffLines(expected, actual),
              "@@ line 2\n"
              " <t>\n   <v>1</v>\n   <v>2</v>\n-  <v>3</v>\n+  <v>three</v>\n"
              "   <v>4</v>\n   <v>5</v>\n   <v>6</v>\n"
              "@@ line 10\n"
              "   <v>8</v>\n   <v>9</v>\n   <v>10</v>\n-  <v>11</v>\n   <v>12</v>\n+  <w/>\n"
              " </t>\n");
    EXPECT_EQ(document::XmlDiffLines(expected, expected), "");
    // What does not parse is compared as it is.
    EXPECT_EQ(document::XmlDiffLines("<t>", "<t/>"),
              "@@ line 1\n-<t>\n+<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" "
              "?>\n+<t/>\n");
}

// Expected files may name a DTD; the comparison reads the bytes alone.
TEST(Samples, ComparisonFetchesNoDtd) {
    korvel::XmlPlatform platform;
    const std::string doc = "<!DOCTYPE r SYSTEM \"/nonexistent/r.dtd\"><r><v>1</v></r>";
    const std::string other = "<!DOCTYPE r SYSTEM \"/nonexistent/r.dtd\"><r><v>2</v></r>";
    EXPECT_EQ(CompareXml(doc, other).message, "/r/v: '1' ≠ '2'");
}

// Expected files are data. Entities they declare expand only a little (a nested "billion
// laughs" is refused at once, both when compared and when shown as a diff); an external entity
// or DTD is never read, so no file the sample names reaches the comparison.
TEST(Samples, ExpectedXmlExpandsNoEntityBombAndReadsNoOutsideEntity) {
    korvel::XmlPlatform platform;
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i)
        bomb += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
            std::string refs;
            for (int k = 0; k < 10; ++k) refs += "&l" + std::to_string(i - 1) + ";";
            return refs;
        }() + "\">\n";
    bomb += "]>\n<r>&l9;</r>\n";
    const document::XmlDifference d = CompareXml(bomb, "<r/>");
    EXPECT_FALSE(d.same);
    EXPECT_EQ(d.message.rfind("the expected XML is not well-formed: ", 0), 0u) << d.message;
    EXPECT_LT(document::XmlDiffLines(bomb, "<r/>").size(), 4 * bomb.size());
    // A few expansions stay allowed: a hand-written file may use one. The trees agree, so
    // only the bytes (the DOCTYPE) are named.
    EXPECT_EQ(CompareXml("<!DOCTYPE r [<!ENTITY e \"1\">]><r><v>&e;</v></r>", "<r><v>1</v></r>")
                  .message.rfind("byte 1 ", 0),
              0u);

    gorva_test::TempFolder dir;
    gorva_test::WriteFile(dir.Path("secret.txt"), "top secret");
    const std::string external =
        "<!DOCTYPE r [<!ENTITY s SYSTEM \"" + dir.Path("secret.txt") + "\">]><r><v>&s;</v></r>";
    const document::XmlDifference e = CompareXml(external, "<r><v>x</v></r>");
    EXPECT_FALSE(e.same);
    EXPECT_EQ(e.message.find("top secret"), std::string::npos) << e.message;
    EXPECT_EQ(document::XmlDiffLines(external, "<r><v>x</v></r>").find("top secret"),
              std::string::npos);
}

}  // namespace

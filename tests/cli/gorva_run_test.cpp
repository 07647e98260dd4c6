// gorva-run, run as a program: the XML it writes, its messages and exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "gorva_version.h"
#include "runtime/parser_file.h"
#include "runtime/xml_writer.h"
#include "tests/support/engine_builder.h"
#include "tests/support/gorva_run_fixture.h"

using namespace gorva_test;
using korvel::DocumentSettings;

namespace {

// Answers whether stat() can see the path; the tests use it to prove that a failed run never
// created its output file.
bool Exists(const std::string& path) {
    struct stat sb;
    return stat(path.c_str(), &sb) == 0;
}

Engine Csv() { return CsvLikeConverter(); }

// Root element "table", every other setting empty; with the empty encoding the declaration reads
// UTF-8, as EarlySuccessNeedsPartial expects.
const DocumentSettings kCsvSettings{u"table", u"", u"", u"", u""};

class GorvaRun : public GorvaRunFixture {
protected:
    // Writes the engine and settings as a converter file in the fixture's folder and returns its
    // path, so a test can pass the name to gorva-run or read the file's bytes back. EXPECT rather
    // than ASSERT lets the test go on after a failed save.
    std::string SaveConverter(Engine& g, const DocumentSettings& st, const std::string& name) {
        const std::string path = Path(name);
        const korvel::string wpath = korvel::FromUtf8(path);
        EXPECT_TRUE(korvel::SaveParserFile(wpath.c_str(), st, *g));
        return path;
    }

    // The XML the library path gives for this engine on this text.
    static std::string Expected(Engine& g, const DocumentSettings& st, const korvel::string& text,
                                bool pretty = false) {
        // Runs the engine from position 0 over the whole text, builds the document and serializes
        // it into a string; this is the reference that gorva-run's output must match byte for
        // byte.
        int pos = 0;
        EXPECT_EQ(g->Run(&text, &pos), RunResult::kSuccess);
        korvel::GeneratedDocument doc = korvel::BuildDocument(*g, st);
        EXPECT_TRUE(doc);
        korvel::StringFormatTarget t;
        EXPECT_TRUE(korvel::SerializeDocument(doc.get(), st.encoding, pretty, t));
        return t.data;
    }
};

}  // namespace

TEST_F(GorvaRun, WritesTheSameXmlAsTheLibrary) {
    Engine g = Csv();
    const std::string conv = SaveConverter(g, kCsvSettings, "csv.gvp");
    const std::string text = "a,b<&>\r\n,c\r\nd";
    WriteFile(Path("in.txt"), text);
    const std::string want = Expected(g, kCsvSettings, korvel::FromUtf8(text));
    // Checks the reference itself, so the comparisons below cannot pass on an empty or unescaped
    // document: the markup characters in the second field must come out as entity references.
    ASSERT_NE(want.find("<row><f>a</f><f>b&lt;&amp;&gt;</f></row>"), std::string::npos) << want;

    EXPECT_EQ(Run("csv.gvp in.txt"), 0) << err;
    EXPECT_EQ(out, want);
    EXPECT_EQ(err, "");
    EXPECT_EQ(Run("-o out.xml csv.gvp in.txt"), 0) << err;
    EXPECT_EQ(Slurp(Path("out.xml")), want);
    EXPECT_EQ(Run("csv.gvp -", Path("in.txt")), 0) << err;  // standard input
    EXPECT_EQ(out, want);
    // With no input argument, gorva-run also reads standard input.
    EXPECT_EQ(Run("csv.gvp", Path("in.txt")), 0) << err;
    EXPECT_EQ(out, want);
    EXPECT_EQ(Run("--pretty csv.gvp in.txt"), 0) << err;
    EXPECT_EQ(out, Expected(g, kCsvSettings, korvel::FromUtf8(text), true));
}

TEST_F(GorvaRun, InputEncodingsGiveTheSameDocument) {
    Engine g = Csv();
    // UTF-16 output with a document type; however the input is encoded, each run must give the
    // same bytes as the UTF-8 run.
    SaveConverter(g, {u"t", u"UTF-16", u"t", u"", u"t.dtd"}, "csv.gvp");
    WriteFile(Path("u8.txt"), "\xEF\xBB\xBF漢,字\nx");
    WriteFile(Path("sj.txt"), "\x8a\xbf,\x8e\x9a\nx");
    // The length is passed explicitly because the UTF-16 bytes hold NULs, which would end a C
    // string early.
    WriteFile(Path("u16be.txt"), std::string("\xFE\xFF\x6f\x22\x00,\x5b\x57\x00\n\x00x", 12));
    WriteFile(Path("u16le.txt"), std::string("\x22\x6f,\x00\x57\x5b\n\x00x\x00", 10));
    ASSERT_EQ(Run("csv.gvp u8.txt"), 0) << err;
    const std::string want = out;
    EXPECT_EQ(want, Expected(g, {u"t", u"UTF-16", u"t", u"", u"t.dtd"}, u"漢,字\nx"));
    EXPECT_EQ(Run("-e shift_jis csv.gvp sj.txt"), 0) << err;
    EXPECT_EQ(out, want);
    EXPECT_EQ(Run("--encoding utf-16 csv.gvp u16be.txt"), 0) << err;
    EXPECT_EQ(out, want);
    EXPECT_EQ(Run("-e UTF-16 csv.gvp u16le.txt"), 0) << err;
    EXPECT_EQ(out, want);
}

TEST_F(GorvaRun, FailedRunReportsRowAndColumnAndWritesNothing) {
    Engine g = Csv();
    SaveConverter(g, kCsvSettings, "csv.gvp");
    // The third row fails at the quote: e, f, g and h are columns 1 to 4, so the report says 3:5.
    WriteFile(Path("in.txt"), "a,b\r\nc,d\r\nefgh\"x");
    // A file that already exists shows that a failed run leaves the output it would have written
    // untouched.
    WriteFile(Path("out.xml"), "previous");
    EXPECT_EQ(Run("-o out.xml csv.gvp in.txt"), 1);
    EXPECT_EQ(err, "in.txt:3:5: conversion failed: no link of the converter passes here\n");
    EXPECT_EQ(Slurp(Path("out.xml")), "previous");  // untouched
    // Standard input is named "-" in the position of a message.
    EXPECT_EQ(Run("csv.gvp -", Path("in.txt")), 1);
    EXPECT_EQ(err, "-:3:5: conversion failed: no link of the converter passes here\n");
    EXPECT_EQ(out, "");
}

TEST_F(GorvaRun, EarlySuccessNeedsPartial) {
    // Converts only the first row.
    Engine g = Build({{0, 1, {{{}, {Match(u"[^\\n]*", 1)}}, {{}, {}}}}});
    SaveConverter(g, kCsvSettings, "first.gvp");
    WriteFile(Path("in.txt"), "abc\ndef");
    EXPECT_EQ(Run("first.gvp in.txt"), 1);
    EXPECT_EQ(err,
              "in.txt:1:4: the converter succeeded before the end of the text (--partial "
              "accepts this)\n");
    EXPECT_EQ(out, "");
    EXPECT_EQ(Run("--partial first.gvp in.txt"), 0) << err;
    // Nothing was emitted, so the document is just the empty root element.
    EXPECT_EQ(out, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><table/>");
}

TEST_F(GorvaRun, OverflowsAndRefusedXmlFailTheInput) {
    Engine nest = Build({{0, 1, {{{}, {Match(u"a", 0), Call(0, 1)}}, {{}, {}}}}});
    SaveConverter(nest, kCsvSettings, "nest.gvp");
    // Node 1 matches "x*" and returns to itself. in.txt begins with "\n", so the empty match
    // repeats at 1:1 without advancing until the node limit stops it.
    Engine loop = Build({{0, 2, {{{}, {To(1)}}, {{}, {Match(u"x*", 1)}}, {{}, {}}}}});
    SaveConverter(loop, kCsvSettings, "loop.gvp");
    // Each node pops a tag without any push; --partial is given so that the run can end in success
    // and XML generation is what refuses the input.
    Engine pop = Build({{0, 2, {{PopTag(), {To(1)}}, {PopTag(), {To(2)}}, {{}, {}}}}});
    SaveConverter(pop, kCsvSettings, "pop.gvp");
    WriteFile(Path("in.txt"), "\naa");
    WriteFile(Path("nest.txt"), "aa\n");
    EXPECT_EQ(Run("nest.gvp nest.txt"), 1);
    // Both a's are consumed first, so the overflow is reported at 1:3.
    EXPECT_EQ(err, "nest.txt:1:3: nesting overflow: more than 256 nested parser invocations\n");
    EXPECT_EQ(Run("loop.gvp in.txt"), 1);
    EXPECT_EQ(err,
              "in.txt:1:1: node overflow: one parser invocation passed more nodes than the limit "
              "without advancing in the text (node limit 100000; --node-limit N raises it, "
              "--node-limit 0 removes it)\n");
    // A flat loop over 60000 rows makes 120000 steps, two between advances: the default limit
    // lets it run, and --node-limit counts the steps since the last advance too.
    std::string rows;
    for (int i = 0; i < 60000; ++i) rows += "a\n";
    WriteFile(Path("rows.txt"), rows);
    Engine flat =
        Build({{0, 2, {{{}, {Match(u"\\z", 2), Match(u"a\\n", 1)}}, {{}, {To(0)}}, {{}, {}}}}});
    SaveConverter(flat, kCsvSettings, "flat.gvp");
    EXPECT_EQ(Run("flat.gvp rows.txt"), 0) << err;
    EXPECT_EQ(Run("--node-limit 0 flat.gvp rows.txt"), 0) << err;
    EXPECT_EQ(Run("--node-limit 2 flat.gvp rows.txt"), 0) << err;
    // With a limit of 1, the second step after the first row's advance is already too many, so the
    // report comes at 2:1.
    EXPECT_EQ(Run("--node-limit 1 flat.gvp rows.txt"), 1);
    EXPECT_EQ(err.rfind("rows.txt:2:1: node overflow: ", 0), 0u) << err;
    EXPECT_NE(err.find("(node limit 1;"), std::string::npos) << err;
    EXPECT_EQ(Run("--partial -o x.xml pop.gvp in.txt"), 1);
    EXPECT_EQ(err,
              "in.txt:1:1: XML generation failed: an element, attribute or text lies outside the "
              "document element (a PopTag too many, or a second top-level element) at /table\n");
    // A refused document is not written at all, not even as an empty file.
    EXPECT_FALSE(Exists(Path("x.xml")));
    EXPECT_EQ(Run("--partial pop.gvp in.txt"), 1);
    EXPECT_EQ(out, "");
}

TEST_F(GorvaRun, DamagedConvertersAreRefusedWithTheReason) {
    Engine g = Csv();
    // The bytes of a converter file that loads, copied and damaged in one place for each case
    // below.
    const std::string good = Slurp(SaveConverter(g, kCsvSettings, "good.gvp"));
    auto variant = [&](const std::string& name, std::string bytes) {
        WriteFile(Path(name), bytes);
    };
    std::string magic = good;
    magic[0] = 'g';
    variant("magic.gvp", magic);
    std::string version = good;
    version[11] = 2;
    variant("version.gvp", version);
    // Dropping the last three bytes must be reported as truncated, not read past the end.
    variant("short.gvp", good.substr(0, good.size() - 3));
    std::string index = good;
    // Engine block at 11 + 4 + (4 + 2*5) + 4*4 = 45: version, start parser, count, then the
    // first parser's start node.
    index[45 + 12] = 9;
    variant("index.gvp", index);
    std::string cls = good;
    cls[45 + 24] ^= 0x55;  // first node's command class
    variant("class.gvp", cls);
    WriteFile(Path("in.txt"), "a");
    struct Case {
        const char* file;
        const char* reason;
    };
    for (const Case c :
         {Case{"magic.gvp", "wrong magic"}, Case{"version.gvp", "wrong file version"},
          Case{"short.gvp", "truncated"}, Case{"index.gvp", "index out of range"},
          Case{"class.gvp", "unknown command or condition class"},
          Case{"missing.gvp", "No such file"}}) {
        // Exit code 2 is for a converter that cannot be loaded, as against 1 for an input that
        // fails to convert.
        EXPECT_EQ(Run(std::string(c.file) + " in.txt"), 2) << c.file;
        EXPECT_EQ(err.rfind(std::string(c.file) + ": cannot load the converter: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_EQ(out, "");
    }
}

TEST_F(GorvaRun, UsageErrorsAndUnreadableFiles) {
    Engine g = Csv();
    SaveConverter(g, kCsvSettings, "csv.gvp");
    WriteFile(Path("in.txt"), "a");
    // Exit code 2 also covers usage errors, and each one writes its message to standard error.
    EXPECT_EQ(Run(""), 2);
    EXPECT_NE(err.find("usage: gorva-run"), std::string::npos);
    EXPECT_EQ(Run("--bogus csv.gvp"), 2);
    EXPECT_EQ(Run("-e latin1 csv.gvp in.txt"), 2);
    EXPECT_NE(err.find("unknown encoding"), std::string::npos);
    EXPECT_EQ(Run("-j 0 csv.gvp in.txt"), 2);
    EXPECT_EQ(Run("csv.gvp in.txt in.txt"), 2);  // several inputs need -o DIR
    // Standard input can be named only once.
    EXPECT_EQ(Run("csv.gvp - -"), 2);
    EXPECT_EQ(Run("csv.gvp nothere.txt"), 2);
    EXPECT_EQ(err.rfind("nothere.txt: cannot read: ", 0), 0u) << err;
    EXPECT_EQ(Run("-o nodir/out.xml csv.gvp in.txt"), 2);
    EXPECT_EQ(err.rfind("nodir/out.xml: cannot write: ", 0), 0u) << err;
    EXPECT_EQ(Run("project.gvr in.txt"), 2);
    EXPECT_NE(err.find(".gvr"), std::string::npos);
    EXPECT_EQ(Run("--help"), 0);
    EXPECT_EQ(out.rfind("usage: gorva-run [options] CONVERTER [INPUT...]", 0), 0u);
    EXPECT_EQ(Run("--version"), 0);
    EXPECT_EQ(out, "gorva-run " GORVA_VERSION "\n");  // the build's version
}

TEST_F(GorvaRun, SeveralInputsInParallelGoToADirectory) {
    Engine g = Csv();
    SaveConverter(g, kCsvSettings, "csv.gvp");
    // Several inputs need -o naming a directory; -j 3 converts them three at a time.
    std::string args = "-j 3 -o outdir csv.gvp";
    for (int i = 0; i < 6; ++i) {
        const std::string name = "in" + std::to_string(i) + ".txt";
        // in4.txt gets "bad" followed by a quote, which fails at 1:4; every other input is a valid
        // row.
        WriteFile(Path(name), i == 4 ? std::string("bad\"") : "r" + std::to_string(i) + ",x");
        args += " " + name;
    }
    // One failed input makes the exit code 1, and only that input's message is printed.
    EXPECT_EQ(Run(args), 1);
    EXPECT_EQ(err, "in4.txt:1:4: conversion failed: no link of the converter passes here\n");
    for (int i = 0; i < 6; ++i) {
        // Each output is named after its input's stem, with ".xml" in place of ".txt".
        const std::string xml = Path("outdir/in" + std::to_string(i) + ".xml");
        if (i == 4) {
            // The failed input leaves no file in the directory, while the other five are still
            // written.
            EXPECT_FALSE(Exists(xml));
            continue;
        }
        EXPECT_EQ(Slurp(xml),
                  Expected(g, kCsvSettings, korvel::FromUtf8("r" + std::to_string(i) + ",x")));
    }
}

TEST_F(GorvaRun, LongInputSpilledDuringTheRunGivesTheSameXml) {
    // Enough rows for the records to leave the engine for the spill file several times.
    Engine g = Csv();
    SaveConverter(g, kCsvSettings, "csv.gvp");
    std::string text;
    // 20000 rows, then a last row with no line end, which the converter must still accept.
    for (int i = 0; i < 20000; ++i) text += std::to_string(i) + ",x" + std::to_string(i % 7) + "\n";
    text += "end";
    WriteFile(Path("big.txt"), text);
    EXPECT_EQ(Run("-o big.xml csv.gvp big.txt"), 0) << err;
    // The spilled run must give exactly the bytes that the library path builds in memory.
    EXPECT_EQ(Slurp(Path("big.xml")), Expected(g, kCsvSettings, korvel::FromUtf8(text)));
}

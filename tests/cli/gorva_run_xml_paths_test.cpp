// gorva-run's two ways of writing XML, held against each other: the one-pass writer that
// streams into the output, and the record spill read back after the run, or with --pretty the
// DOM and the XML library's serializer (forced with GORVA_RUN_RECORD_SPILL). Every example and a
// table of converters, settings and options must give the same exit code, messages and bytes on
// both.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>

#include "runtime/parser_file.h"
#include "runtime/xml_writer.h"
#include "tests/support/engine_builder.h"
#include "tests/support/gorva_run_fixture.h"
#include "tests/support/random_graphs.h"

using namespace gorva_test;

namespace {

const std::string kExamples = GORVA_EXAMPLES_DIR;

// Each line becomes <l n="…">line</l>; a '#' ends the run early (so --partial matters).
// With `late`, the attribute is set after the text: such converters keep the spill.
Engine Lines(const string& tag, bool late) {
    const ParserDef main{0,
                         1,
                         {{{}, {Match(u"\\z", 1), Match(u"#", 1), Call(1, 2)}},
                          {{}, {}},
                          {{}, {Match(u"\\n", 0), Match(u"\\z", 1), Match(u"#", 1)}}}};
    const ParserDef line{0,
                         1,
                         {{ClearText(), {Match(u"[^\\n#]*", 2, 1)}},
                          {{}, {}},
                          {PushTag(tag), {To(3)}},
                          {late ? SetText() : SetAttr(u"n", u"v&\"<>\t"), {To(4)}},
                          {late ? SetAttr(u"n", u"v&\"<>\t") : SetText(), {To(5)}},
                          {PopTag(), {To(1)}}}};
    return Build({main, line});
}

class GorvaRunXmlPaths : public GorvaRunFixture {
protected:
    struct Result {
        int code;
        std::string out, err, file;
        bool operator==(const Result&) const = default;
    };
    // Runs `args` on both paths; expects the same result, and answers it.
    Result Same(const std::string& args) {
        ::unsetenv("GORVA_RUN_RECORD_SPILL");
        ::unlink(Path("out.xml").c_str());
        Result streamed{Run(args), out, err, {}};
        streamed.file = ::access(Path("out.xml").c_str(), F_OK) == 0 ? Slurp(Path("out.xml")) : "-";
        ::setenv("GORVA_RUN_RECORD_SPILL", "1", 1);
        ::unlink(Path("out.xml").c_str());
        Result spilled{Run(args), out, err, {}};
        spilled.file = ::access(Path("out.xml").c_str(), F_OK) == 0 ? Slurp(Path("out.xml")) : "-";
        ::unsetenv("GORVA_RUN_RECORD_SPILL");
        EXPECT_EQ(streamed.code, spilled.code) << args;
        EXPECT_EQ(streamed.out, spilled.out) << args;
        EXPECT_EQ(streamed.err, spilled.err) << args;
        EXPECT_EQ(streamed.file, spilled.file) << args;
        return streamed;
    }
};

}  // namespace

TEST_F(GorvaRunXmlPaths, EveryExampleGivesTheSameBytesOnBothPaths) {
    for (const char* name : {"csv", "ini", "sexpr"}) {
        const std::string gvr = "'" + kExamples + "/" + name + ".gvr' ";
        const std::string txt = "'" + kExamples + "/" + name + ".txt'";
        const std::string xml = Slurp(kExamples + "/" + name + ".xml");
        EXPECT_EQ(Same("-o out.xml " + gvr + txt).file, xml) << name;
        EXPECT_EQ(Same(gvr + txt).out, xml) << name;
        // The text cut short fails; the same cut with --partial where the converter allows it.
        const std::string text = Slurp(kExamples + "/" + name + ".txt");
        WriteFile(Path("cut.txt"), text.substr(0, text.size() / 2));
        Same("-o out.xml " + gvr + "cut.txt");
        Same("--partial -o out.xml " + gvr + "cut.txt");
    }
}

TEST_F(GorvaRunXmlPaths, ConvertersSettingsAndOptionsGiveTheSameResultOnBothPaths) {
    using korvel::DocumentSettings;
    const DocumentSettings settings[] = {
        {u"doc", u"", u"", u"", u""},
        {u"doc", u"utf-8", u"doc", u"", u"doc.dtd"},
        {u"doc", u"UTF-8", u"doc", u"-//Gorva//Lines//EN", u"lines.dtd"},
        {u"doc", u"UTF-16", u"", u"", u""},
        {u"doc", u"utf-16be", u"doc", u"", u"doc.dtd"},
        {u"doc", u"Shift_JIS", u"", u"", u""},
        {u"doc", u"SHIFT_JIS", u"doc", u"-//Gorva//Lines//EN", u"lines.dtd"},
        {u"doc", u"NO-SUCH-ENCODING", u"", u"", u""},
    };
    struct Converter {
        const char* file;
        Engine engine;
    };
    const Converter converters[] = {
        {"early.gvp", Lines(u"l", false)},
        {"late.gvp", Lines(u"l", true)},
        {"badname.gvp", Lines(u"1l", false)},
    };
    // Escapes, a character outside the BMP, text Shift_JIS lacks (a character reference), and
    // DEL, which its code page moves.
    WriteFile(Path("in.txt"),
              "a<b>&c \"q\"\r\n\tzo\xc3\xab \xf0\x9f\x98\x80\n\xe5\x90\x8d\xe3\x80\x9c\x7f\n");
    WriteFile(Path("early.txt"), "one\ntwo#three\n");
    WriteFile(Path("bad.txt"), "fine\nctl \x01 here\n");  // a character XML cannot carry
    int written = 0, refused = 0;
    for (const DocumentSettings& st : settings) {
        ASSERT_TRUE(korvel::RecordStreamWriter::Writes(st));
        for (const Converter& c : converters) {
            ASSERT_TRUE(
                korvel::SaveParserFile(korvel::FromUtf8(Path(c.file)).c_str(), st, *c.engine));
            for (const char* args :
                 {"-o out.xml", "", "--partial -o out.xml", "--pretty", "--pretty -o out.xml"})
                for (const char* input : {"in.txt", "bad.txt", "early.txt"}) {
                    const Result r = Same(std::string(args) + " " + c.file + " " + input);
                    ++(r.code == 0 ? written : refused);
                }
            // An output that cannot be opened is reported as such, refused document or not.
            Same(std::string("-o missing/out.xml ") + c.file + " in.txt");
        }
    }
    EXPECT_GT(written, 20);
    EXPECT_GT(refused, 20);
}

TEST_F(GorvaRunXmlPaths, RandomConvertersGiveTheSameResultOnBothPathsInEveryEncoding) {
    // Converters from the engine's random graph generator, on texts with characters each
    // encoding treats apart, written with each encoding in turn; most fail or are refused,
    // enough are written.
    using namespace gorva_test::random_graph;
    std::mt19937 rng(81215);
    // The patterns match a, b and line ends: those come most.
    const char* const alphabet[] = {"a",
                                    "b",
                                    "\n",
                                    "a",
                                    "b",
                                    "\n",
                                    "\xC3\xA9",
                                    "\xE3\x81\x82",
                                    "\xE3\x80\x9C",
                                    "\r",
                                    "&",
                                    "<",
                                    "\x7F",
                                    "\xF0\x9F\x98\x80"};
    const char16_t* const encodings[] = {u"UTF-8", u"UTF-16", u"UTF-16BE", u"SHIFT_JIS"};
    int outcomes[3] = {0, 0, 0};
    for (int round = 0; round < 80; ++round) {
        const Engine g = ToEngine(RandomGraph(rng));
        const korvel::DocumentSettings st{u"doc", encodings[round % std::size(encodings)], u"", u"",
                                          u""};
        ASSERT_TRUE(korvel::SaveParserFile(korvel::FromUtf8(Path("r.gvp")).c_str(), st, *g));
        std::string text;
        for (unsigned i = 0, n = rng() % 14; i < n; ++i)
            text += alphabet[rng() % std::size(alphabet)];
        WriteFile(Path("r.txt"), text);
        const Result r = Same(std::string(round % 4 ? "--partial " : "") +
                              (round % 3 ? "" : "--pretty ") + "-o out.xml r.gvp r.txt");
        ++outcomes[std::min(r.code, 2)];
    }
    EXPECT_GT(outcomes[0], 10);
    EXPECT_GT(outcomes[1], 10);
}

// Workers of -j each run an engine and a writer of their own, and those of the DOM route
// (--pretty for a converter that sets attributes late) start and stop the XML library beside
// the others: in parallel every route gives the bytes of one input at a time, and so do the
// samples. (The ThreadSanitizer run, ./scripts/test.sh --tsan, holds these paths race-free.)
TEST_F(GorvaRunXmlPaths, InParallelEveryRouteGivesTheBytesOfOneInputAtATime) {
    const korvel::DocumentSettings st{u"doc", u"", u"", u"", u""};
    ASSERT_TRUE(korvel::SaveParserFile(korvel::FromUtf8(Path("early.gvp")).c_str(), st,
                                       *Lines(u"l", false)));
    ASSERT_TRUE(
        korvel::SaveParserFile(korvel::FromUtf8(Path("late.gvp")).c_str(), st, *Lines(u"l", true)));
    std::string inputs;
    ASSERT_EQ(::mkdir(Path("s").c_str(), 0755), 0);
    for (int i = 0; i < 8; ++i) {
        std::string text;
        for (int k = 0; k <= i * 40; ++k) text += "line " + std::to_string(k) + " <&>\n";
        const std::string name = "in" + std::to_string(i) + ".txt";
        WriteFile(Path(name), text);
        WriteFile(Path("s/" + name), text);
        inputs += " " + name;
    }
    for (const char* converter : {"early.gvp", "late.gvp"})
        for (const char* pretty : {"", "--pretty "}) {
            SCOPED_TRACE(std::string(converter) + " " + pretty);
            ASSERT_EQ(Run(std::string(pretty) + "-j 1 -o one " + converter + inputs), 0) << err;
            ASSERT_EQ(Run(std::string(pretty) + "-j 4 -o four " + converter + inputs), 0) << err;
            for (int i = 0; i < 8; ++i) {
                const std::string name = "in" + std::to_string(i) + ".xml";
                EXPECT_EQ(Slurp(Path("four/" + name)), Slurp(Path("one/" + name))) << name;
                EXPECT_NE(Slurp(Path("one/" + name)).find("<l n="), std::string::npos);
            }
            // The outputs of one as the expected XML of the samples, run four at a time.
            for (int i = 0; i < 8; ++i) {
                const std::string stem = "in" + std::to_string(i);
                WriteFile(Path("s/" + stem + ".xml"), Slurp(Path("one/" + stem + ".xml")));
            }
            EXPECT_EQ(Run(std::string(pretty) + "--samples s -j 4 " + converter), 0) << out;
            EXPECT_NE(out.find("8 passed, 0 failed"), std::string::npos) << out;
        }
}

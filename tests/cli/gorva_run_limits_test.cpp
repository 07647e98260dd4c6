// gorva-run at the limits: documents nested a million deep, a run that would take hours, bytes
// that cannot be decoded, and memory or disk running out. Resource failures are reported as
// themselves with exit 2, never as a fault of the converter.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "runtime/parser_file.h"
#include "tests/support/engine_builder.h"
#include "tests/support/gorva_run_fixture.h"

using namespace gorva_test;

namespace {

const korvel::DocumentSettings kSettings{u"doc", u"", u"", u"", u""};

class GorvaRunLimits : public GorvaRunFixture {
protected:
    void SaveConverter(Engine g, const std::string& name,
                       const korvel::DocumentSettings& st = kSettings) {
        const korvel::string path = korvel::FromUtf8(Path(name));
        ASSERT_TRUE(korvel::SaveParserFile(path.c_str(), st, *g));
    }
    // Runs a shell command in the test's folder; answers its exit code.
    int Sh(const std::string& cmd) {
        const int status = std::system(("cd '" + folder_.Dir() + "' && " + cmd).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Every "a" opens an <e> that is never closed: the document nests as deep as the text is long.
Engine Nesting() {
    return Build({{0, 2, {{{}, {Match(u"a", 1), To(2)}}, {PushTag(u"e"), {To(0)}}, {{}, {}}}}});
}

}  // namespace

// Counts the elements <e> opened and closed in the document.
std::pair<size_t, size_t> Elements(const std::string& xml) {
    size_t opened = 0, closed = 0;
    for (size_t at = 0; (at = xml.find("<e", at)) != std::string::npos; ++at) ++opened;
    for (size_t at = 0; (at = xml.find("</e>", at)) != std::string::npos; ++at) ++closed;
    return {opened, closed};
}

// Nothing recurses per level: a million nested elements are written without --pretty. Pretty
// printing indents every line by its depth, so its output grows with the square of the depth;
// it takes documents up to its documented depth and refuses deeper ones before writing.
TEST_F(GorvaRunLimits, NestingAMillionDeepIsWrittenPlainAndRefusedPrettyBeyondItsLimit) {
    SaveConverter(Nesting(), "nest.gvp");
    constexpr size_t kDepth = 1000000, kPrettyLimit = 5000;
    WriteFile(Path("deep.txt"), std::string(kDepth, 'a'));
    WriteFile(Path("limit.txt"), std::string(kPrettyLimit, 'a'));
    WriteFile(Path("over.txt"), std::string(kPrettyLimit + 1, 'a'));

    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Run("-o out.xml nest.gvp deep.txt"), 0) << err;
    std::printf("depth %zu, plain: %.2f s\n", kDepth,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::string xml = Slurp(Path("out.xml"));
    EXPECT_EQ(xml.substr(xml.size() - 18), std::string("</e></e></e></doc>"));
    EXPECT_EQ(Elements(xml), std::make_pair(kDepth, kDepth - 1));  // the innermost is <e/>

    start = std::chrono::steady_clock::now();
    ASSERT_EQ(Run("--pretty -o out.xml nest.gvp limit.txt"), 0) << err;
    std::printf("depth %zu, pretty: %.2f s\n", kPrettyLimit,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    xml = Slurp(Path("out.xml"));
    EXPECT_EQ(Elements(xml), std::make_pair(kPrettyLimit, kPrettyLimit - 1));
    EXPECT_NE(xml.find("\n" + std::string(2 * kPrettyLimit, ' ') + "<e/>\n"), std::string::npos);

    for (const char* input : {"over.txt", "deep.txt"}) {
        SCOPED_TRACE(input);
        WriteFile(Path("out.xml"), "previous");
        EXPECT_EQ(Run(std::string("--pretty -o out.xml nest.gvp ") + input), 2);
        EXPECT_EQ(err, std::string(input) +
                           ": --pretty indents documents nested at most 5000 elements deep; this "
                           "one nests " +
                           std::to_string(input[0] == 'o' ? kPrettyLimit + 1 : kDepth) +
                           " (without --pretty any depth is written)\n");
        EXPECT_EQ(Slurp(Path("out.xml")), "previous");
    }
}

// A catastrophic pattern stalls the run (each attempt takes time exponential in the run of
// "a" before it, and the converter tries it at every "a"); --timeout ends it with exit 2 at the
// position the run had reached, writes nothing, and leaves a run that finishes in time alone.
TEST_F(GorvaRunLimits, TimeoutStopsAStalledRunWhereItGot) {
    SaveConverter(
        Build({{0,
                1,
                {{{}, {Match(u"b\\n?", 0), Match(u"(a|a)+c", 0), Match(u"a", 0), Match(u"\\z", 1)}},
                 {{}, {}}}}}),
        "stall.gvp");
    WriteFile(Path("in.txt"), "bb\nbb" + std::string(1000, 'a') + "zc");
    WriteFile(Path("fine.txt"), "bbbb");
    WriteFile(Path("out.xml"), "previous");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run("--timeout 0.5 -o out.xml stall.gvp in.txt"), 2);
    std::printf("stopped after %.2f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Somewhere among the "a": the run got past the "b" and stalls a little further each time.
    const std::string tail =
        ": stopped by --timeout after 0.5 seconds (the run had reached this position)\n";
    ASSERT_TRUE(err.starts_with("in.txt:2:") && err.ends_with(tail)) << err;
    const int column = std::stoi(err.substr(9, err.size() - 9 - tail.size()));
    EXPECT_GE(column, 3);
    EXPECT_LE(column, 1003);
    EXPECT_EQ(Slurp(Path("out.xml")), "previous");
    EXPECT_EQ(Run("--timeout 60 stall.gvp fine.txt"), 0) << err;
    EXPECT_EQ(out, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><doc/>");
    for (const char* bad : {"0", "-1", "x", "1s", ""}) {
        EXPECT_EQ(Run(std::string("--timeout '") + bad + "' stall.gvp fine.txt"), 2) << bad;
        EXPECT_NE(err.find("--timeout needs a number of seconds above 0"), std::string::npos);
    }
}

// With --samples the timeout stops the sample in progress and every later one: they fail, and
// the exit status says that the samples were not all run.
TEST_F(GorvaRunLimits, TimeoutStopsTheSamples) {
    SaveConverter(
        Build({{0,
                1,
                {{{}, {Match(u"b\\n?", 0), Match(u"(a|a)+c", 0), Match(u"a", 0), Match(u"\\z", 1)}},
                 {{}, {}}}}}),
        "stall.gvp");
    ASSERT_EQ(mkdir(Path("samples").c_str(), 0755), 0);
    WriteFile(Path("samples/a-fine.txt"), "bbbb");
    WriteFile(Path("samples/b-stall.txt"), "bb\nbb" + std::string(1000, 'a') + "zc");
    WriteFile(Path("samples/c-later.txt"), "bb");
    EXPECT_EQ(Run("--timeout 0.5 --samples samples stall.gvp"), 2);
    EXPECT_TRUE(out.starts_with("MISSING a-fine.txt: no expected XML\nFAIL b-stall.txt: 2:"))
        << out;
    EXPECT_TRUE(
        out.ends_with(": stopped by --timeout (the run had reached this position)\n"
                      "FAIL c-later.txt: 1:1: stopped by --timeout (the run had reached "
                      "this position)\n0 passed, 3 failed (1 without expected XML)\n"))
        << out;
}

// Undecodable bytes still become U+FFFD (callers rely on it), but not silently: a warning
// gives their count and where the first lies; --strict-input refuses the input instead.
TEST_F(GorvaRunLimits, UndecodableInputIsWarnedAboutOrRefused) {
    // Copies the text into <t>, so that the replacements are visible in the output.
    SaveConverter(Build({{0,
                          3,
                          {{ClearText(), {Match(u"[^\\n]*", 1, 1)}},
                           {PushTag(u"t"), {To(2)}},
                           {SetText(), {Match(u"\\n?", 4)}},
                           {{}, {}},
                           {PopTag(), {Match(u"\\z", 3), To(0)}}}}}),
                  "copy.gvp");
    struct Case {
        const char* name;
        std::string bytes;
        const char* encoding;
        const char* where;  // of the first replacement; "" for none
        const char* what;
    };
    const Case cases[] = {
        {"utf8.txt", "ok\nx\xff\xfey", "utf-8", "utf8.txt:2:2: ", "2 undecodable bytes in UTF-8"},
        {"sjis.txt", "a\n\x82", "shift_jis", "sjis.txt:2:1: ", "1 undecodable byte in Shift_JIS"},
        {"utf16.txt", std::string("a\0b", 3), "utf-16",
         "utf16.txt:1:2: ", "1 undecodable byte in UTF-16"},
        // A U+FFFD spelled in the text is no replacement; bytes after the NUL are not text.
        {"clean.txt", std::string("\xef\xbf\xbd\0\xff", 5), "utf-8", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path(c.name), c.bytes);
        const std::string args = std::string("-e ") + c.encoding + " copy.gvp " + c.name;
        EXPECT_EQ(Run(args), 0) << err;
        EXPECT_NE(out.find("\xef\xbf\xbd"), std::string::npos) << out;
        if (!*c.where) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(Run("--strict-input " + args), 0) << err;
            continue;
        }
        EXPECT_EQ(err, std::string(c.where) + "warning: " + c.what +
                           " replaced with U+FFFD (the first here; --strict-input refuses "
                           "them)\n");
        EXPECT_EQ(Run("--strict-input -o out.xml " + args), 2);
        EXPECT_EQ(err, std::string(c.where) + "cannot read: " + c.what +
                           " (the first here; --strict-input)\n");
        EXPECT_FALSE(Exists(Path("out.xml")));
    }
}

namespace {

// Every "a" becomes an empty <e/>: records, DOM and output grow with the text.
Engine Flat() {
    return Build({{0,
                   2,
                   {{{}, {Match(u"a", 1), Match(u"\\z", 2)}},
                    {PushTag(u"e"), {To(3)}},
                    {{}, {}},
                    {PopTag(), {To(0)}}}}});
}

// Why memory cannot be capped with ulimit -v here ("" when it can): a sanitizer reserves
// terabytes of address space up front.
std::string NoMemoryCap() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "built with a sanitizer, which cannot run under ulimit -v";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return "built with AddressSanitizer, which cannot run under ulimit -v";
#endif
#endif
    return "";
}

// Why a private mount namespace with a small tmpfs is not available ("" when it is).
std::string NoPrivateTmpfs() {
    if (std::system("unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs /mnt' 2>/dev/null") != 0)
        return "unshare -m with a tmpfs mount is not permitted here (needs root)";
    return "";
}

}  // namespace

// Lack of memory is caught at the top: exit 2, "out of memory", what was being done and the
// input's name, never an abort, and never blamed on the converter's XML.
TEST_F(GorvaRunLimits, OutOfMemoryIsReportedWithWhatWasBeingDone) {
    if (const std::string why = NoMemoryCap(); !why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        GTEST_SKIP() << why;
    }
    SaveConverter(Flat(), "flat.gvp");
    WriteFile(Path("in.txt"), std::string(3000000, 'a'));
    const std::string cap = "ulimit -v 400000 && '" GORVA_RUN_PATH "' ";
    // An endless input: nothing reserves its size, reading grows the text until memory ends.
    EXPECT_EQ(Sh("yes | (" + cap + "flat.gvp - > /dev/null 2> err.txt)"), 2);
    EXPECT_EQ(Slurp(Path("err.txt")), "-: out of memory while reading the input\n");
    // The DOM --pretty goes through when forced off the one-pass writer does not fit, though
    // the text and records do; the one-pass writer's indentation fits.
    const std::string domCap = "ulimit -v 400000 && GORVA_RUN_RECORD_SPILL=1 '" GORVA_RUN_PATH "' ";
    EXPECT_EQ(Sh(domCap + "--pretty -o out.xml flat.gvp in.txt 2> err.txt"), 2);
    EXPECT_EQ(Slurp(Path("err.txt")), "in.txt: out of memory while writing the XML\n");
    EXPECT_FALSE(Exists(Path("out.xml")));
    EXPECT_EQ(Sh(cap + "--pretty -o out.xml flat.gvp in.txt 2> err.txt"), 0);
    // So does it in an encoding of the library.
    SaveConverter(Flat(), "sjis.gvp", {u"doc", u"Shift_JIS", u"", u"", u""});
    EXPECT_EQ(Sh(domCap + "--pretty -o out.xml sjis.gvp in.txt 2> err.txt"), 2);
    EXPECT_EQ(Sh(cap + "--pretty -o out.xml sjis.gvp in.txt 2> err.txt"), 0);
    // Without a cap the same input converts.
    EXPECT_EQ(Run("-o out.xml flat.gvp in.txt"), 0) << err;
}

// A full disk is reported with its errno and exit 2, whether the output or the temporary file
// standard output waits in fills it; the old output stays and no temporary file is left.
TEST_F(GorvaRunLimits, AFullDiskIsReportedAsItselfAndKeepsTheOldOutput) {
    if (const std::string why = NoPrivateTmpfs(); !why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        GTEST_SKIP() << why;
    }
    SaveConverter(Flat(), "flat.gvp");
    WriteFile(Path("in.txt"), std::string(300000, 'a'));  // 1.2 MB of XML, more spilled
    ASSERT_EQ(::mkdir(Path("full").c_str(), 0755), 0);
    // The output's folder is a 256 KiB tmpfs holding the old output.
    EXPECT_EQ(Sh("unshare -m sh -c \"mount -t tmpfs -o size=256k tmpfs full && echo previous > "
                 "full/out.xml && '" GORVA_RUN_PATH
                 "' -o full/out.xml flat.gvp in.txt 2> err.txt; rc=\\$?; ls -A full > "
                 "listing.txt; cat full/out.xml > kept.txt; exit \\$rc\""),
              2);
    EXPECT_EQ(Slurp(Path("err.txt")), "full/out.xml: cannot write: No space left on device\n");
    EXPECT_EQ(Slurp(Path("listing.txt")), "out.xml\n");
    EXPECT_EQ(Slurp(Path("kept.txt")), "previous\n");
    // The temporary folder ($TMPDIR), where the XML for standard output waits until the run
    // succeeded, is a 64 KiB tmpfs: standard output gets nothing. A file output streams beside
    // its target instead. (Nothing is mounted over /tmp, where the program itself may lie.)
    ASSERT_EQ(::mkdir(Path("smalltmp").c_str(), 0755), 0);
    const std::string smallTmp =
        "unshare -m sh -c \"mount -t tmpfs -o size=64k tmpfs smalltmp && TMPDIR=smalltmp "
        "'" GORVA_RUN_PATH "' ";
    EXPECT_EQ(Sh(smallTmp + "flat.gvp in.txt > stdout.txt 2> err.txt\""), 2);
    EXPECT_EQ(Slurp(Path("err.txt")),
              "in.txt: cannot write the XML: temporary file: No space left on device\n");
    EXPECT_EQ(Slurp(Path("stdout.txt")), "");
    EXPECT_EQ(Sh(smallTmp + "-o out.xml flat.gvp in.txt 2> err.txt\""), 0);
    EXPECT_TRUE(Exists(Path("out.xml")));
}

// An output or report that is a FIFO nobody reads would block the command for ever: the
// --timeout covers waiting for its reader too. (Without a --timeout it waits, as a shell's
// redirection does.)
TEST_F(GorvaRunLimits, TimeoutCoversWaitingForAReaderOfAFifo) {
    SaveConverter(Flat(), "flat.gvp");
    WriteFile(Path("in.txt"), "aaa");
    ASSERT_EQ(::mkfifo(Path("out.fifo").c_str(), 0644), 0);
    EXPECT_EQ(Run("--timeout 0.3 -o out.fifo flat.gvp in.txt"), 2);
    EXPECT_EQ(err, "out.fifo: cannot write: no reader opened it before the --timeout\n");
    EXPECT_EQ(Run("--timeout 0.3 --report out.fifo -o out.xml flat.gvp in.txt"), 2);
    EXPECT_EQ(err,
              "out.fifo: cannot write the report: no reader opened it before the "
              "--timeout\n");
    // With a reader it is written as before.
    EXPECT_EQ(Sh("(cat out.fifo > got.xml &) && '" GORVA_RUN_PATH
                 "' --timeout 5 -o out.fifo flat.gvp in.txt"),
              0);
    for (int i = 0; i < 500 && Slurp(Path("got.xml")).find("</doc>") == std::string::npos; ++i)
        ::usleep(10000);
    EXPECT_NE(Slurp(Path("got.xml")).find("<e/><e/><e/>"), std::string::npos);
}

// A report on a disk that fills up keeps whole lines only: the line that did not fit is cut
// off again, and nothing is added after it.
TEST_F(GorvaRunLimits, AReportOnAFullDiskEndsWithAWholeLine) {
    if (const std::string why = NoPrivateTmpfs(); !why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        GTEST_SKIP() << why;
    }
    SaveConverter(Flat(), "flat.gvp");
    std::string inputs;
    for (int i = 0; i < 60; ++i) {
        const std::string name = "input-with-a-rather-long-name-" + std::to_string(i) + ".txt";
        WriteFile(Path(name), "aa");
        inputs += " " + name;
    }
    ASSERT_EQ(::mkdir(Path("full").c_str(), 0755), 0);
    EXPECT_EQ(Sh("unshare -m sh -c \"mount -t tmpfs -o size=4k tmpfs full && '" GORVA_RUN_PATH
                 "' --report full/r.jsonl -o out flat.gvp" +
                 inputs + " 2> err.txt; rc=\\$?; cp full/r.jsonl kept.jsonl; exit \\$rc\""),
              2);
    const std::string report = Slurp(Path("kept.jsonl"));
    ASSERT_FALSE(report.empty());
    ASSERT_LT(report.size(), 60u * 150u);  // the disk did fill up
    EXPECT_EQ(report.back(), '\n');
    size_t lines = 0;
    for (size_t at = 0; at < report.size(); at = report.find('\n', at) + 1) {
        const std::string line = report.substr(at, report.find('\n', at) - at);
        EXPECT_TRUE(line.starts_with("{\"input\":") && line.ends_with("}")) << line;
        ++lines;
    }
    EXPECT_GT(lines, 0u);
    EXPECT_NE(Slurp(Path("err.txt")).find("full/r.jsonl: cannot write the report: No space left"),
              std::string::npos)
        << Slurp(Path("err.txt"));
}

// gorva-run on the bytes of a UTF-8 input against gorva-run on its UTF-16 text (forced with
// GORVA_RUN_UTF16): every example, texts that take either route (characters of one to three
// bytes, a byte order mark, a NUL, undecodable bytes, a character beyond U+FFFF), every option
// that reports positions, and converters from the engine's random graph generator must give
// the same exit code, messages, XML and trace on both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

#include "runtime/parser_file.h"
#include "tests/support/engine_builder.h"
#include "tests/support/gorva_run_fixture.h"
#include "tests/support/random_graphs.h"

using namespace gorva_test;

namespace {

const std::string kExamples = GORVA_EXAMPLES_DIR;

class GorvaRunUtf8 : public GorvaRunFixture {
protected:
    struct Result {
        int code;
        std::string out, err, file, trace;
        bool operator==(const Result&) const = default;
    };
    Result RunOnce(const std::string& args) {
        ::unlink(Path("out.xml").c_str());
        ::unlink(Path("trace.jsonl").c_str());
        Result r{Run(args), out, err, {}, {}};
        r.file = ::access(Path("out.xml").c_str(), F_OK) == 0 ? Slurp(Path("out.xml")) : "-";
        r.trace =
            ::access(Path("trace.jsonl").c_str(), F_OK) == 0 ? Slurp(Path("trace.jsonl")) : "-";
        return r;
    }
    // Runs `args` on both routes; expects the same result, and answers it.
    Result Same(const std::string& args) {
        ::unsetenv("GORVA_RUN_UTF16");
        const Result bytes = RunOnce(args);
        ::setenv("GORVA_RUN_UTF16", "1", 1);
        const Result units = RunOnce(args);
        ::unsetenv("GORVA_RUN_UTF16");
        EXPECT_EQ(bytes.code, units.code) << args;
        EXPECT_EQ(bytes.out, units.out) << args;
        EXPECT_EQ(bytes.err, units.err) << args;
        EXPECT_EQ(bytes.file, units.file) << args;
        EXPECT_EQ(bytes.trace, units.trace) << args;
        return bytes;
    }
};

const char* const kOptions[] = {"-o out.xml",
                                "",
                                "--explain -o out.xml",
                                "--trace trace.jsonl -o out.xml",
                                "--trace trace.jsonl --origins -o out.xml",
                                "--partial -o out.xml",
                                "--pretty -o out.xml",
                                "--node-limit 2 -o out.xml"};

}  // namespace

TEST_F(GorvaRunUtf8, EveryExampleAndTextGivesTheSameResultOnBytesAndOnUtf16) {
    // Texts for every example: its own, cut short (a failure, or an early success), with
    // multi-byte characters where a field goes, with a byte order mark, a NUL, undecodable
    // bytes and a character beyond U+FFFF (the last two keep UTF-16 on both runs).
    int succeeded = 0, failed = 0;
    for (const char* name : {"csv", "ini", "sexpr"}) {
        const std::string gvr = "'" + kExamples + "/" + name + ".gvr' ";
        const std::string text = Slurp(kExamples + "/" + name + ".txt");
        EXPECT_EQ(Same("-o out.xml " + gvr + "'" + kExamples + "/" + name + ".txt'").file,
                  Slurp(kExamples + "/" + name + ".xml"))
            << name;
        std::string wide;
        for (char c : text)
            wide += c == 'a' ? "\xC3\xA9" : c == 'e' ? "\xE3\x81\x82" : std::string(1, c);
        const std::pair<const char*, std::string> texts[] = {
            {"cut.txt", text.substr(0, text.size() / 2)},
            {"wide.txt", wide},
            {"widecut.txt", wide.substr(0, wide.size() * 2 / 3)},
            {"bom.txt", "\xEF\xBB\xBF" + wide},
            {"nul.txt", wide.substr(0, wide.size() / 3) + std::string(1, '\0') + wide},
            {"bad.txt", wide + "\xFF\n"},
            {"emoji.txt", "\xF0\x9F\x98\x80" + wide},
            {"crlf.txt", "x\xC3\xA9\r\n\xE3\x81\x82,\"\xE2\x80\xA8\"\r\n"},
            {"empty.txt", ""},
            {"bomonly.txt", "\xEF\xBB\xBF"},
        };
        for (const auto& [file, bytes] : texts) {
            WriteFile(Path(file), bytes);
            for (const char* options : kOptions) {
                const Result r = Same(std::string(options) + " " + gvr + file);
                ++(r.code == 0 ? succeeded : failed);
            }
        }
    }
    EXPECT_GT(succeeded, 30);
    EXPECT_GT(failed, 30);
}

TEST_F(GorvaRunUtf8, RandomConvertersGiveTheSameResultOnBytesAndOnUtf16) {
    using namespace gorva_test::random_graph;
    std::mt19937 rng(90125);
    const char* const alphabet[] = {"a", "b", "\n", "\xC3\xA9", "\xE3\x81\x82", "\r", "x"};
    const korvel::DocumentSettings st{u"doc", u"", u"", u"", u""};
    int outcomes[3] = {0, 0, 0};
    for (int round = 0; round < 90; ++round) {
        const Engine g = ToEngine(RandomGraph(rng));
        ASSERT_TRUE(korvel::SaveParserFile(korvel::FromUtf8(Path("r.gvp")).c_str(), st, *g));
        std::string text;
        for (unsigned i = 0, n = rng() % 14; i < n; ++i) text += alphabet[rng() % 7];
        WriteFile(Path("r.txt"), text);
        const char* options = round % 3 == 0   ? "--explain --node-limit 5 --partial -o out.xml"
                              : round % 3 == 1 ? "--trace trace.jsonl --partial -o out.xml"
                                               : "--trace trace.jsonl --origins --partial";
        const Result r = Same(std::string(options) + " r.gvp r.txt");
        ++outcomes[std::min(r.code, 2)];
    }
    EXPECT_GT(outcomes[0], 10);
    EXPECT_GT(outcomes[1], 10);
}

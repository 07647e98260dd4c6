// gorva-run on the bytes of a UTF-8 input against gorva-run on its UTF-16 text (forced with
// GORVA_RUN_UTF16): every example, texts that take either route (characters of one to three
// bytes, a byte order mark, a NUL, undecodable bytes, a character beyond U+FFFF), every option
// that reports positions, and converters from the engine's random graph generator must give
// the same exit code, messages, XML and trace on both. The same holds between an input read
// into memory and one mapped (GORVA_RUN_READ, GORVA_RUN_MAP), and a mapped input whose file
// changes during its run fails without leaving an output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "mapped_input.h"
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
    // Runs `args` with the environment variable `route` set (none: the default route).
    Result RunOn(const char* route, const std::string& args) {
        if (route) ::setenv(route, "1", 1);
        const Result r = RunOnce(args);
        if (route) ::unsetenv(route);
        return r;
    }
    static void ExpectSame(const Result& a, const Result& b, const std::string& args) {
        EXPECT_EQ(a.code, b.code) << args;
        EXPECT_EQ(a.out, b.out) << args;
        EXPECT_EQ(a.err, b.err) << args;
        EXPECT_EQ(a.file, b.file) << args;
        EXPECT_EQ(a.trace, b.trace) << args;
    }
    // Runs `args` on the bytes and on UTF-16; expects the same result, and answers it. With
    // `mapped`, the bytes are run from a mapping of the input as well as read into memory.
    Result Same(const std::string& args, bool mapped = false) {
        const Result bytes = RunOn(nullptr, args);
        ExpectSame(bytes, RunOn("GORVA_RUN_UTF16", args), args);
        if (mapped) ExpectSame(bytes, RunOn("GORVA_RUN_MAP", args), args + " (mapped)");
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
    // bytes and a character beyond U+FFFF (the last two keep UTF-16 on both runs). The bytes
    // are read, and mapped too (the last two are decoded from the mapping).
    int succeeded = 0, failed = 0;
    for (const char* name : {"csv", "ini", "sexpr"}) {
        const std::string gvr = "'" + kExamples + "/" + name + ".gvr' ";
        const std::string text = Slurp(kExamples + "/" + name + ".txt");
        EXPECT_EQ(Same("-o out.xml " + gvr + "'" + kExamples + "/" + name + ".txt'", true).file,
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
                const Result r = Same(std::string(options) + " " + gvr + file, true);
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

TEST_F(GorvaRunUtf8, AnInputJustOverTheMappingSizeGivesWhatReadingItGives) {
    // From gorva_run::kMapInputFrom bytes on an input file is mapped: each text against the same
    // read into memory, for a success, a byte order mark, a NUL in the middle, an undecodable
    // byte near the end (decoded from the mapping), one before a NUL, and a failure near the
    // end.
    std::string rows = "name,age,note\n";
    while (rows.size() < gorva_run::kMapInputFrom)
        rows += "Alice,30,\"likes \"\"tea\"\", and \xE3\x81\x82\"\n";
    const std::pair<const char*, std::string> texts[] = {
        {"plain.txt", rows},
        {"bom.txt", "\xEF\xBB\xBF" + rows},
        {"nul.txt", rows.substr(0, rows.size() / 2) + std::string(1, '\0') + rows},
        {"bad.txt", rows + "x\xFF\n"},
        {"failing.txt", rows + "\"Bob,25\n"},
        {"badnul.txt", "x\xFF," + rows.substr(0, rows.size() / 2) + std::string(1, '\0') + rows},
    };
    int codes[3] = {0, 0, 0};
    const std::string gvr = "'" + kExamples + "/csv.gvr' ";
    for (const auto& [file, bytes] : texts) {
        WriteFile(Path(file), bytes);
        for (const char* options : {"-o out.xml", "--explain", "--partial --node-limit 3"}) {
            const std::string args = std::string(options) + " " + gvr + file;
            const Result mapped = RunOn(nullptr, args);
            ExpectSame(mapped, RunOn("GORVA_RUN_READ", args), args);
            ++codes[std::min(mapped.code, 2)];
        }
    }
    EXPECT_GT(codes[0], 3);
    EXPECT_GT(codes[1], 3);
}

namespace {

// True when the process has `path` mapped (or, unless `mapped`, open).
bool Holds(pid_t pid, const std::string& path, bool mapped) {
    const std::string proc = "/proc/" + std::to_string(pid);
    if (Slurp(proc + "/maps").find(path) != std::string::npos) return true;
    if (mapped) return false;
    std::error_code e;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", e))
        if (std::filesystem::read_symlink(fd.path(), e) == path) return true;
    return false;
}

}  // namespace

TEST_F(GorvaRunUtf8, AMappedInputThatChangesDuringItsRunFailsAndLeavesNoOutput) {
    // A large input, cut short or only touched while gorva-run converts it, then a small one:
    // the first fails as unreadable and leaves no XML, the second is converted all the same.
    // Read into memory (GORVA_RUN_READ), the input is done with before its run, which is then
    // what it always was.
    std::string rows = "name,age,note\n";
    while (rows.size() < (16u << 20)) rows += "Alice,30,\"likes \"\"tea\"\", and \xE3\x81\x82\"\n";
    const std::string big = std::filesystem::canonical(folder_.Dir()).string() + "/big.txt";
    const std::string small = Path("small.txt");
    WriteFile(small, Slurp(kExamples + "/csv.txt"));
    auto cut = [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 1 << 20), 0); };
    auto touch = [](const std::string& p) {
        const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    };
    struct Change {
        const char* what;
        void (*apply)(const std::string& path);
        bool read;
    };
    for (const Change& c : {Change{"cut short", cut, false}, Change{"touched", touch, false},
                            Change{"touched, read", touch, true}}) {
        WriteFile(big, rows);
        std::filesystem::remove_all(Path("out"));
        const std::vector<std::string> words = {GORVA_RUN_PATH,         "-o", Path("out"),
                                                kExamples + "/csv.gvr", big,  small};
        std::vector<char*> args;
        for (const std::string& w : words) args.push_back(const_cast<char*>(w.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t io;
        posix_spawn_file_actions_init(&io);
        posix_spawn_file_actions_addopen(&io, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&io, 1, Path("stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&io, 2, Path("stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (c.read) ::setenv("GORVA_RUN_READ", "1", 1);
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, GORVA_RUN_PATH, &io, nullptr, args.data(), environ), 0);
        ::unsetenv("GORVA_RUN_READ");
        posix_spawn_file_actions_destroy(&io);
        // The change comes as soon as the input is mapped (or open, to be read), long before
        // its run can end.
        bool held = false;
        int status = 0;
        while (!held && ::waitpid(pid, &status, WNOHANG) == 0) {
            held = Holds(pid, big, !c.read);
            if (!held) ::usleep(200);
        }
        if (!c.read) {
            ASSERT_TRUE(held) << c.what;
        }
        c.apply(big);
        if (held) {
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        }
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), c.read ? 0 : 2) << c.what;
        EXPECT_EQ(Slurp(Path("stderr")),
                  c.read ? "" : big + ": cannot read: the input changed while it was read\n")
            << c.what;
        EXPECT_EQ(std::filesystem::exists(Path("out/big.xml")), c.read) << c.what;
        EXPECT_EQ(Slurp(Path("out/small.xml")), Slurp(kExamples + "/csv.xml")) << c.what;
    }
}

// gorva-run never writes one file twice and never writes a file it reads: every pair of outputs
// (-o, each input's XML, --trace, --report, --junit, --export) and of an output and a file the
// command reads (the converter, the inputs, each sample's text and expected XML) is refused
// before anything runs, and inputs whose XML would meet in one output are named both.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/gorva_run_fixture.h"

namespace fs = std::filesystem;
using gorva_test::Slurp;
using gorva_test::WriteFile;

namespace {

const std::string kExamples = GORVA_EXAMPLES_DIR;

class GorvaRunCollisions : public gorva_test::GorvaRunFixture {
protected:
    void SetUp() override {
        fs::copy_file(kExamples + "/csv.gvr", Path("csv.gvr"));
        fs::create_directories(Path("a"));
        fs::create_directories(Path("b"));
        fs::create_directories(Path("S"));
        WriteFile(Path("in.txt"), "a,b\n");
        WriteFile(Path("a/x.txt"), "1,2\n");
        WriteFile(Path("b/x.txt"), "3,4\n");
        WriteFile(Path("S/ok.txt"), "5,6\n");
        WriteFile(Path("S/ok.xml"), "<expected/>");
        WriteFile(Path("old.xml"), "previous");
        fs::create_hard_link(Path("old.xml"), Path("hard.xml"));
    }
    // Everything in the folder with its bytes, to show that a refused command changed nothing.
    std::string Listing() const {
        std::string all;
        for (const auto& e : fs::recursive_directory_iterator(folder_.Dir())) {
            const std::string name = e.path().filename().string();
            if (name == "stdout" || name == "stderr") continue;  // the fixture's own
            all += e.path().string() + "\n";
            if (e.is_regular_file()) all += Slurp(e.path().string()) + "\n";
        }
        return all;
    }
};

TEST_F(GorvaRunCollisions, OutputsThatMeetOrHitWhatTheCommandReadsAreRefusedBeforeRunning) {
    struct Case {
        const char* args;
        const char* message;  // the whole first line of standard error
    };
    const Case cases[] = {
        // Inputs whose NAME.xml is the same.
        {"-o out csv.gvr a/x.txt b/x.txt",
         "out/x.xml: would receive the XML of both a/x.txt and b/x.txt; refusing to write one "
         "output twice (rename one, or keep their folders with --keep-folders)"},
        {"-j 2 -o out csv.gvr a/x.txt b/x.txt",
         "out/x.xml: would receive the XML of both a/x.txt and b/x.txt; refusing to write one "
         "output twice (rename one, or keep their folders with --keep-folders)"},
        {"-o out csv.gvr in.txt ./in.txt",
         "out/in.xml: would receive the XML of both in.txt and ./in.txt; refusing to write one "
         "output twice (rename one, or keep their folders with --keep-folders)"},
        // An output onto a sample's files.
        {"--samples S --junit S/ok.txt csv.gvr",
         "S/ok.txt: is the same file as the sample file S/ok.txt; refusing to overwrite it"},
        {"--samples S --junit S/ok.xml csv.gvr",
         "S/ok.xml: is the same file as the sample file S/ok.xml; refusing to overwrite it"},
        // Two outputs onto one file: not there yet, spelled alike or not, or there already.
        {"--trace o.xml -o o.xml csv.gvr in.txt",
         "o.xml: is the file of both -o and --trace; refusing to write one file twice"},
        {"--report r.jsonl -o r.jsonl csv.gvr in.txt",
         "r.jsonl: is the file of both -o and --report; refusing to write one file twice"},
        {"--trace t.jsonl --report a/../t.jsonl csv.gvr in.txt",
         "a/../t.jsonl: is the file of both --trace and --report; refusing to write one file "
         "twice"},
        {"--trace hard.xml -o old.xml csv.gvr in.txt",
         "hard.xml: is the file of both -o and --trace; refusing to write one file twice"},
        {"--report out/x.xml -o out csv.gvr a/x.txt in.txt",
         "out/x.xml: is the file of both the XML of a/x.txt and --report; refusing to write one "
         "file twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string before = Listing();
        EXPECT_EQ(Run(c.args), 2);
        EXPECT_EQ(err.substr(0, err.find('\n')), c.message);
        EXPECT_EQ(Listing(), before);  // nothing created, nothing changed
    }
}

// With --keep-folders each input's XML goes under its own folders, so the same names never
// meet; outputs written in place (a device) may be shared.
TEST_F(GorvaRunCollisions, KeptFoldersSeparateSameNamesAndDevicesMayBeShared) {
    ASSERT_EQ(Run("--keep-folders -o out -j 2 csv.gvr a/x.txt b/x.txt " + Path("in.txt")), 0)
        << err;
    EXPECT_NE(Slurp(Path("out/a/x.xml")).find("<column>1</column>"), std::string::npos);
    EXPECT_NE(Slurp(Path("out/b/x.xml")).find("<column>3</column>"), std::string::npos);
    // An absolute input keeps its whole path, less the leading "/".
    EXPECT_TRUE(fs::exists(Path("out/" + Path("in.xml").substr(1)))) << Path("in.xml");
    EXPECT_EQ(Run("--keep-folders -o out csv.gvr ../x.txt"), 2);
    EXPECT_NE(err.find("--keep-folders takes inputs below the current folder"), std::string::npos)
        << err;
    EXPECT_EQ(Run("-o /dev/null --trace /dev/null csv.gvr in.txt"), 0) << err;
}

}  // namespace

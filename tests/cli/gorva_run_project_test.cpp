// gorva-run on project files: built as the workbench's run command builds them, exported as
// the workbench exports them, and refused with a reason when damaged.
#include <gtest/gtest.h>

#include <string>

#include "base/mem_stream.h"
#include "project/build.h"
#include "runtime/parser_file.h"
#include "tests/support/gorva_run_fixture.h"

namespace {

using namespace gorva_test;

class GorvaRunProject : public GorvaRunFixture {
protected:
    static std::string Example(const std::string& name) {
        return std::string(GORVA_EXAMPLES_DIR) + "/" + name;
    }
};

TEST_F(GorvaRunProject, ExamplesConvertToTheirExpectedXml) {
    for (const char* name : {"csv", "ini", "sexpr"}) {
        const std::string base = Example(name);
        EXPECT_EQ(Run("'" + base + ".gvr' '" + base + ".txt'"), 0) << name << ": " << err;
        EXPECT_EQ(out, Slurp(base + ".xml")) << name;
    }
}

TEST_F(GorvaRunProject, ExportWritesWhatTheBuildGivesAndRunsTheSame) {
    EXPECT_EQ(Run("--export '" + Path("csv.gvp") + "' '" + Example("csv.gvr") + "'"), 0) << err;
    // The same bytes as building the project in-process and writing the compiled file.
    document::Document doc;
    const std::string project = Slurp(Example("csv.gvr"));
    korvel::MemStreamRead in(project.data(), static_cast<int64_t>(project.size()));
    ASSERT_TRUE(doc.Load(u"csv.gvr", &in));
    document::BuildList parsers;
    document::MessageList messages;
    auto engine = document::Build(&doc, parsers, messages);
    ASSERT_TRUE(engine);
    korvel::MemStreamWrite expected;
    ASSERT_TRUE(korvel::WriteParserFile(expected, doc.GetSettings(), document::EngineOf(engine)));
    EXPECT_EQ(Slurp(Path("csv.gvp")),
              std::string(reinterpret_cast<const char*>(expected.data()), expected.size()));

    EXPECT_EQ(Run("'" + Path("csv.gvp") + "' '" + Example("csv.txt") + "'"), 0) << err;
    EXPECT_EQ(out, Slurp(Example("csv.xml")));
    EXPECT_EQ(Run("--export '" + Path("again.gvp") + "' '" + Path("csv.gvp") + "'"), 2);
}

TEST_F(GorvaRunProject, FailedCheckListsEveryProblemAndExits2) {
    // The CSV example with its start flag cleared: no start parser.
    document::Document doc;
    const std::string project = Slurp(Example("csv.gvr"));
    korvel::MemStreamRead in(project.data(), static_cast<int64_t>(project.size()));
    ASSERT_TRUE(doc.Load(u"csv.gvr", &in));
    doc.GetStartParser()->SetStart(false, nullptr);
    korvel::MemStreamWrite w;
    ASSERT_TRUE(doc.Save(u"x", &w));
    WriteFile(Path("nostart.gvr"), std::string(reinterpret_cast<const char*>(w.data()), w.size()));
    EXPECT_EQ(Run("'" + Path("nostart.gvr") + "' '" + Example("csv.txt") + "'"), 2);
    EXPECT_EQ(err, Path("nostart.gvr") + ": 開始パーサーが存在していません\n" +
                       Path("nostart.gvr") + ": パーサーを作成できませんでした\n");
    EXPECT_EQ(out, "");
}

TEST_F(GorvaRunProject, DamagedProjectsAreRefusedWithTheReason) {
    const std::string good = Slurp(Example("ini.gvr"));
    std::string version = good;
    version[5] = 2;
    WriteFile(Path("version.gvr"), version);
    EXPECT_EQ(Run("'" + Path("version.gvr") + "'"), 2);
    EXPECT_NE(err.find("unsupported project file version"), std::string::npos) << err;
    // Truncations all over the file: each refused as truncated or damaged, never a crash.
    for (size_t cut = 9; cut < good.size(); cut += good.size() / 23) {
        WriteFile(Path("cut.gvr"), good.substr(0, cut));
        EXPECT_EQ(Run("'" + Path("cut.gvr") + "'"), 2) << cut;
        EXPECT_NE(err.find("cannot load the project: the file is truncated or damaged"),
                  std::string::npos)
            << cut << ": " << err;
    }
}

}  // namespace

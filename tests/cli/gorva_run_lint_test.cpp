// gorva-run --lint: the warnings of a project, one line each, as a compiler writes them.
#include <gtest/gtest.h>

#include "base/mem_stream.h"
#include "project/document.h"
#include "project/parser_doc.h"
#include "tests/support/gorva_run_fixture.h"

namespace {

using namespace gorva_test;

// Joins a file name to GORVA_EXAMPLES_DIR; for example, "csv.gvr" becomes "<examples
// dir>/csv.gvr".
std::string Example(const std::string& file) {
    return std::string(GORVA_EXAMPLES_DIR) + "/" + file;
}

class GorvaRunLint : public GorvaRunFixture {};

TEST_F(GorvaRunLint, ExamplesAreCleanAndAWarningIsOneLine) {
    for (const char* name : {"csv", "ini", "sexpr"}) {
        // Each shipped example must lint with exit 0 even under --lint=error, and print nothing on
        // either stream.
        EXPECT_EQ(Run("--lint=error '" + Example(std::string(name) + ".gvr") + "'"), 0) << name;
        EXPECT_EQ(out + err, "") << name;
    }

    // The CSV example with a second link out of Field's Start, whose first link always passes.
    document::Document doc;
    const std::string project = Slurp(Example("csv.gvr"));
    korvel::MemStreamRead in(project.data(), static_cast<int64_t>(project.size()));
    ASSERT_TRUE(doc.Load(u"csv.gvr", &in));
    document::ParserDocRef field;
    // The callback returns true once a parser named Field has been seen, and keeps that parser in
    // field.
    document::FindInTree(doc.GetRoot(), [&](treedata::TreeNodeRef& n) {
        document::ParserDocRef p = n;
        if (p && p->GetName() == u"Field") field = p;
        return bool(field);
    });
    ASSERT_TRUE(field);
    korvel::GraphRef graph = field;
    korvel::GraphNodeRef start = graph->GetNode(0), end = graph->GetNode(1);
    // The new link is appended after the existing outputs and inputs, so it is link 2, tried after
    // link 1.
    start->NewLink(start->GetOutputCount(), end, end->GetInputCount(), nullptr);
    korvel::MemStreamWrite w;
    ASSERT_TRUE(doc.Save(u"x", &w));
    // The modified project is written into the fixture's folder so that Run can name it by the
    // relative path shadow.gvr.
    WriteFile(Path("shadow.gvr"), std::string(reinterpret_cast<const char*>(w.data()), w.size()));

    const std::string line =
        "shadow.gvr: warning: parser \"Field\", node #0 (Start), link 2: never "
        "tried: link 1 before it always passes\n";
    // Plain --lint prints the warning but exits 0; --lint=error prints the same line and exits 1.
    EXPECT_EQ(Run("--lint shadow.gvr"), 0);
    EXPECT_EQ(out, line);
    EXPECT_EQ(Run("--lint=error shadow.gvr"), 1);
    EXPECT_EQ(out, line);
}

TEST_F(GorvaRunLint, NeedsAProjectAndNoInputs) {
    const std::string kTryHelp = "Try 'gorva-run --help' for more information.\n";
    // Exports a converter file, csv.gvp, so the first case has a non-project file to refuse.
    ASSERT_EQ(Run("--export csv.gvp '" + Example("csv.gvr") + "'"), 0) << err;
    const struct {
        std::string args, message;
    } cases[] = {
        {"--lint csv.gvp", "csv.gvp: --lint needs a project file (.gvr)\n"},
        {"--lint '" + Example("csv.gvr") + "' x.txt",
         "gorva-run: --lint takes the converter and no inputs\n" + kTryHelp},
        {"--lint=all '" + Example("csv.gvr") + "'",
         "gorva-run: --lint takes no value but \"error\", not \"all\"\n" + kTryHelp},
    };
    for (const auto& c : cases) {
        // Every usage error here exits 2, and the whole of standard error must match.
        EXPECT_EQ(Run(c.args), 2) << c.args;
        EXPECT_EQ(err, c.message) << c.args;
    }
}

}  // namespace

// Pass counts summed over runs, laid out by the engine's graph.
#include "runtime/run_coverage.h"

#include <gtest/gtest.h>

#include "tests/support/engine_builder.h"

namespace {

using namespace gorva_test;
using korvel::parserprocess::LinkAt;
using korvel::parserprocess::RunCoverage;
using korvel::parserprocess::RunRecorder;

// Parser 0: node 0 takes "a" (to 1) or calls parser 1 (to 1); node 1 goes to End (2) at the end
// of the text or back to 0. Parser 1 takes "b" to its End.
Engine TwoParsers() {
    return Build(
        {ParserDef{0, 2, {{{}, {Match(u"a", 1), Call(1, 1)}}, {{}, {Match(u"\\z", 2), To(0)}}, {}}},
         ParserDef{0, 1, {{{}, {Match(u"b", 1)}}, {}}}});
}

TEST(RunCoverage, SumsPassesOfSuccessfulPathsOverRuns) {
    Engine g = TwoParsers();
    RunCoverage coverage(*g);
    RunRecorder recorder;
    g->SetRunObserver(&recorder);
    for (const korvel::string text : {u"aa", u"ab", u"c"}) {
        int pos = 0;
        if (g->Run(&text, &pos) == RunResult::kSuccess) coverage.Add(recorder.PathCounts());
    }
    EXPECT_EQ(coverage.LinkCount(0, 0, 0), 3);  // "a" in "aa" twice, in "ab" once
    EXPECT_EQ(coverage.LinkCount(0, 0, 1), 1);
    EXPECT_EQ(coverage.LinkCount(0, 1, 1), 2);
    EXPECT_EQ(coverage.NodeCount(0, 1), 4);
    EXPECT_EQ(coverage.NodeCount(0, 2), 2);  // End: the passes into it
    EXPECT_EQ(coverage.NodeCount(1, 0), 1);
    EXPECT_EQ(coverage.PassedLinks(0), 4);
    EXPECT_EQ(coverage.LinkTotal(0), 4);
    EXPECT_TRUE(coverage.NeverPassed().empty());

    // Another coverage of the same engine, added: counts add, nothing passes anew.
    RunCoverage other(*g);
    const korvel::string text = u"a";
    int pos = 0;
    ASSERT_EQ(g->Run(&text, &pos), RunResult::kSuccess);
    other.Add(recorder.PathCounts());
    EXPECT_EQ(other.NeverPassed(), (std::vector<LinkAt>{{0, 0, 1}, {0, 1, 1}, {1, 0, 0}}));
    EXPECT_EQ(other.PassedLinks(1), 0);
    other.Add(coverage);
    EXPECT_EQ(other.LinkCount(0, 0, 0), 4);
    EXPECT_TRUE(other.NeverPassed().empty());
}

}  // namespace

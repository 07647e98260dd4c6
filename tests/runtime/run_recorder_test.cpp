// What a run observer records: the explanation of a failure at the furthest point the run
// reached, and the path of a success. Engines are built in code, so each graph is as small as
// the behaviour it shows.
#include "runtime/run_recorder.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/engine_builder.h"
#include "tests/support/random_graphs.h"

using namespace gorva_test;
using korvel::parserprocess::LinkOutcome;
using korvel::parserprocess::PathCount;
using korvel::parserprocess::RunExplanation;
using korvel::parserprocess::RunRecorder;

namespace {

struct Observed {
    RunResult result;
    int position;
    std::string text;  // the formatted explanation
};

Observed RunObserved(Engine& g, RunRecorder& rec, const string& text,
                     const std::vector<std::string>& names) {
    g->SetRunObserver(&rec);
    int pos = -1;
    const RunResult r = g->Run(&text, &pos);
    return {r, pos, FormatExplanation(*g, rec.Explanation(), text, names)};
}

// The parser, node and (link, outcome) list of each frame, start parser first.
std::string Chain(const RunExplanation& e) {
    std::string out;
    for (const auto& f : e.chain) {
        out += "p" + std::to_string(f.parser) + "@" + std::to_string(f.entry) + " n" +
               std::to_string(f.node) + ":";
        for (const auto& t : f.tried)
            out += " " + std::to_string(t.link) +
                   (t.outcome == LinkOutcome::kNoMatch      ? "x"
                    : t.outcome == LinkOutcome::kCallFailed ? "f" + std::to_string(t.position)
                                                            : "c");
        out += ";";
    }
    return out;
}

}  // namespace

// The first link fails at once, the second calls a parser that gets further and then fails:
// the explanation stops inside the callee and the caller's node lists both links in order.
TEST(RunRecorder, AlternativesAreListedInOrderDownToTheDeeperFailure) {
    Engine g = Build({
        {0, 1, {{PushTag(u"row"), {Match(u"[0-9]+", 1), Call(1, 1)}}, {{}, {}}}},
        {0, 2, {{{}, {Match(u"ab", 1)}}, {{}, {Match(u"c", 2), Match(u"d", 2)}}, {{}, {}}}},
    });
    RunRecorder rec;
    const Observed o = RunObserved(g, rec, u"abx", {"Main", "Word"});
    ASSERT_EQ(o.result, RunResult::kFailed);
    EXPECT_EQ(o.position, 2);
    EXPECT_EQ(rec.Explanation().position, 2);
    EXPECT_EQ(Chain(rec.Explanation()), "p0@0 n0: 0x 1c;p1@0 n1: 0x 1x;");
    EXPECT_EQ(o.text,
              "  abx\n"
              "    ^\n"
              "  in parser Word (called from Main at 1:1)\n"
              "    at node #1 at 1:3\n"
              "      1: /c/ did not match\n"
              "      2: /d/ did not match\n"
              "  in parser Main (the start parser)\n"
              "    at node PushTag row (#0) at 1:1\n"
              "      1: /[0-9]+/ did not match\n"
              "      2: call Word (above)\n");
}

// When the callee fails where its caller stands, the caller's own failure is the later one at
// the furthest position: its node names the failed call with how far the callee got.
TEST(RunRecorder, ACallerGivingUpAtTheSamePlaceNamesTheFailedCall) {
    Engine g = Build({
        {0, 1, {{{}, {Call(1, 1), Match(u"z", 1)}}, {{}, {}}}},
        {0, 1, {{{}, {Match(u"q", 1)}}, {{}, {}}}},
    });
    RunRecorder rec;
    const Observed o = RunObserved(g, rec, u"ab", {});
    ASSERT_EQ(o.result, RunResult::kFailed);
    EXPECT_EQ(Chain(rec.Explanation()), "p0@0 n0: 0f0 1x;");
    EXPECT_NE(o.text.find("      1: call #1 failed at 1:1\n      2: /z/ did not match\n"),
              std::string::npos)
        << o.text;
}

// Two levels of sub-parsers: the chain names every caller and where each call began.
TEST(RunRecorder, AFailureTwoLevelsDownNamesBothCallersWithTheirPositions) {
    Engine g = Build({
        {0, 2, {{{}, {Match(u"\\n", 0), Call(1, 1)}}, {{}, {Match(u"\\z", 2)}}, {{}, {}}}},
        {0, 2, {{{}, {Match(u"k=", 1)}}, {{}, {Call(2, 2)}}, {{}, {}}}},
        {0, 2, {{{}, {Match(u"[0-9]", 1)}}, {{}, {Match(u";", 2)}}, {{}, {}}}},
    });
    RunRecorder rec;
    const Observed o = RunObserved(g, rec, u"\n\nk=7!", {"File", "Pair", "Value"});
    ASSERT_EQ(o.result, RunResult::kFailed);
    EXPECT_EQ(o.position, 5);
    EXPECT_EQ(Chain(rec.Explanation()), "p0@0 n0: 0x 1c;p1@2 n1: 0c;p2@4 n1: 0x;");
    for (const char* line : {"  k=7!\n     ^\n", "in parser Value (called from Pair at 3:3)\n",
                             "in parser Pair (called from File at 3:1)\n",
                             "in parser File (the start parser)\n", "      1: /;/ did not match\n"})
        EXPECT_NE(o.text.find(line), std::string::npos) << line << "\n" << o.text;
}

// Both overflows end the whole run; the explanation is the one that did, even when a plain
// failure reached further before.
TEST(RunRecorder, OverflowsAreExplainedWhereTheyHappened) {
    // Nesting: every invocation consumes one "a" and calls itself again.
    Engine deep = Build({{0, 1, {{{}, {Match(u"a", 2)}}, {{}, {}}, {{}, {Call(0, 1)}}}}});
    deep->depthLimit = 3;
    RunRecorder rec;
    Observed o = RunObserved(deep, rec, u"aaaaa", {});
    ASSERT_EQ(o.result, RunResult::kOverflow);
    EXPECT_EQ(rec.Explanation().result, RunResult::kOverflow);
    EXPECT_EQ(Chain(rec.Explanation()), "p0@0 n2: 0c;p0@1 n2: 0c;p0@2 n2: 0c;p0@3 n-1:;");
    EXPECT_NE(o.text.find("nesting overflow"), std::string::npos) << o.text;

    // Node overflow after a sub-parser got further and failed: the loop wins.
    Engine loop = Build({
        {0, 2, {{{}, {Call(1, 1), Match(u"x", 1)}}, {{}, {To(1)}}, {{}, {}}}},
        {0, 2, {{{}, {Match(u"xy", 1)}}, {{}, {Match(u"q", 2)}}, {{}, {}}}},
    });
    loop->nodeLimit = 10;
    o = RunObserved(loop, rec, u"xyz", {});
    ASSERT_EQ(o.result, RunResult::kNodeOverflow);
    EXPECT_EQ(o.position, 2);
    EXPECT_EQ(Chain(rec.Explanation()), "p0@0 n1:;");
    EXPECT_EQ(rec.Explanation().position, 1);
    EXPECT_NE(o.text.find("node overflow"), std::string::npos) << o.text;
}

// Rows that convert are kept on the path; the explanation points into the row that did not.
// There the last field is empty (a quote cannot start one), the row ends early and the start
// parser finds no line end after it.
TEST(RunRecorder, AFailureAfterGoodRowsPointsIntoTheBadRow) {
    Engine g = CsvLikeConverter();
    RunRecorder rec;
    const string text = u"a,b\nc,d\ne,\"f\n";
    const Observed o = RunObserved(g, rec, text, {"Main", "Row", "Field"});
    ASSERT_EQ(o.result, RunResult::kFailed);
    EXPECT_EQ(o.position, 10);
    EXPECT_EQ(rec.Explanation().position, 10);
    EXPECT_NE(o.text.find("  e,\"f\n    ^\n"), std::string::npos) << o.text;
    EXPECT_NE(o.text.find("  in parser Main (the start parser)\n"
                          "    at node #1 at 3:3\n"
                          "      1: /\\r?\\n/ did not match\n"
                          "      2: /\\z/ did not match\n"),
              std::string::npos)
        << o.text;
    // The start parser's path keeps the two good rows and their line ends.
    int rows = 0;
    for (const auto& s : rec.Path()) rows += s.parser == 0 && s.node == 0 && s.link == 1;
    EXPECT_EQ(rows, 3);
}

// The path of a success, counted by hand for "a,b\nc": Main calls Row twice with one line
// end between; each Row passes its PushTag, calls Field per field and takes "," once; each
// Field passes its five-node walk.
TEST(RunRecorder, ThePathOfASuccessCountsEveryPassingLink) {
    Engine g = CsvLikeConverter();
    RunRecorder rec;
    const Observed o = RunObserved(g, rec, u"a,b\nc", {});
    ASSERT_EQ(o.result, RunResult::kSuccess);
    EXPECT_TRUE(o.text.empty());
    const std::vector<PathCount> want = {
        {0, 0, 1, 2},                // call Row
        {0, 1, 0, 1},                // line end
        {0, 1, 1, 1},                // \z
        {1, 0, 0, 2}, {1, 1, 0, 3},  // call Field, per field
        {1, 2, 0, 1},                // ","
        {1, 2, 1, 2}, {1, 3, 0, 2},  // end of row
        {2, 0, 0, 3}, {2, 1, 0, 3}, {2, 2, 0, 3}, {2, 3, 0, 3},
    };
    EXPECT_EQ(rec.PathCounts(), want);
    // The spans of the start parser's steps tile the text.
    int at = 0;
    for (const auto& s : rec.Path())
        if (s.depth == 1) {
            EXPECT_EQ(s.from, at);
            at = s.to;
        }
    EXPECT_EQ(at, 5);
}

// Names reach the JSON as escaped strings.
TEST(RunRecorder, JsonStringsEscapeQuotesBackslashesAndControls) {
    EXPECT_EQ(korvel::parserprocess::JsonString("a\"b\\c\n\x01\xe3\x81\x82"),
              "\"a\\\"b\\\\c\\n\\u0001\xe3\x81\x82\"");
}

// Origins: a sub-parser that closes the outer element and then fails takes its PopTag with it,
// so the element is open again; text and attribute cover what the adding link consumed.
TEST(RunRecorder, OriginsFollowTheRecordsThatSurvive) {
    const ParserDef main{0,
                         4,
                         {{PushTag(u"a"), {Match(u"x+", 1)}},
                          {{}, {Call(1, 2), Call(2, 2)}},
                          {{}, {Match(u"z+", 3)}},
                          {PopTag(), {To(4)}},
                          {{}, {}}}};
    const ParserDef closesThenFails{0, 1, {{PopTag(), {Match(u"y", 1)}}, {{}, {}}}};
    const ParserDef item{0,
                         5,
                         {{PushTag(u"b"), {To(1)}},
                          {ClearText(), {Match(u"[a-z]+", 2, 1)}},
                          {SetText(), {Match(u";", 3)}},
                          {SetAttrText(u"k"), {To(4)}},
                          {PopTag(), {To(5)}},
                          {{}, {}}}};
    Engine g = Build({main, closesThenFails, item});
    RunRecorder rec(RunRecorder::Keep::kExplanation);
    rec.TrackOrigins(g.e);
    const string text = u"xxabc;zz";
    ASSERT_EQ(RunObserved(g, rec, text, {}).result, RunResult::kSuccess);
    ASSERT_EQ(RecordLines(*g), (std::vector<std::string>{"push:a", "push:b", "text:abc",
                                                         "attr:k=abc", "pop", "pop"}));
    using O = korvel::parserprocess::RecordOrigin;
    // parser, node, link, from, to
    const std::vector<O> expected{{0, 0, 0, 0, 8}, {2, 0, 0, 2, 6}, {2, 2, 0, 2, 5},
                                  {2, 3, 0, 2, 5}, {2, 4, 0, 6, 6}, {0, 3, 0, 8, 8}};
    EXPECT_EQ(rec.Origins(), expected);

    const korvel::parserprocess::OriginIndex index(g->Records(), rec.Origins());
    ASSERT_EQ(index.Elements().size(), 2u);
    const struct {
        int position;
        int element;
    } innermost[] = {{0, 0}, {1, 0}, {2, 1}, {5, 1}, {6, 0}, {7, 0}, {8, -1}, {-1, -1}};
    for (const auto& c : innermost)
        EXPECT_EQ(index.InnermostAt(c.position), c.element) << "position " << c.position;
    EXPECT_EQ(index.RecordsOf(2, 3), std::vector<size_t>{3});
    EXPECT_EQ(index.RecordsOf(1, 0), std::vector<size_t>{});

    // The recorder is reused: a second run starts its origins afresh.
    ASSERT_EQ(RunObserved(g, rec, text, {}).result, RunResult::kSuccess);
    EXPECT_EQ(rec.Origins(), expected);
}

// A node's records are noticed at the first report after it fires. When that is a link that
// failed or a call, they wait for the link that passes and take it; the records of a sub-parser
// in between keep their own, and those of one that failed go with it.
TEST(RunRecorder, RecordsNoticedBeforeTheirNodesLinkPassesTakeThatLink) {
    const ParserDef main{0,
                         3,
                         {{PushTag(u"a"), {Match(u"z", 1), Call(2, 1), Call(1, 1)}},
                          {SetText(), {Match(u"q", 2), Match(u"b", 2)}},
                          {PopTag(), {To(3)}},
                          {{}, {}}}};
    const ParserDef closes{
        0, 2, {{PushTag(u"s"), {Match(u"a", 1)}}, {PopTag(), {To(2)}}, {{}, {}}}};
    const ParserDef fails{0, 1, {{PushTag(u"x"), {Match(u"y", 1)}}, {{}, {}}}};
    Engine g = Build({main, closes, fails});
    RunRecorder rec;
    rec.TrackOrigins(g.e);
    ASSERT_EQ(RunObserved(g, rec, u"ab", {}).result, RunResult::kSuccess);
    ASSERT_EQ(RecordLines(*g),
              (std::vector<std::string>{"push:a", "push:s", "pop", "text:", "pop"}));
    using O = korvel::parserprocess::RecordOrigin;
    // parser, node, link, from, to
    const std::vector<O> expected{
        {0, 0, 2, 0, 2}, {1, 0, 0, 0, 1}, {1, 1, 0, 1, 1}, {0, 1, 1, 1, 1}, {0, 2, 0, 2, 2}};
    EXPECT_EQ(rec.Origins(), expected);
}

// A recorder that keeps only the explanation is not told of the steps onto plain nodes; its
// explanation must still be the full recorder's, node overflows at a plain node included.
TEST(RunRecorder, AnExplanationAloneIsTheFullRecordersExplanation) {
    std::mt19937 rng(20261214);
    int outcomes[4] = {0, 0, 0, 0};
    for (int round = 0; round < 3000; ++round) {
        Engine g = random_graph::ToEngine(random_graph::RandomGraph(rng));
        g->depthLimit = 6;
        g->nodeLimit = round % 2 ? 40 : 3;
        const string text = random_graph::RandomText(rng);
        RunRecorder full, alone(RunRecorder::Keep::kExplanation);
        const Observed a = RunObserved(g, full, text, {});
        const Observed b = RunObserved(g, alone, text, {});
        ASSERT_EQ(b.result, a.result) << "round " << round;
        ASSERT_EQ(b.position, a.position) << "round " << round;
        ASSERT_EQ(Chain(alone.Explanation()), Chain(full.Explanation())) << "round " << round;
        ASSERT_EQ(alone.Explanation().position, full.Explanation().position) << "round " << round;
        ASSERT_EQ(b.text, a.text) << "round " << round;
        ++outcomes[static_cast<int>(a.result)];
    }
    // Successes, failures and both overflows all came up.
    for (int n : outcomes) EXPECT_GT(n, 20);
}

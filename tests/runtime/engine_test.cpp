// Behaviour of the parser process engine: link choice, sub-parser isolation, limits, text stack,
// positions.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/engine_builder.h"

using namespace gorva_test;
using Lines = std::vector<std::string>;

namespace {

struct Outcome {
    RunResult result;
    int position;
};

Outcome RunOn(Engine& g, const string& text) {
    int pos = -7;
    const RunResult r = g->Run(&text, &pos);
    return {r, pos};
}

}  // namespace

TEST(Engine, StraightStartToEndRunsOnlyTheStartCommand) {
    // 0 start (PushTag s) -> 1 end (PushTag e, never executed).
    Engine g = Build({{0, 1, {{PushTag(u"s"), {To(1)}}, {PushTag(u"e"), {}}}}});
    const Outcome o = RunOn(g, u"xyz");
    EXPECT_EQ(o.result, RunResult::kSuccess);
    EXPECT_EQ(o.position, 0);
    EXPECT_EQ(RecordLines(*g), (Lines{"push:s"}));
}

TEST(Engine, FirstPassingLinkWinsWithoutReturningToTheChoice) {
    // Both links of node 0 pass on "a"; the first leads to a node that needs "b", the second to
    // one that needs "c". On "ac" the run fails: the second link is never tried.
    Engine g = Build({{0,
                       3,
                       {{{}, {Match(u"a", 1), Match(u"a", 2)}},
                        {PushTag(u"first"), {Match(u"b", 3)}},
                        {PushTag(u"second"), {Match(u"c", 3)}},
                        {{}, {}}}}});
    Outcome o = RunOn(g, u"ac");
    EXPECT_EQ(o.result, RunResult::kFailed);
    EXPECT_EQ(o.position, 1);              // furthest point a passing link reached
    EXPECT_TRUE(RecordLines(*g).empty());  // a failed run keeps no records
    o = RunOn(g, u"ab");
    EXPECT_EQ(o.result, RunResult::kSuccess);
    EXPECT_EQ(o.position, 2);
    EXPECT_EQ(RecordLines(*g), (Lines{"push:first"}));
}

TEST(Engine, FailingSubParserLeavesNoTextAndNoRecords) {
    // Parser 1 pushes a tag, collects "a" into the text, then needs "z" and fails.
    // Parser 0 calls it first; when it fails, the second link (no condition) goes on at the
    // unchanged position and records the text, which must still be empty.
    const ParserDef sub{
        0, 2, {{PushTag(u"lost"), {Match(u"a", 1, 1)}}, {SetText(), {Match(u"z", 2)}}, {{}, {}}}};
    const ParserDef main{
        0, 2, {{{}, {Call(1, 2), To(1)}}, {SetText(), {Match(u"ab", 2, 1)}}, {SetText(), {}}}};
    Engine g = Build({main, sub});
    const Outcome o = RunOn(g, u"ab");
    EXPECT_EQ(o.result, RunResult::kSuccess);
    EXPECT_EQ(o.position, 2);  // "ab" consumed from 0: the sub-parser's "a" was undone
    EXPECT_EQ(RecordLines(*g), (Lines{"text:"}));
}

TEST(Engine, SucceedingSubParserHandsBackOnlyItsFinalCurrentText) {
    // The caller collects "x"; the sub-parser sees "x", appends "y", pushes a fresh entry with
    // "z" and returns without popping it: the caller's text becomes "z" (the top entry), the
    // entry below is dropped. Then the caller records its text.
    const ParserDef sub{0,
                        3,
                        {{SetText(), {Match(u"y", 1, 1)}},
                         {PushText(), {Match(u"z", 2, 1)}},
                         {{}, {To(3)}},
                         {{}, {}}}};
    const ParserDef main{
        0, 3, {{{}, {Match(u"x", 1, 1)}}, {{}, {Call(1, 2)}}, {SetText(), {To(3)}}, {{}, {}}}};
    Engine g = Build({main, sub});
    const Outcome o = RunOn(g, u"xyz");
    EXPECT_EQ(o.result, RunResult::kSuccess);
    EXPECT_EQ(o.position, 3);
    EXPECT_EQ(RecordLines(*g), (Lines{"text:x", "text:z"}));
}

TEST(Engine, FurthestPositionAfterAFailedRunCountsFailedSubParsers) {
    // The sub-parser reaches position 4 ("abcd") before failing on "!"; the caller then fails
    // right away on its own alternatives at position 0.
    const ParserDef sub{0, 2, {{{}, {Match(u"abcd", 1)}}, {{}, {Match(u"!", 2)}}, {{}, {}}}};
    const ParserDef main{0, 1, {{{}, {Call(1, 1), Match(u"q", 1)}}, {{}, {}}}};
    Engine g = Build({main, sub});
    const Outcome o = RunOn(g, u"abcdef");
    EXPECT_EQ(o.result, RunResult::kFailed);
    EXPECT_EQ(o.position, 4);
}

TEST(Engine, KeptFailedRecordsAreTheStartParsersUpToWhereItGaveUp) {
    // The start parser pushes "a", calls a sub-parser that succeeds (pushing "ok"), then calls
    // one that pushes "lost" and fails, and has no other way on. Kept records are the start
    // parser's and the succeeding sub-parser's; the failing one's are gone as always, and the
    // result and position are those of a run that keeps nothing.
    const ParserDef good{0, 1, {{PushTag(u"ok"), {Match(u"x", 1)}}, {{}, {}}}};
    const ParserDef bad{
        0, 2, {{PushTag(u"lost"), {Match(u"y", 1)}}, {{}, {Match(u"!", 2)}}, {{}, {}}}};
    const ParserDef main{
        0, 3, {{PushTag(u"a"), {Call(1, 1)}}, {{}, {Call(2, 2)}}, {{}, {To(3)}}, {{}, {}}}};
    for (bool keep : {false, true}) {
        Engine g = Build({main, good, bad});
        g->SetKeepFailedRecords(keep);
        const Outcome o = RunOn(g, u"xyz");
        EXPECT_EQ(o.result, RunResult::kFailed);
        EXPECT_EQ(o.position, 2);
        EXPECT_EQ(RecordLines(*g), keep ? (Lines{"push:a", "push:ok"}) : Lines{}) << keep;
        // A success is the same either way, and the next run starts afresh.
        const Outcome again = RunOn(g, u"xy!");
        EXPECT_EQ(again.result, RunResult::kSuccess);
        EXPECT_EQ(RecordLines(*g), (Lines{"push:a", "push:ok", "push:lost"}));
    }
}

TEST(Engine, DepthBudgetAdmits256NestedInvocations) {
    // A chain: parser i calls parser i+1; the last one goes straight to its end.
    auto chain = [](int parsers) {
        std::vector<ParserDef> ps;
        for (int i = 0; i + 1 < parsers; ++i)
            ps.push_back({0, 1, {{PushTag(u"p"), {Call(i + 1, 1)}}, {{}, {}}}});
        ps.push_back({0, 1, {{{}, {To(1)}}, {{}, {}}}});
        return Build(ps);
    };
    Engine ok = chain(256);
    EXPECT_EQ(RunOn(ok, u"").result, RunResult::kSuccess);
    EXPECT_EQ(RecordLines(*ok).size(), 255u);
    Engine over = chain(257);
    const Outcome o = RunOn(over, u"");
    EXPECT_EQ(o.result, RunResult::kOverflow);
    EXPECT_TRUE(RecordLines(*over).empty());
}

TEST(Engine, SelfRecursionAtTheSamePositionOverflowsTheNesting) {
    // The overflow is not caught by the caller's next link: it ends the whole run.
    Engine g = Build({{0, 1, {{{}, {Match(u"a", 0), Call(0, 1), To(1)}}, {{}, {}}}}});
    const Outcome o = RunOn(g, u"aaa");
    EXPECT_EQ(o.result, RunResult::kOverflow);
    EXPECT_EQ(o.position, 3);
}

TEST(Engine, NodeLimitCountsNodesOfOneInvocation) {
    // A chain of n plain nodes, the last leading to the end node.
    auto chain = [](int n) {
        ParserDef p{0, n, {}};
        for (int i = 0; i < n; ++i) p.nodes.push_back({{}, {To(i + 1)}});
        p.nodes.push_back({{}, {}});
        return Build({p});
    };
    struct Case {
        int limit, nodes;
        RunResult result;
    };
    constexpr RunResult kOk = RunResult::kSuccess, kOver = RunResult::kNodeOverflow;
    for (const Case c : {Case{5, 5, kOk}, Case{5, 6, kOver}, Case{1, 1, kOk}, Case{1, 2, kOver}}) {
        Engine g = chain(c.nodes);
        g->nodeLimit = c.limit;
        EXPECT_EQ(RunOn(g, u"").result, c.result) << c.limit << " " << c.nodes;
    }
    // The limit is per invocation: two sub-parser calls of 4 nodes each fit a limit of 5.
    const ParserDef four{
        0, 4, {{{}, {To(1)}}, {{}, {To(2)}}, {{}, {To(3)}}, {{}, {To(4)}}, {{}, {}}}};
    Engine g = Build({{0, 2, {{{}, {Call(1, 1)}}, {{}, {Call(1, 2)}}, {{}, {}}}}, four});
    g->nodeLimit = 5;
    EXPECT_EQ(RunOn(g, u"").result, RunResult::kSuccess);
}

TEST(Engine, LoopThatConsumesNothingEndsWithNodeOverflow) {
    Engine g = Build({{0, 2, {{{}, {Match(u"a", 1)}}, {{}, {Match(u"x*", 1)}}, {{}, {}}}}});
    const Outcome o = RunOn(g, u"ab");
    EXPECT_EQ(o.result, RunResult::kNodeOverflow);
    EXPECT_EQ(o.position, 1);
}

TEST(Engine, NodeLimitCountsStepsSinceTheInvocationLastAdvanced) {
    // consumeThenIdle(c): node 0 takes the "a"s one at a time, then leads through a chain of c
    // plain nodes to the end: 1 + c steps after the last "a".
    auto consumeThenIdle = [](int c) {
        ParserDef p{0, c + 1, {{{}, {Match(u"a", 0), To(1)}}}};
        for (int i = 1; i <= c; ++i) p.nodes.push_back({{}, {To(i + 1)}});
        p.nodes.push_back({{}, {}});
        return p;
    };
    // cycle(k): a loop of k nodes of which only node 0 consumes ("a"); k steps between two
    // advances. Node 0 leads to the end when no "a" is left.
    auto cycle = [](int k) {
        ParserDef p{0, k, {{{}, {Match(u"a", 1), To(k)}}}};
        for (int i = 1; i < k; ++i) p.nodes.push_back({{}, {To(i + 1 < k ? i + 1 : 0)}});
        p.nodes.push_back({{}, {}});
        return p;
    };
    struct Case {
        const char* what;
        ParserDef parser;
        string text;
        RunResult result;
        int position;
    };
    constexpr RunResult kOk = RunResult::kSuccess, kOver = RunResult::kNodeOverflow;
    const Case cases[] = {
        {"never advances: the limit counts from the start", consumeThenIdle(4), u"", kOk, 0},
        {"never advances, one step too many", consumeThenIdle(5), u"", kOver, 0},
        {"advances, then exactly the limit", consumeThenIdle(4), u"aaaaaa", kOk, 6},
        {"advances, then one step too many", consumeThenIdle(5), u"aaaaaa", kOver, 6},
        {"alternates, the limit between advances", cycle(5), u"aaaaaa", kOk, 6},
        {"alternates, one step too many between advances", cycle(6), u"aaaaaa", kOver, 1},
    };
    for (const Case& c : cases) {
        Engine g = Build({c.parser});
        g->nodeLimit = 5;
        const Outcome o = RunOn(g, c.text);
        EXPECT_EQ(o.result, c.result) << c.what;
        EXPECT_EQ(o.position, c.position) << c.what;
    }
}

TEST(Engine, SubParserThatAdvancesIsProgressForItsCaller) {
    // The caller loops on node 0 over sub-parser calls; each call of parser 1 takes three
    // steps of its own and one "a". Parser 2 takes no text: calling it is no progress.
    const ParserDef takesA{0, 3, {{{}, {Match(u"a", 1)}}, {{}, {To(2)}}, {{}, {To(3)}}, {{}, {}}}};
    const ParserDef takesNothing{0, 1, {{{}, {To(1)}}, {{}, {}}}};
    Engine g = Build({{0, 1, {{{}, {Call(1, 0), To(1)}}, {{}, {}}}}, takesA});
    g->nodeLimit = 3;
    Outcome o = RunOn(g, u"aaaaaaaaaa");
    EXPECT_EQ(o.result, RunResult::kSuccess);
    EXPECT_EQ(o.position, 10);
    // After one "a" the caller calls parser 2 again and again at the same position.
    g = Build({{0, 2, {{{}, {Match(u"a", 1)}}, {{}, {Call(1, 1)}}, {{}, {}}}}, takesNothing});
    g->nodeLimit = 3;
    o = RunOn(g, u"aaaa");
    EXPECT_EQ(o.result, RunResult::kNodeOverflow);
    EXPECT_EQ(o.position, 1);
}

TEST(Engine, FlatCsvConverterRunsLongTextsWithTheDefaultLimit) {
    // The start parser loops once per row, so its steps grow with the text; each row
    // advances, so the default limit never stops it.
    string text;
    for (int row = 0; row < 60000; ++row) text += u"a,bc\n";
    Engine g = CsvLikeConverter();
    ASSERT_EQ(g->nodeLimit, korvel::ParserProcess::kDefaultNodeLimit);
    const Outcome o = RunOn(g, text);
    EXPECT_EQ(o.result, RunResult::kSuccess);
    EXPECT_EQ(o.position, static_cast<int>(text.size()));
}

TEST(Engine, PopTextWithOneEntryKeepsTheText) {
    // Collect "ab", pop (no-op with one entry), record; push, collect "c", pop, record.
    Engine g = Build({{0,
                       6,
                       {{{}, {Match(u"ab", 1, 1)}},
                        {PopText(), {To(2)}},
                        {SetText(), {To(3)}},
                        {PushText(), {Match(u"c", 4, 1)}},
                        {SetText(), {To(5)}},
                        {PopText(), {To(7)}},
                        {{}, {}},
                        {SetText(), {To(8)}},
                        {ClearText(), {To(9)}},
                        {SetText(), {To(6)}}}}});
    EXPECT_EQ(RunOn(g, u"abc").result, RunResult::kSuccess);
    EXPECT_EQ(RecordLines(*g), (Lines{"text:ab", "text:c", "text:ab", "text:"}));
}

TEST(Engine, RecordsHoldTheirValuesWhenTheyFired) {
    // SetText and SetAttrText copy the text; a later ClearText must not change them.
    Engine g = Build({{0,
                       4,
                       {{{}, {Match(u"\\d+", 1, 1)}},
                        {SetText(), {To(2)}},
                        {SetAttrText(u"n"), {To(3)}},
                        {ClearText(), {To(5)}},
                        {{}, {}},
                        {SetText(), {To(4)}}}}});
    EXPECT_EQ(RunOn(g, u"42").result, RunResult::kSuccess);
    EXPECT_EQ(RecordLines(*g), (Lines{"text:42", "attr:n=42", "text:"}));
}

TEST(Engine, TextAfterANulIsInvisibleToConditions) {
    const string text(u"ab\0cd", 5);
    struct Case {
        const char16_t* pattern;
        RunResult result;
        int position;
    };
    constexpr RunResult kOk = RunResult::kSuccess, kFail = RunResult::kFailed;
    for (const Case c : {Case{u"ab$", kOk, 2}, Case{u".*", kOk, 2}, Case{u"ab.", kFail, 0},
                         Case{u"[^x]*", kOk, 2}, Case{u"ab\\z", kOk, 2}}) {
        Engine g = Build({{0, 1, {{{}, {Match(c.pattern, 1)}}, {{}, {}}}}});
        const Outcome o = RunOn(g, text);
        EXPECT_EQ(o.result, c.result) << korvel::ToUtf8(c.pattern);
        EXPECT_EQ(o.position, c.position) << korvel::ToUtf8(c.pattern);
    }
    // The first NUL is found wherever it lies (the search goes eight units at a time).
    Engine g = Build({{0, 1, {{{}, {Match(u"[^x]*", 1)}}, {{}, {}}}}});
    for (size_t length : {1u, 7u, 8u, 9u, 16u, 17u, 40u})
        for (size_t nul = 0; nul <= length; ++nul) {
            string t(length, u'a');
            if (nul < length) t[nul] = u'\0';
            EXPECT_EQ(RunOn(g, t).position, static_cast<int>(nul)) << length << " " << nul;
        }
}

TEST(Engine, RunsAreIndependent) {
    Engine g = Build({{0, 1, {{PushTag(u"r"), {Match(u"a+", 1, 1)}}, {{}, {}}}}});
    EXPECT_EQ(RunOn(g, u"aa").result, RunResult::kSuccess);
    EXPECT_EQ(RunOn(g, u"b").result, RunResult::kFailed);
    EXPECT_TRUE(RecordLines(*g).empty());
    EXPECT_EQ(RunOn(g, u"a").result, RunResult::kSuccess);
    EXPECT_EQ(RecordLines(*g), (Lines{"push:r"}));
}

TEST(Engine, BadIndicesFailTheRunInsteadOfCrashing) {
    // Start parser out of range; a link whose next is out of range; a sub-parser out of range.
    Engine none = NewEngine();
    EXPECT_EQ(RunOn(none, u"x").result, RunResult::kFailed);
    Engine badStart = Build({{0, 1, {{{}, {To(1)}}, {{}, {}}}}}, 3);
    EXPECT_EQ(RunOn(badStart, u"x").result, RunResult::kFailed);
    Engine badNext = Build({{0, 1, {{{}, {To(9)}}, {{}, {}}}}});
    EXPECT_EQ(RunOn(badNext, u"x").result, RunResult::kFailed);
    Engine badSub = Build({{0, 1, {{{}, {Call(4, 1)}}, {{}, {}}}}});
    const Outcome o = RunOn(badSub, u"x");
    EXPECT_EQ(o.result, RunResult::kFailed);
    EXPECT_EQ(o.position, 0);
    // Construction operations refuse indices outside the counts they were given.
    Engine g = NewEngine();
    g->SetParserCount(1);
    EXPECT_FALSE(g->SetParser(0, 0, 2, 2));
    EXPECT_FALSE(g->SetParser(0, -1, 0, 2));
    EXPECT_FALSE(g->SetParser(1, 0, 1, 2));
    EXPECT_TRUE(g->SetParser(0, 0, 1, 2));
    EXPECT_FALSE(g->SetNode(0, 2, {}, 1));
    EXPECT_FALSE(g->SetLink(0, 0, 0, {}, -1, 1));  // node 0 has no links yet
}

namespace {
// Records the stack address at which it is tested; never passes.
class StackProbe : public korvel::IParserCond, public virtual korvel::object_base {
public:
    std::vector<uintptr_t>* seen;
    explicit StackProbe(std::vector<uintptr_t>* s) : seen(s) {}
    void GetClassId(korvel::iid& out) override { out = {1, 2, 3, 4}; }
    bool Test(korvel::IParserService*, const string*, int*) override {
        seen->push_back(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
        return false;
    }
    bool Save(korvel::IStreamWrite*) override { return true; }
    bool Load(korvel::IStreamRead*) override { return true; }
    void* query_interface(const korvel::iid& id) noexcept override {
        if (id == korvel::IParserCond_IID::get()) return static_cast<korvel::IParserCond*>(this);
        return object_base::query_interface(id);
    }
};
}  // namespace

TEST(Engine, FullNestingBudgetUsesLittleStack) {
    // Parser i first tests the probe (which fails), then calls parser i+1; 256 levels.
    std::vector<uintptr_t> seen;
    std::vector<ParserDef> ps;
    for (int i = 0; i < 256; ++i) {
        ParserDef p{0, 1, {{{}, {}}, {{}, {}}}};
        p.nodes[0].links.push_back({korvel::make_object<StackProbe>(&seen), -1, 1});
        if (i + 1 < 256)
            p.nodes[0].links.push_back(Call(i + 1, 1));
        else
            p.nodes[0].links.push_back(To(1));
        ps.push_back(p);
    }
    Engine g = Build(ps);
    EXPECT_EQ(g->Run(nullptr, nullptr), RunResult::kSuccess);
    ASSERT_EQ(seen.size(), 256u);
    const double perLevel = static_cast<double>(seen.front() - seen.back()) / 255.0;
    std::printf("engine stack per nesting level: %.0f bytes (256 levels: %.1f KiB)\n", perLevel,
                perLevel * 256 / 1024);
    RecordProperty("bytes_per_level", static_cast<int>(perLevel));
    // Generous bound (sanitizer builds have bigger frames): the whole budget under 1 MiB,
    // an eighth of the usual 8 MiB main-thread stack.
    EXPECT_LT(perLevel * 256, 1024.0 * 1024);
}

TEST(Engine, CreatedThroughTheTypedHolderAndBuiltInCode) {
    // The way the project build step creates an engine: a typed holder owns it, the concrete
    // pointer serves the construction operations.
    korvel::XmlParserProcessHolder holder =
        korvel::XmlParserProcessHolder::create<korvel::XmlParserProcess>();
    auto* engine = static_cast<korvel::XmlParserProcess*>(holder.get());
    engine->SetParserCount(1);
    engine->SetStartParser(0);
    ASSERT_TRUE(engine->SetParser(0, 0, 1, 2));
    ASSERT_TRUE(engine->SetNode(0, 0, PushTag(u"x"), 1));
    ASSERT_TRUE(engine->SetLink(0, 0, 0, Re(u"a+", 1), -1, 1));
    ASSERT_TRUE(engine->SetNode(0, 1, {}, 0));
    const string text = u"aa";
    int pos = 0;
    EXPECT_EQ(engine->Run(&text, &pos), RunResult::kSuccess);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(engine->GetText(), u"aa");
    EXPECT_EQ(RecordLines(*engine), (Lines{"push:x"}));
}

TEST(Engine, RaisedCancelFlagEndsTheRunAndKeepsNoRecords) {
    // A sub-parser pushes a tag, then the caller loops; the flag is checked wherever links
    // are tried.
    Engine g = Build({{0, 2, {{PushTag(u"a"), {Call(1, 1)}}, {{}, {To(1)}}, {{}, {}}}},
                      {0, 1, {{PushTag(u"b"), {To(1)}}, {{}, {}}}}});
    std::atomic<bool> cancel{true};
    g->SetCancelFlag(&cancel);
    Outcome o = RunOn(g, u"x");
    EXPECT_EQ(o.result, RunResult::kCancelled);
    EXPECT_TRUE(RecordLines(*g).empty());
    g->SetCancelFlag(nullptr);
    g->nodeLimit = 50;
    EXPECT_EQ(RunOn(g, u"x").result,
              RunResult::kNodeOverflow);  // without the flag the loop runs into the limit
}

TEST(Engine, RaisedCancelFlagStopsACycleOfPlainNodesUnderTheLargestLimit) {
    // Three nodes linked in a ring without a condition, and the limit gorva-run's
    // --node-limit 0 sets: the flag stops the ring at once, not after 2^31 steps.
    Engine g =
        Build({{0, 3, {{{}, {To(1)}}, {PushTag(u"a"), {To(2)}}, {PopTag(), {To(0)}}, {{}, {}}}}});
    g->nodeLimit = INT32_MAX;
    std::atomic<bool> cancel{true};
    g->SetCancelFlag(&cancel);
    EXPECT_EQ(RunOn(g, u"x").result, RunResult::kCancelled);
}

namespace {
struct PassedPositions : korvel::parserprocess::IRunTextRelease {
    std::vector<size_t> at;
    void Passed(size_t position) override { at.push_back(position); }
};
}  // namespace

TEST(Engine, TellsHowFarTheStartParserHasGoneForGood) {
    // Rows "a,bc\n": the start parser stands at 4, 5, 9, 10, … (a row's fields, then its line
    // end); the sub-parsers' positions in between are never told.
    string text;
    for (int row = 0; row < 6; ++row) text += u"a,bc\n";
    struct Case {
        size_t every;
        std::vector<size_t> told;
    };
    for (const Case& c : {Case{12, {14, 29}},
                          Case{1, {4, 5, 9, 10, 14, 15, 19, 20, 24, 25, 29, 30}}, Case{100, {}}}) {
        Engine g = CsvLikeConverter();
        PassedPositions passed;
        g->SetTextRelease(&passed, c.every);
        EXPECT_EQ(RunOn(g, text).result, RunResult::kSuccess);
        EXPECT_EQ(passed.at, c.told) << c.every;
        // A second run counts afresh.
        passed.at.clear();
        EXPECT_EQ(RunOn(g, text).result, RunResult::kSuccess);
        EXPECT_EQ(passed.at, c.told) << c.every;
    }
    // A condition of another class may read any of the text: nothing is told.
    std::vector<uintptr_t> seen;
    Engine g = Build(
        {{0,
          2,
          {{{}, {Match(u"a,bc\\n", 0), {korvel::make_object<StackProbe>(&seen), -1, 1}, To(1)}},
           {{}, {Match(u"\\z", 2)}},
           {{}, {}}}}});
    PassedPositions passed;
    g->SetTextRelease(&passed, 1);
    EXPECT_EQ(RunOn(g, text).result, RunResult::kSuccess);
    EXPECT_FALSE(seen.empty());
    EXPECT_TRUE(passed.at.empty());
}

// Lint: each rule on a graph that has its fault and on one that does not, the patterns lint
// reads, the project's messages and places, and no claim that a real run contradicts.
#include "project/lint.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <ostream>
#include <random>

#include "project/pattern_shape.h"
#include "project_fixture.h"
#include "runtime/command_table.h"
#include "runtime/parser_process.h"
#include "tests/support/random_graphs.h"

namespace document {
// Findings as failures print them.
void PrintTo(const LintFinding& f, std::ostream* os) {
    *os << "{rule " << static_cast<int>(f.rule) << ", parser " << f.parser << ", node " << f.node
        << ", link " << f.link << ", other " << f.otherLink << ", \"" << f.detail << "\", before "
        << f.before << "}";
}
}  // namespace document

namespace {

using namespace document;
using R = LintRule;

// Graphs written by index: node 0 is Start and node 1 End in every parser below.
LintLink To(int next) { return LintLink{kCondNone, {}, kTextAdvance, {}, -1, next}; }
LintLink Re(std::u16string_view re, int next, int32_t action = kTextAdvance) {
    return LintLink{kCondRegex, string(re), action, {}, -1, next};
}
LintLink Calls(std::u16string_view name, int parser, int next) {
    return LintLink{kCondParser, {}, kTextAdvance, string(name), parser, next};
}
LintNode Node(std::vector<LintLink> links, int32_t command = kCmdNone,
              std::u16string_view tag = u"") {
    return LintNode{command, string(tag), false, std::move(links)};
}
LintParser Parser(std::u16string_view name, std::vector<LintNode> nodes) {
    nodes.insert(nodes.begin() + 1, Node({}, kCmdEnd));  // End at 1; Start's node stays at 0
    return LintParser{string(name), 0, 1, std::move(nodes)};
}
LintGraph Graph(std::vector<LintParser> parsers) { return LintGraph{std::move(parsers), 0}; }
LintFinding At(R rule, int parser, int node = -1, int link = -1, int other = -1,
               std::string detail = {}, int before = -1) {
    return LintFinding{rule, parser, node, link, other, std::move(detail), before};
}

struct RuleCase {
    const char* name;
    LintGraph positive;
    std::vector<LintFinding> expected;  // exactly what lint finds in the positive graph
    LintGraph negative;                 // where it finds nothing
};

// Node lists below omit End: Parser() inserts it at index 1, so the first entry is node 0 and
// the second node 2.
std::vector<RuleCase> RuleCases() {
    const LintNode end2 = Node({To(1)});
    return {
        {"a link after one that always passes",
         Graph({Parser(u"P", {Node({To(2), Re(u"a", 2)}), Node({Re(u"\\s*", 1), Re(u"b", 1)})})}),
         {At(R::kNeverTried, 0, 0, 1, 0), At(R::kNeverTried, 0, 2, 1, 0)},
         Graph({Parser(u"P", {Node({Re(u"a", 2), Re(u"$", 2), To(2)}), end2})})},
        {"a link with the condition of an earlier one",
         Graph({Parser(u"P", {Node({Re(u"a", 2), Calls(u"Q", 1, 2), Re(u"a", 1, kTextTestOnly),
                                    Calls(u"Q", 1, 1)}),
                              end2}),
                Parser(u"Q", {Node({Re(u"q", 1)})})}),
         {At(R::kSameCondition, 0, 0, 2, 0), At(R::kSameCondition, 0, 0, 3, 1)},
         Graph({Parser(u"P", {Node({Re(u"a", 2), Re(u"A", 2), Calls(u"Q", 1, 1)}), end2}),
                Parser(u"Q", {Node({Re(u"q", 1)})})})},
        // Node 2 stands past End (a run returns on arriving there), node 3 nowhere; node 4 is
        // a comment box.
        {"a node Start does not reach",
         Graph({LintParser{u"P",
                           0,
                           1,
                           {Node({Re(u"a", 1)}), Node({To(2)}, kCmdEnd), Node({To(1)}),
                            Node({To(1)}), LintNode{kCmdDesc, {}, true, {}}}}}),
         {At(R::kUnreachable, 0, 2), At(R::kUnreachable, 0, 3)},
         Graph({Parser(u"P", {Node({Re(u"a", 2)}), end2, LintNode{kCmdDesc, {}, true, {}}})})},
        {"a node that does not reach End",
         Graph({Parser(u"P", {Node({Re(u"a", 1), Re(u"b", 2)}), Node({Re(u"c", 2)})})}),
         {At(R::kDeadEnd, 0, 2)},
         Graph({Parser(u"P", {Node({Re(u"a", 1), Re(u"b", 2)}), Node({Re(u"c", 2), To(1)})})})},
        {"a parser the start parser does not call",
         Graph({Parser(u"P", {Node({Re(u"a", 1)})}), Parser(u"Lonely", {Node({Re(u"b", 1)})})}),
         {At(R::kUncalled, 1)},
         Graph({Parser(u"P", {Node({Calls(u"Q", 1, 1)})}), Parser(u"Q", {Node({Re(u"b", 1)})})})},
        // A loop that goes round empty wherever no b follows; the guarded loop of the
        // examples would go round empty only at the end, where the `\z` before it passes first.
        {"a loop that can go round without consuming",
         Graph({Parser(u"P",
                       {Node({Re(u"a", 2)}), Node({Re(u"b", 1), Re(u"x*", 3)}), Node({To(2)})})}),
         {At(R::kEmptyLoop, 0, 2, 1, -1, "nodes #2, #3, at the end of the text")},
         Graph({Parser(u"P", {Node({Re(u"a", 2)}), Node({Re(u"\\z", 1), Re(u"\\s*(?:,|\\z)", 3)}),
                              Node({To(2)})})})},
        {"parsers that call each other before consuming",
         Graph({Parser(u"Expr", {Node({Re(u"a", 1), Calls(u"Sum", 1, 1)})}),
                Parser(u"Sum", {Node({Re(u"\\s*", 2)}), Node({Calls(u"Expr", 0, 3)}),
                                Node({Re(u"\\+", 4)}), Node({Calls(u"Expr", 0, 1)})})}),
         {At(R::kEmptyRecursion, 0, 0, 1, -1, "through \"Expr\", \"Sum\", at the end of the text")},
         Graph({Parser(u"Expr", {Node({Re(u"a", 1), Calls(u"Sum", 1, 1)})}),
                Parser(u"Sum", {Node({Re(u"\\(", 2)}), Node({Calls(u"Expr", 0, 3)}),
                                Node({Re(u"\\)", 1)})})})},
        {"a PopTag some path reaches with no tag open",
         Graph({Parser(u"P", {Node({Re(u"a", 2), Re(u"b", 3)}), Node({To(3)}, kCmdPushTag, u"x"),
                              Node({To(1)}, kCmdPopTag)})}),
         {At(R::kPopWithoutTag, 0, 3)},
         Graph({Parser(u"P", {Node({Re(u"a", 2)}), Node({To(3)}, kCmdPushTag, u"x"),
                              Node({To(1)}, kCmdPopTag)})})},
        // A PushTag without a name opens nothing.
        {"a path to End that leaves a tag open",
         Graph({Parser(u"P", {Node({To(2)}), Node({Re(u"a", 3), Re(u"b", 1)}, kCmdPushTag, u"x"),
                              Node({To(1)}, kCmdPopTag)})}),
         {At(R::kTagLeftOpen, 0, 1)},
         Graph({Parser(u"P", {Node({To(4)}), Node({Re(u"a", 3), Re(u"b", 3)}, kCmdPushTag, u"x"),
                              Node({To(1)}, kCmdPopTag), Node({To(2)}, kCmdPushTag, u"")})})},
        {"a pattern that backtracks catastrophically",
         Graph({Parser(u"P", {Node({Re(u"(a|a)+c", 1)})})}),
         {At(R::kBacktracking, 0, 0, 0, -1, "a|a")},
         Graph({Parser(u"P", {Node({Re(u"(a|b)+c", 1)})})})},
    };
}

TEST(Lint, EachRuleFiresOnItsFaultAndIsSilentWithout) {
    for (const RuleCase& c : RuleCases()) {
        EXPECT_EQ(LintFindings(c.positive), c.expected) << c.name;
        EXPECT_EQ(LintFindings(c.negative), std::vector<LintFinding>()) << c.name;
    }
}

TEST(Lint, PatternShapes) {
    const Tristate Y = Tristate::kYes, N = Tristate::kNo, U = Tristate::kUnknown;
    const struct {
        const char16_t* pattern;
        Tristate everywhere, empty, inMiddle, exponential;
    } cases[] = {
        {u"x*", Y, Y, Y, N},
        {u"(a|)", Y, Y, Y, N},
        {u"[ \\t]*(?:#.*)?", Y, Y, Y, N},
        {u"^", Y, Y, Y, N},
        {u"$", N, Y, Y, N},
        {u"\\z", N, Y, N, N},
        {u"a{0,3}", Y, Y, Y, N},
        {u"(?:\\r\\n)?", Y, Y, Y, N},
        {u"a{2}", N, N, N, N},
        {u"[^,\\r\\n\"]*", Y, Y, Y, N},
        // Catastrophic: ambiguous repetition, then something that can fail.
        {u"(a|a)+c", N, N, N, Y},
        {u"(a+)+b", N, N, N, Y},
        {u"(a*)*b", N, N, N, Y},
        {u"(\\w+\\s?)+$", N, N, N, Y},
        {u"(.*,)*x", N, N, N, Y},
        {u"(?i)(a|A)+!", N, N, N, Y},
        {u"([a-z]|[0-9a])*;", N, N, N, Y},
        {u"(x+x+)+y", N, N, N, Y},
        // Linear: unambiguous, or nothing after the repetition can fail.
        {u"(a|a)+", N, N, N, N},
        // Passes empty everywhere, but PCRE2's limits may fail it first: a blow-up, many empty
        // routes, a consumed text given back, a group repeated without bound (JIT stack).
        {u"(x|x)*$|", U, Y, Y, Y},
        {u"(|){30}$|", U, U, U, N},
        {u".*x|", U, Y, U, N},
        {u"(x|x)*(y|)", U, Y, Y, N},
        {u"(a|b)+c", N, N, N, N},
        {u"(ab|a)*c", N, N, N, N},
        {u"\\d+\\.\\d+", N, N, N, N},
        {u"[^\"]*\"(?:\"[^\"]*\")*", N, N, N, N},
        {u"(a+b)+c", N, N, N, N},
        // Left to a run: back-references, atomic groups, possessive quantifiers, recursion,
        // look-arounds, \G and \K, verbs, a quantifier after a comment.
        {u"(a)\\1", U, U, U, U},
        {u"(?>a+)+b", U, U, U, U},
        {u"a++b", U, U, U, U},
        {u"(?R)|sx", U, U, U, U},
        {u"(?=a)", U, U, U, U},
        {u"(?<=a)|b", U, U, U, U},
        {u"\\Ga|", U, U, U, U},
        {u"a\\K", U, U, U, U},
        {u"(*ACCEPT)a", U, U, U, U},
        {u"a(?#c)*", U, U, U, U},
    };
    for (const auto& c : cases) {
        const PatternShape s = ReadPatternShape(c.pattern);
        const std::string name = korvel::ToUtf8(c.pattern);
        EXPECT_EQ(s.emptyEverywhere, c.everywhere) << name;
        EXPECT_EQ(s.canMatchEmpty, c.empty) << name;
        EXPECT_EQ(s.emptyInMiddle, c.inMiddle) << name;
        EXPECT_EQ(s.exponential, c.exponential) << name;
    }
}

// What a pattern does before a character, whatever follows it: passes consuming nothing ('='),
// fails ('x'), or either ('?'). The classes are those of PCRE2_UCP, folded as it folds them.
TEST(Lint, WhatAPatternDoesBeforeACharacter) {
    const struct {
        const char16_t* pattern;
        char16_t before;
        char expected;
    } cases[] = {
        {u"[^\\n]*", u'\n', '='},   {u"[^\\n]*", u'a', '?'},     {u"\\n?", u'a', '='},
        {u"\\n?", u'\n', '?'},      {u"\\z", u'a', 'x'},         {u"$", u'\n', '='},
        {u"$", 0x2028, '='},        {u"$", u'a', 'x'},           {u"\\b", u'b', '?'},
        {u"\\r?\\n", u'a', 'x'},    {u"(?i)k", 0x212A, '?'},     {u"(?i)s*", 0xE9, '='},
        {u"(?i)[^k]", 0x212A, 'x'}, {u"(?i)\\x{e9}", 0xC9, '?'}, {u"\\d", 0x9E6, '?'},
        {u"\\s", 0x180E, '?'},      {u"[[:cntrl:]]", 0x85, '?'}, {u"\\W", 0x3000, '?'},
        {u"[^\\p{L}]", u'a', '?'},  {u"\\cz|", 0x1A, '?'},       {u"\\cz|", u'z', '='},
        {u"(|){30}$|", u'a', '?'},
    };
    for (const auto& c : cases) {
        const PatternShape s = ReadPatternShape(c.pattern);
        const char got = InRanges(s.emptyBefore, c.before)   ? '='
                         : InRanges(s.failsBefore, c.before) ? 'x'
                                                             : '?';
        EXPECT_EQ(got, c.expected)
            << korvel::ToUtf8(c.pattern) << " before U+" << std::hex << static_cast<int>(c.before);
    }
}

// Graphs on which lint once claimed what a run disproves, and what it says of them now.
TEST(Lint, ClaimsNothingARunDisproves) {
    const struct {
        const char* name;
        LintGraph graph;
        std::vector<LintFinding> expected;
    } cases[] = {
        // Line by line: `[^\n]*` passes empty only before a line feed, which `\n?` then
        // consumes; at the end `\z` leaves the loop.
        {"a loop that consumes before each character and is left at the end",
         Graph({Parser(u"P",
                       {Node({To(2)}), Node({Re(u"\\z", 1), Re(u"[^\\n]*", 3)}, kCmdClearText),
                        Node({To(4)}, kCmdPushTag, u"line"), Node({Re(u"\\n?", 2)}, kCmdPopTag)})}),
         {}},
        // Without the guard it goes round at the end of the text.
        {"the same loop without the guard",
         Graph({Parser(u"P", {Node({To(2)}), Node({Re(u"[^\\n]*", 3)}, kCmdClearText),
                              Node({Re(u"x", 1), Re(u"\\n?", 2)})})}),
         {At(R::kEmptyLoop, 0, 2, 0, -1, "nodes #2, #3, at the end of the text")}},
        // A guard at the end does not help where the loop goes round before other characters.
        {"a guarded loop that goes round before other characters",
         Graph({Parser(u"P", {Node({To(2)}), Node({Re(u"\\z", 1), Re(u"x*", 3)}), Node({To(2)})})}),
         {At(R::kEmptyLoop, 0, 2, 1, -1, "nodes #2, #3, before \"a\"", 'a')}},
        // Recursion that fails where nothing matches: the second link passes.
        {"a pattern with recursion before another",
         Graph({Parser(u"P", {Node({Re(u"(?R)|sx", 1), Re(u"q", 2)}), Node({To(1)})})}),
         {}},
        // Patterns that pass empty everywhere on short texts but fail on long ones.
        {"patterns that run into the matcher's limits",
         Graph({Parser(
             u"P", {Node({Re(u"(x|x)*(y|)", 2), Re(u".*x|", 2), Re(u"q", 1)}), Node({To(1)})})}),
         {}},
        // A parser called again where it was called only when every link on the way passes
        // empty there.
        {"parsers that consume before calling each other",
         Graph({Parser(u"Expr", {Node({Re(u"a", 1), Re(u"\\z", 1), Calls(u"Sum", 1, 1)})}),
                Parser(u"Sum", {Node({Re(u"[^\\n]*", 2)}), Node({Re(u"\\n?", 3)}),
                                Node({Calls(u"Expr", 0, 1)})})}),
         {}},
    };
    for (const auto& c : cases) EXPECT_EQ(LintFindings(c.graph), c.expected) << c.name;
}

// A project's warnings name the parser, the node and the link as the check does, and point at
// the link or node itself.
TEST(Lint, ProjectWarningsSayWhereForTheCommandLineAndTheOutputPane) {
    using namespace gorva_test;
    Document doc;
    ParserDocRef main = NewParser(doc.GetRoot(), u"Main");
    main->SetStart(true, nullptr);
    ParserNodeRef start = NodeOf(main, 0), end = NodeOf(main, 1);
    ParserNodeRef push = AddNode(main, kCmdPushTag);
    NodeProperty p = push->GetProperty();
    p.tagName = u"row";
    push->SetProperty(p, nullptr);
    Connect(start, push);
    ParserLinkRef first = Connect(push, end, Regex(u"\\d*"));
    ParserLinkRef second = Connect(push, end, Regex(u"x"));

    const std::vector<LintWarning> warnings = Lint(&doc);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(LintLine(warnings[0]),
              "parser \"Main\", node #1 (End): a path from Start to End "
              "leaves a tag of this parser open");
    EXPECT_EQ(LintLine(warnings[1]),
              "parser \"Main\", node #2 (PushTag row), link 2: never tried: link 1 before it "
              "always passes");
    const ItemRef parserItem = main;
    EXPECT_EQ(warnings[1].place, (CheckPlace{parserItem->Identity(), second->Identity()}));
    EXPECT_EQ(warnings[0].place, (CheckPlace{parserItem->Identity(), end->Identity()}));

    MessageList messages;
    PlaceList places;
    LintMessages(warnings, messages, &places);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1],
              u"警告: \"Main\" \"PushTag row\" リンク2 \"x\" : "
              u"リンク1が必ず通るため､このリンクは試されません");
    EXPECT_EQ(places[1], warnings[1].place);
    (void)first;
}

// Patterns for the random graphs of the test below: those of random_graphs.h, then constructs
// the pattern reader has to leave alone or read with care, over the texts' letters.
std::vector<std::u16string_view> LintPatternPool() {
    using gorva_test::random_graph::kPatterns;
    std::vector<std::u16string_view> pool(std::begin(kPatterns), std::end(kPatterns));
    for (const char16_t* p :
         {u"(?R)|a\\n",    u"(a)\\1|b",     u"(?=a)",    u"(?!b)a*",   u"(?<=a)|b",  u"\\z",
          u"\\Ga|",        u"a\\K",         u"\\Z",      u"^",         u"\\b",       u"a|",
          u"|a",           u"a??",          u"\\n?",     u"[^\\n]*",   u"(?:a|)*b|", u"(*FAIL)|b",
          u"a(*COMMIT)b|", u"(?(?=a)ab|b)", u"(?1)(a)|", u"(|){12}$|", u"$|",        u"\\r?\\n",
          u"(?i)A|",       u"a(?#c)*",      u"[ab]*+",   u"(?>a*)b|"})
        pool.push_back(p);
    return pool;
}

// Everything a run did that a claim of lint could deny, for failed runs as well: the links each
// invocation tried and passed, the nodes it fired and the parsers entered, with where, in order
// (`seq`); and the nodes of the invocations that succeeded.
class RunLog : public korvel::parserprocess::IRunObserver {
public:
    struct Step {
        int parser, node, link, position, to, invocation, seq;
    };
    std::vector<Step> tried, passed, fired, entered;          // entered: node -1
    std::vector<std::vector<std::pair<int, int>>> succeeded;  // the nodes of each, (parser, node)

    void Enter(int parser, int, int position) override {
        frames_.push_back({parser, -1, invocations_++, {}});
        entered.push_back(At(-1, position, position));
    }
    void AtNode(int node, int position) override {
        Frame& f = frames_.back();
        f.node = node;
        f.nodes.push_back({f.parser, node});
        fired.push_back(At(-1, position, position));
    }
    void LinkFailed(int link, int position) override {
        tried.push_back(At(link, position, position));
    }
    void LinkPassed(int link, int from, int to) override {
        tried.push_back(At(link, from, to));
        passed.push_back(At(link, from, to));
    }
    void Leave(korvel::RunResult result, int) override {
        if (result == korvel::RunResult::kSuccess) succeeded.push_back(frames_.back().nodes);
        frames_.pop_back();
    }

private:
    struct Frame {
        int parser, node, invocation;
        std::vector<std::pair<int, int>> nodes;
    };
    Step At(int link, int from, int to) {
        const Frame& f = frames_.back();
        return {f.parser, f.node, link, from, to, f.invocation, seq_++};
    }
    std::vector<Frame> frames_;
    int invocations_ = 0, seq_ = 0;
};

// A random graph as lint reads it, with the patterns of `pool`.
LintGraph LintGraphOfRandom(const std::vector<gorva_test::random_graph::RParser>& ps,
                            const std::vector<std::u16string_view>& pool) {
    using namespace gorva_test::random_graph;
    // The node command that builds the runtime command a random node holds: the offered row
    // of its runtime class (None, whose row has none, for a node without a command).
    static const std::array<int32_t, kDesc + 1> kCommands = [] {
        std::array<int32_t, kDesc + 1> out{};
        for (int k = 0; k <= kDesc; ++k) {
            const korvel::ParserCmdHolder c = MakeCmd(static_cast<Kind>(k));
            const korvel::RuntimeCommand* row = c ? korvel::FindRuntimeCommand(*c.get()) : nullptr;
            for (const NodeCommandInfo* info : MenuCommands())
                if (info->runtime == row) {
                    out[static_cast<size_t>(k)] = info->command;
                    break;
                }
        }
        return out;
    }();
    LintGraph g;
    g.startParser = 0;
    for (size_t i = 0; i < ps.size(); ++i) {
        LintParser lp{u"P" + korvel::FromUtf8(std::to_string(i)), ps[i].start, ps[i].end, {}};
        for (const RNode& n : ps[i].nodes) {
            LintNode ln{kCommands[n.cmd], u"t", false, {}};
            for (const RLink& l : n.links) {
                if (l.pattern >= 0)
                    ln.links.push_back(Re(pool[static_cast<size_t>(l.pattern)], l.next, l.action));
                else if (l.sub >= 0)
                    ln.links.push_back(
                        Calls(u"P" + korvel::FromUtf8(std::to_string(l.sub)), l.sub, l.next));
                else
                    ln.links.push_back(To(l.next));
            }
            lp.nodes.push_back(std::move(ln));
        }
        g.parsers.push_back(std::move(lp));
    }
    return g;
}

// A run of a random graph from `startParser`, with small limits, and what it did.
struct RandomRun {
    korvel::RunResult result;
    RunLog log;
};
void RunRandom(const std::vector<gorva_test::random_graph::RParser>& ps,
               const std::vector<std::u16string_view>& pool, const string& text, int startParser,
               RandomRun& run) {
    gorva_test::Engine engine = gorva_test::random_graph::ToEngine(
        ps,
        [&](const gorva_test::random_graph::RLink& l) {
            return string(pool[static_cast<size_t>(l.pattern)]);
        },
        startParser);
    engine->depthLimit = 6;
    engine->nodeLimit = 40;
    engine->SetRunObserver(&run.log);
    int pos = 0;
    run.result = engine->Run(&text, &pos);
}

// Whether the invocation of `from` consumed after it, or the run ended other than in an
// overflow (a node overflow when `nodes` is set, a nesting overflow in any case).
bool MovesOn(const RandomRun& run, const RunLog::Step& from, bool nodes) {
    if (run.result != korvel::RunResult::kOverflow &&
        !(nodes && run.result == korvel::RunResult::kNodeOverflow))
        return true;
    return std::any_of(run.log.passed.begin(), run.log.passed.end(), [&](const RunLog::Step& s) {
        return s.invocation == from.invocation && s.seq > from.seq && s.to != s.position;
    });
}

// The claims lint makes about a graph never contradict a run of it: on seeded random graphs with
// patterns of the pool above (some nodes first leave for End at the end of the text, as
// converters do), no run, successful or not, tries a link lint calls never tried, passes one it
// calls never passing, fires a node it calls unreachable, enters a parser it calls uncalled, or
// completes an invocation through a node it calls a dead end. A run that comes to a loop lint
// says goes round without consuming, or enters a parser lint says calls itself, at the place
// lint names consumes nothing more in that invocation and ends in an overflow; and so does a run
// started right there (the loop's parser started at its node, or the recursing parser, on a text
// that begins at the place).
TEST(Lint, NoClaimContradictsARunOfARandomGraph) {
    using namespace gorva_test::random_graph;
    const std::vector<std::u16string_view> pool = LintPatternPool();
    const int endOfText =
        static_cast<int>(std::find(pool.begin(), pool.end(), u"\\z") - pool.begin());
    std::mt19937 rng(777);
    std::map<LintRule, int> checked;
    int successes = 0, failures = 0, replays = 0;
    for (int round = 0; round < 6000; ++round) {
        std::vector<RParser> ps = RandomGraph(rng, pool.size());
        for (RParser& p : ps)
            for (RNode& n : p.nodes)
                if (rng() % 4 == 0) n.links.insert(n.links.begin(), RLink{endOfText, 0, -1, p.end});
        const string text = RandomText(rng);
        const std::vector<LintFinding> findings = LintFindings(LintGraphOfRandom(ps, pool));
        RandomRun run;
        RunRandom(ps, pool, text, 0, run);
        ++(run.result == korvel::RunResult::kSuccess ? successes : failures);
        const RunLog& log = run.log;
        // What conditions see at a position: the end of the text (which the first NUL ends), or
        // the character there.
        const size_t visible = std::min(text.find(u'\0'), text.size());
        auto place = [&](const RunLog::Step& s) {
            return static_cast<size_t>(s.position) >= visible ? -1 : int{text[s.position]};
        };
        auto any = [](const std::vector<RunLog::Step>& steps, auto match) {
            return std::any_of(steps.begin(), steps.end(), match);
        };
        for (const LintFinding& f : findings) {
            auto at = [&](const RunLog::Step& s) {
                return s.parser == f.parser && s.node == f.node && s.link == f.link;
            };
            auto arrives = [&](const RunLog::Step& s) {
                return s.parser == f.parser && place(s) == f.before &&
                       (f.rule == R::kEmptyRecursion || s.node == f.node);
            };
            bool contradicted = false;
            switch (f.rule) {
                case R::kNeverTried:
                    contradicted = any(log.tried, at);
                    break;
                case R::kSameCondition:
                    contradicted = any(log.passed, at);
                    break;
                case R::kUnreachable:
                    contradicted = any(log.fired, [&](const RunLog::Step& s) {
                        return s.parser == f.parser && s.node == f.node;
                    });
                    break;
                case R::kDeadEnd:
                    contradicted = std::any_of(
                        log.succeeded.begin(), log.succeeded.end(), [&](const auto& nodes) {
                            return std::find(nodes.begin(), nodes.end(),
                                             std::pair{f.parser, f.node}) != nodes.end();
                        });
                    break;
                case R::kUncalled:
                    contradicted = any(log.entered,
                                       [&](const RunLog::Step& s) { return s.parser == f.parser; });
                    break;
                case R::kEmptyLoop:
                case R::kEmptyRecursion: {
                    // A call on a loop may overflow the nesting first.
                    const bool loop = f.rule == R::kEmptyLoop;
                    const std::vector<RunLog::Step>& steps = loop ? log.fired : log.entered;
                    const auto there = std::find_if(steps.begin(), steps.end(), arrives);
                    if (there != steps.end()) {
                        EXPECT_FALSE(MovesOn(run, *there, loop))
                            << "round " << round << ": run at " << f.detail;
                    }
                    std::vector<RParser> from = ps;
                    if (loop) from[static_cast<size_t>(f.parser)].start = f.node;
                    const string rest = RandomText(rng);
                    RandomRun replay;
                    RunRandom(from, pool,
                              f.before < 0 ? string(rest.empty() ? 0 : 1, u'\0') + rest
                                           : string(1, static_cast<char16_t>(f.before)) + rest,
                              f.parser, replay);
                    ++replays;
                    contradicted = MovesOn(replay, replay.log.entered.at(0), loop);
                    break;
                }
                default:
                    continue;  // claims about paths, or about what a run would do elsewhere
            }
            ++checked[f.rule];
            EXPECT_FALSE(contradicted)
                << "round " << round << ": rule " << static_cast<int>(f.rule) << " at parser "
                << f.parser << " node " << f.node << " link " << f.link << " (" << f.detail << ")";
        }
    }
    EXPECT_GT(successes, 500);
    EXPECT_GT(failures, 500);
    for (R rule : {R::kNeverTried, R::kSameCondition, R::kUnreachable, R::kDeadEnd, R::kUncalled,
                   R::kEmptyLoop, R::kEmptyRecursion})
        EXPECT_GT(checked[rule], 20) << "rule " << static_cast<int>(rule) << " was hardly checked";
}

}  // namespace

// Lint: each rule on a graph that has its fault and on one that does not, the patterns lint
// reads, the project's messages and places, and no claim that a real run contradicts.
#include "project/lint.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "project/pattern_shape.h"
#include "project_fixture.h"
#include "runtime/run_recorder.h"
#include "tests/support/random_graphs.h"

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
               std::string detail = {}) {
    return LintFinding{rule, parser, node, link, other, std::move(detail)};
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
        // A loop that can go round empty in the middle of the text; the guarded loop of the
        // examples goes round empty only at the end, where the `\z` before it passes first.
        {"a loop that can go round without consuming",
         Graph({Parser(u"P",
                       {Node({Re(u"a", 2)}), Node({Re(u"b", 1), Re(u"x*", 3)}), Node({To(2)})})}),
         {At(R::kEmptyLoop, 0, 2, 1, -1, "nodes #2, #3")},
         Graph({Parser(u"P", {Node({Re(u"a", 2)}), Node({Re(u"\\z", 1), Re(u"\\s*(?:,|\\z)", 3)}),
                              Node({To(2)})})})},
        {"parsers that call each other before consuming",
         Graph({Parser(u"Expr", {Node({Re(u"a", 1), Calls(u"Sum", 1, 1)})}),
                Parser(u"Sum", {Node({Re(u"\\s*", 2)}), Node({Calls(u"Expr", 0, 3)}),
                                Node({Re(u"\\+", 4)}), Node({Calls(u"Expr", 0, 1)})})}),
         {At(R::kEmptyRecursion, 0, 0, 1, -1, "through \"Expr\", \"Sum\"")},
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
        {u"$", N, Y, Y, N},
        {u"\\z", N, Y, N, N},
        {u"(?=a)", N, Y, Y, N},
        {u"a{0,3}", Y, Y, Y, N},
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
        // Passes empty everywhere, but PCRE2's match limit may fail it first; not so when the
        // greedy route cannot fail.
        {u"(x|x)*$|", U, Y, Y, Y},
        {u"(x|x)*(y|)", Y, Y, Y, N},
        {u"(a|b)+c", N, N, N, N},
        {u"(ab|a)*c", N, N, N, N},
        {u"\\d+\\.\\d+", N, N, N, N},
        {u"[^\"]*\"(?:\"[^\"]*\")*", N, N, N, N},
        {u"(a+b)+c", N, N, N, N},
        // Left to a run: back-references, atomic groups, possessive quantifiers.
        {u"(a)\\1", U, U, U, U},
        {u"(?>a+)+b", U, U, U, U},
        {u"a++b", U, U, U, U},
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

// The claims lint makes about a graph never contradict a run of it: on seeded random graphs,
// every run that succeeds passed no link lint calls never tried or never passing, went through
// no node it calls unreachable or a dead end, and called no parser it calls uncalled.
TEST(Lint, NoClaimContradictsASuccessfulRunOfARandomGraph) {
    using namespace gorva_test::random_graph;
    std::mt19937 rng(777);
    std::map<LintRule, int> checked;
    int successes = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::vector<RParser> ps = RandomGraph(rng);
        const string text = RandomText(rng);
        LintGraph g;
        g.startParser = 0;
        for (size_t i = 0; i < ps.size(); ++i) {
            LintParser lp{u"P" + korvel::FromUtf8(std::to_string(i)), ps[i].start, ps[i].end, {}};
            for (const RNode& n : ps[i].nodes) {
                static constexpr int32_t kCommands[] = {
                    kCmdNone,        kCmdClearText, kCmdPushTag,  kCmdPopTag,  kCmdSetAttr,
                    kCmdSetAttrText, kCmdSetText,   kCmdPushText, kCmdPopText, kCmdDesc};
                LintNode ln{kCommands[n.cmd], u"t", false, {}};
                for (const RLink& l : n.links) {
                    if (l.pattern >= 0)
                        ln.links.push_back(Re(kPatterns[l.pattern], l.next, l.action));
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
        const std::vector<LintFinding> findings = LintFindings(g);

        gorva_test::Engine engine = ToEngine(ps);
        engine->depthLimit = 6;
        engine->nodeLimit = 40;
        korvel::parserprocess::RunRecorder recorder;
        engine->SetRunObserver(&recorder);
        int pos = 0;
        if (engine->Run(&text, &pos) != korvel::RunResult::kSuccess) continue;
        ++successes;
        const auto counts = recorder.PathCounts();
        auto passed = [&](auto match) { return std::any_of(counts.begin(), counts.end(), match); };
        for (const LintFinding& f : findings) {
            bool contradicted = false;
            switch (f.rule) {
                case R::kNeverTried:
                case R::kSameCondition:
                    contradicted = passed([&](const auto& c) {
                        return c.parser == f.parser && c.node == f.node && c.link == f.link;
                    });
                    break;
                case R::kUnreachable:
                case R::kDeadEnd:
                    contradicted = passed([&](const auto& c) {
                        const RLink& l = ps[static_cast<size_t>(c.parser)]
                                             .nodes[static_cast<size_t>(c.node)]
                                             .links[static_cast<size_t>(c.link)];
                        return c.parser == f.parser && (c.node == f.node || l.next == f.node);
                    });
                    break;
                case R::kUncalled:
                    contradicted = passed([&](const auto& c) { return c.parser == f.parser; });
                    break;
                default:
                    continue;  // claims about what a run would do elsewhere
            }
            ++checked[f.rule];
            EXPECT_FALSE(contradicted)
                << "round " << round << ": rule " << static_cast<int>(f.rule) << " at parser "
                << f.parser << " node " << f.node << " link " << f.link;
        }
    }
    EXPECT_GT(successes, 500);
    for (R rule : {R::kNeverTried, R::kSameCondition, R::kUnreachable, R::kDeadEnd, R::kUncalled})
        EXPECT_GT(checked[rule], 20) << "rule " << static_cast<int>(rule) << " was hardly checked";
}

}  // namespace

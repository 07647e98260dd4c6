#include "project/lint.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "base/kstring.h"
#include "project/link_place.h"
#include "project/pattern_shape.h"
#include "project/strings.h"
#include "project/strong_components.h"
#include "runtime/regular_cond.h"

namespace document {

namespace {

using korvel::GraphLinkRef;
using korvel::GraphNodeRef;
using korvel::GraphRef;

// One row per rule, in the order of LintRule: the command line's words and the workbench's
// text (string table). Checked against the enum below.
struct LintRuleInfo {
    LintRule rule;
    const char* english;  // "[%other]": the earlier link; "[%detail]": the finding's detail
    int textId;
};
constexpr LintRuleInfo kRules[] = {
    {LintRule::kNeverTried, "never tried: link [%other] before it always passes",
     kStrLintNeverTried},
    {LintRule::kSameCondition, "can never pass: link [%other] before it has the same condition",
     kStrLintSameCondition},
    {LintRule::kUnreachable, "cannot be reached from Start", kStrLintUnreachable},
    {LintRule::kDeadEnd, "End cannot be reached from here, so a run that comes here fails",
     kStrLintDeadEnd},
    {LintRule::kUncalled, "the start parser never calls this parser", kStrLintUncalled},
    {LintRule::kEmptyLoop,
     "a loop ([%detail]) can go round without consuming text; a run that does ends in node "
     "overflow",
     kStrLintEmptyLoop},
    {LintRule::kEmptyRecursion,
     "can call itself ([%detail]) before consuming anything; a run that does ends in nesting "
     "overflow",
     kStrLintEmptyRecursion},
    {LintRule::kPopWithoutTag, "PopTag can run with no tag of this parser's own pushes open",
     kStrLintPopWithoutTag},
    {LintRule::kTagLeftOpen, "a path from Start to End leaves a tag of this parser open",
     kStrLintTagLeftOpen},
    {LintRule::kBacktracking,
     "the pattern can backtrack catastrophically (the repeated part \"[%detail]\" can match "
     "one text in many ways and something after it can fail): on a thousand characters it "
     "takes seconds, on a megabyte hours",
     kStrLintBacktracking},
};
constexpr bool RulesInOrder() {
    for (size_t i = 0; i < std::size(kRules); ++i)
        if (static_cast<size_t>(kRules[i].rule) != i) return false;
    return std::size(kRules) == static_cast<size_t>(LintRule::kBacktracking) + 1;
}
static_assert(RulesInOrder(), "kRules must list every LintRule in the enum's order");

// Where a run stands when it goes round a loop or calls a parser again without consuming: at
// the end of the text, or before some character. Conditions see only the text from the
// position on, and what a run does there without consuming depends on nothing else: at each
// node the first link that passes is taken. Lint follows such a run only where it knows what
// every link it tries does there whatever the rest of the text is (it fails, or it passes
// without consuming): so a loop is reported only if a run at one of its nodes surely goes round
// it, and never because each of its links could pass empty somewhere else (`[^\n]*` passes
// empty only before a line feed, where the `\n?` of the same loop consumes it; a converter
// typically tries a `\z` link first, which leaves the loop at the end of the text).
//
// A place is kEndOfText or a character; at the end of the text the matcher's own answer on the
// empty rest decides each pattern, before a character the pattern reader's (see
// pattern_shape.h), and one character stands for every other that all patterns treat alike.
constexpr int kEndOfText = -1;

// What a link does at a place, as far as lint can tell: fails, passes without consuming, or
// either (or consumes).
enum class Step { kFails, kStays, kUnknown };

// What lint knows of one link: decided once per pattern.
struct LinkFacts {
    bool always = false;  // passes at every position
    bool tried = true;    // no earlier link of its node always passes
    // Links without a condition and regex links: whether it passes at the end of the text
    // (without consuming; else it fails there), and the characters before which it surely
    // passes without consuming, or surely fails, whatever follows.
    bool staysAtEnd = false;
    UnitRanges staysBefore, failsBefore;
    PatternShape shape;  // regex links
    bool compiles = true;
};

class Linter {
public:
    explicit Linter(const LintGraph& g) : g_(g) {}

    std::vector<LintFinding> Run() {
        ReadLinks();
        reached_.resize(g_.parsers.size());
        for (int p = 0; p < Parsers(); ++p) {
            LinkOrder(p);
            Patterns(p);
            if (!HasEnds(p)) continue;
            reached_[static_cast<size_t>(p)] = Reached(p);
            Paths(p, reached_[static_cast<size_t>(p)]);
            Tags(p);
        }
        Uncalled();
        for (int place : Places()) {
            outcome_.assign(g_.parsers.size(), Outcome::kNotRun);
            for (int p = 0; p < Parsers(); ++p)
                if (HasEnds(p)) EmptyLoops(p, place);
            EmptyRecursion(place);
        }
        std::sort(out_.begin(), out_.end(), [](const LintFinding& a, const LintFinding& b) {
            return std::tie(a.parser, a.node, a.link, a.rule) <
                   std::tie(b.parser, b.node, b.link, b.rule);
        });
        out_.erase(std::unique(out_.begin(), out_.end(),
                               [](const LintFinding& a, const LintFinding& b) {
                                   return std::tie(a.parser, a.node, a.link, a.rule) ==
                                          std::tie(b.parser, b.node, b.link, b.rule);
                               }),
                   out_.end());
        return out_;
    }

private:
    int Parsers() const { return static_cast<int>(g_.parsers.size()); }
    const LintParser& P(int p) const { return g_.parsers[static_cast<size_t>(p)]; }
    int Nodes(int p) const { return static_cast<int>(P(p).nodes.size()); }
    const LintLink& L(int p, int n, int l) const {
        return P(p).nodes[static_cast<size_t>(n)].links[static_cast<size_t>(l)];
    }
    LinkFacts& F(int p, int n, int l) {
        return facts_[static_cast<size_t>(p)][static_cast<size_t>(n)][static_cast<size_t>(l)];
    }
    bool HasEnds(int p) const {
        return P(p).start >= 0 && P(p).start < Nodes(p) && P(p).end >= 0 && P(p).end < Nodes(p);
    }
    bool ValidNext(int p, const LintLink& l) const { return l.next >= 0 && l.next < Nodes(p); }
    void Add(LintRule rule, int p, int n = -1, int l = -1, int other = -1, std::string detail = {},
             int before = -1) {
        out_.push_back({rule, p, n, l, other, std::move(detail), before});
    }

    struct Pattern {
        bool compiles = false;
        bool matchesAtEnd = false;
        PatternShape shape;
    };
    static Pattern Read(const string& pattern) {
        Pattern p;
        p.compiles = korvel::RegularParserCond::Check(pattern);
        if (!p.compiles) return p;
        korvel::Pcre2Anchored matcher(pattern);
        p.matchesAtEnd = matcher.ok() && matcher.Match(u"", 0) >= 0;
        p.shape = ReadPatternShape(pattern);
        return p;
    }

    void ReadLinks() {
        std::map<string, Pattern> patterns;
        facts_.resize(g_.parsers.size());
        for (int p = 0; p < Parsers(); ++p) {
            facts_[static_cast<size_t>(p)].resize(static_cast<size_t>(Nodes(p)));
            for (int n = 0; n < Nodes(p); ++n) {
                const auto& links = P(p).nodes[static_cast<size_t>(n)].links;
                auto& facts = facts_[static_cast<size_t>(p)][static_cast<size_t>(n)];
                facts.resize(links.size());
                for (size_t l = 0; l < links.size(); ++l) {
                    const LintLink& link = links[l];
                    LinkFacts& f = facts[l];
                    if (link.condition == kCondParser) continue;  // see Called
                    if (link.condition != kCondRegex || link.regex.empty()) {
                        // No condition (or a value the build treats as none), or the empty
                        // pattern, which always passes.
                        f.always = f.staysAtEnd = true;
                        f.staysBefore = {{0, 0xFFFF}};
                        continue;
                    }
                    auto it = patterns.find(link.regex);
                    if (it == patterns.end())
                        it = patterns.emplace(link.regex, Read(link.regex)).first;
                    f.compiles = it->second.compiles;
                    f.shape = it->second.shape;
                    if (!f.compiles) {
                        // Never passes; the check reports it.
                        f.failsBefore = {{0, 0xFFFF}};
                        continue;
                    }
                    f.always = f.shape.emptyEverywhere == Tristate::kYes;
                    // At the end the subject is empty: the match says it all. A link that only
                    // tests stays wherever its pattern matches, and one that advances wherever
                    // the match is empty: the same places.
                    f.staysAtEnd = it->second.matchesAtEnd;
                    f.staysBefore = f.shape.emptyBefore;
                    f.failsBefore = f.shape.failsBefore;
                }
                for (size_t l = 1; l < links.size(); ++l)
                    facts[l].tried = facts[l - 1].tried && !facts[l - 1].always;
            }
        }
    }

    // The places to look at: the end of the text, then one character for each stretch of
    // characters that every regex link treats alike, the most readable first. NUL ends the
    // text a run sees, so it is never the next character.
    std::vector<int> Places() {
        std::set<int> cuts{1, 0x10000};
        for (const auto& parser : facts_)
            for (const auto& node : parser)
                for (const LinkFacts& f : node)
                    for (const UnitRanges* r : {&f.staysBefore, &f.failsBefore})
                        for (const auto& [lo, hi] : *r) {
                            cuts.insert(std::max<int>(lo, 1));
                            cuts.insert(hi + 1);
                        }
        // Ranks of readability, best first.
        static constexpr std::pair<int, int> kReadable[] = {
            {'a', 'z'}, {'A', 'Z'}, {'0', '9'}, {'!', '~'}, {' ', ' '},
            {10, 10},   {9, 9},     {13, 13},   {1, 127},   {128, 0xFFFF}};
        std::vector<std::pair<int, int>> ranked;  // (rank, character)
        for (auto it = cuts.begin(); std::next(it) != cuts.end(); ++it) {
            const int lo = *it, hi = *std::next(it) - 1;
            for (int rank = 0; rank < static_cast<int>(std::size(kReadable)); ++rank) {
                const auto [from, to] = kReadable[rank];
                if (from <= hi && lo <= to) {
                    ranked.push_back({rank, std::max(lo, from)});
                    break;
                }
            }
        }
        std::sort(ranked.begin(), ranked.end());
        std::vector<int> places{kEndOfText};
        for (const auto& [rank, c] : ranked) places.push_back(c);
        return places;
    }
    static std::string PlaceText(int place) {
        if (place == kEndOfText) return "at the end of the text";
        if (place == '\n') return "before a line feed";
        if (place == '\t') return "before a tab";
        if (place == '\r') return "before a carriage return";
        if (place > ' ' && place < 127 && place != '"')
            return std::string("before \"") + static_cast<char>(place) + "\"";
        char text[24];
        std::snprintf(text, sizeof text, "before U+%04X", static_cast<unsigned>(place));
        return text;
    }

    // What a parser invoked at the current place surely does without consuming: succeeds,
    // fails, or lint cannot tell (it consumes, or something on its way is not known there, or
    // it goes round a loop or is called again while running: an overflow). Kept per place.
    enum class Outcome { kNotRun, kRunning, kSucceeds, kFails, kUnknown };

    Step LinkStep(int p, int n, int l, int place) {
        const LintLink& link = L(p, n, l);
        if (link.condition == kCondParser) {
            if (link.parser < 0 || link.parser >= Parsers()) return Step::kUnknown;
            const Outcome o = Called(link.parser, place);
            return o == Outcome::kSucceeds ? Step::kStays
                   : o == Outcome::kFails  ? Step::kFails
                                           : Step::kUnknown;
        }
        const LinkFacts& f = F(p, n, l);
        if (place == kEndOfText) return f.staysAtEnd ? Step::kStays : Step::kFails;
        const char16_t c = static_cast<char16_t>(place);
        if (InRanges(f.staysBefore, c)) return Step::kStays;
        if (InRanges(f.failsBefore, c)) return Step::kFails;
        return Step::kUnknown;
    }

    // The link a run at node n takes at the place: every link before it fails there and it
    // passes without consuming. kFailed: every link fails; kUnknown: lint cannot tell.
    static constexpr int kFailed = -1, kUnknown = -2;
    int Taken(int p, int n, int place) {
        const auto& links = P(p).nodes[static_cast<size_t>(n)].links;
        for (int l = 0; l < static_cast<int>(links.size()); ++l) {
            switch (LinkStep(p, n, l, place)) {
                case Step::kFails:
                    continue;
                case Step::kStays:
                    return ValidNext(p, links[static_cast<size_t>(l)]) ? l : kUnknown;
                case Step::kUnknown:
                    return kUnknown;
            }
        }
        return kFailed;
    }

    // Follows an invocation of parser q at the place from its Start, node by node.
    Outcome Called(int q, int place) {
        Outcome& memo = outcome_[static_cast<size_t>(q)];
        if (memo == Outcome::kRunning) return Outcome::kUnknown;  // nesting overflow
        if (memo != Outcome::kNotRun) return memo;
        if (!HasEnds(q)) return memo = Outcome::kUnknown;
        memo = Outcome::kRunning;
        Outcome result = Outcome::kUnknown;
        std::vector<char> seen(static_cast<size_t>(Nodes(q)), 0);
        for (int n = P(q).start; !seen[static_cast<size_t>(n)];) {
            seen[static_cast<size_t>(n)] = 1;  // a second time round: node overflow
            const int l = Taken(q, n, place);
            if (l == kFailed) result = Outcome::kFails;
            if (l < 0) break;
            n = L(q, n, l).next;
            if (n == P(q).end) {
                result = Outcome::kSucceeds;
                break;
            }
        }
        outcome_[static_cast<size_t>(q)] = result;
        return result;
    }

    // Visits the nodes a run can reach from Start over links that `take` admits, never leaving
    // End. Answers the reached marks.
    std::vector<char> Walk(int p, const std::function<bool(int, int)>& take) {
        const int from = P(p).start;
        std::vector<char> seen(static_cast<size_t>(Nodes(p)), 0);
        std::deque<int> queue{from};
        seen[static_cast<size_t>(from)] = 1;
        while (!queue.empty()) {
            const int n = queue.front();
            queue.pop_front();
            if (n == P(p).end && n != from) continue;  // arrived: the invocation returns
            const auto& links = P(p).nodes[static_cast<size_t>(n)].links;
            for (int l = 0; l < static_cast<int>(links.size()); ++l) {
                const LintLink& link = links[static_cast<size_t>(l)];
                if (!ValidNext(p, link) || !take(n, l)) continue;
                if (seen[static_cast<size_t>(link.next)]) continue;
                seen[static_cast<size_t>(link.next)] = 1;
                queue.push_back(link.next);
            }
        }
        return seen;
    }
    std::vector<char> Reached(int p) {
        return Walk(p, [&](int n, int l) { return F(p, n, l).tried; });
    }

    void LinkOrder(int p) {
        for (int n = 0; n < Nodes(p); ++n) {
            const auto& links = P(p).nodes[static_cast<size_t>(n)].links;
            int always = -1;
            for (int l = 0; l < static_cast<int>(links.size()); ++l) {
                if (always >= 0) {
                    Add(LintRule::kNeverTried, p, n, l, always);
                    continue;
                }
                if (F(p, n, l).always) always = l;
                const LintLink& a = links[static_cast<size_t>(l)];
                for (int j = 0; j < l; ++j) {
                    const LintLink& b = links[static_cast<size_t>(j)];
                    const bool same =
                        a.condition == b.condition &&
                        ((a.condition == kCondRegex && a.regex == b.regex && F(p, n, l).compiles) ||
                         (a.condition == kCondParser && a.callee == b.callee));
                    if (same) {
                        Add(LintRule::kSameCondition, p, n, l, j);
                        break;
                    }
                }
            }
        }
    }

    void Patterns(int p) {
        for (int n = 0; n < Nodes(p); ++n)
            for (int l = 0; l < static_cast<int>(P(p).nodes[static_cast<size_t>(n)].links.size());
                 ++l) {
                const LinkFacts& f = F(p, n, l);
                if (f.tried && f.shape.exponential == Tristate::kYes)
                    Add(LintRule::kBacktracking, p, n, l, -1, f.shape.where);
            }
    }

    void Paths(int p, const std::vector<char>& reached) {
        // Backwards from End over the tried links (those leaving End are never taken).
        std::vector<std::vector<int>> into(static_cast<size_t>(Nodes(p)));
        for (int n = 0; n < Nodes(p); ++n) {
            if (n == P(p).end) continue;
            const auto& links = P(p).nodes[static_cast<size_t>(n)].links;
            for (int l = 0; l < static_cast<int>(links.size()); ++l)
                if (F(p, n, l).tried && ValidNext(p, links[static_cast<size_t>(l)]))
                    into[static_cast<size_t>(links[static_cast<size_t>(l)].next)].push_back(n);
        }
        std::vector<char> toEnd(static_cast<size_t>(Nodes(p)), 0);
        std::vector<int> stack{P(p).end};
        toEnd[static_cast<size_t>(P(p).end)] = 1;
        while (!stack.empty()) {
            const int n = stack.back();
            stack.pop_back();
            for (int from : into[static_cast<size_t>(n)])
                if (!toEnd[static_cast<size_t>(from)]) {
                    toEnd[static_cast<size_t>(from)] = 1;
                    stack.push_back(from);
                }
        }
        for (int n = 0; n < Nodes(p); ++n) {
            if (P(p).nodes[static_cast<size_t>(n)].commentBox) continue;
            if (!reached[static_cast<size_t>(n)])
                Add(LintRule::kUnreachable, p, n);
            else if (!toEnd[static_cast<size_t>(n)])
                Add(LintRule::kDeadEnd, p, n);
        }
    }

    // For each component holding a cycle: its lowest vertex, with the first edge (by the order
    // of `edges`) leaving that vertex inside the component. Edges: (from, to, label).
    struct Cycle {
        int vertex, label;
        std::vector<int> members;
    };
    static std::vector<Cycle> Cycles(int count,
                                     const std::vector<std::tuple<int, int, int>>& edges) {
        std::vector<std::vector<int>> next(static_cast<size_t>(count));
        for (const auto& [from, to, label] : edges) next[static_cast<size_t>(from)].push_back(to);
        const std::vector<int> comp = StrongComponents(next);
        std::map<int, Cycle> found;  // by component
        for (const auto& [from, to, label] : edges) {
            if (comp[static_cast<size_t>(from)] != comp[static_cast<size_t>(to)]) continue;
            auto [it, fresh] =
                found.emplace(comp[static_cast<size_t>(from)], Cycle{from, label, {}});
            if (!fresh && from < it->second.vertex) it->second = Cycle{from, label, {}};
        }
        std::vector<Cycle> out;
        for (auto& [c, cycle] : found) {
            for (int v = 0; v < count; ++v)
                if (comp[static_cast<size_t>(v)] == c) cycle.members.push_back(v);
            out.push_back(std::move(cycle));
        }
        return out;
    }

    // Reports a finding of the loop or recursion rules once, at the first place it shows.
    void AddOnce(LintRule rule, int p, int n, int l, std::string detail, int place) {
        if (!reported_.insert({rule, p, n, l}).second) return;
        Add(rule, p, n, l, -1, detail + ", " + PlaceText(place), place);
    }

    // At each node a run at the place without consuming takes one link, or none lint knows
    // of: a cycle of those links is one the run goes round for ever.
    void EmptyLoops(int p, int place) {
        const std::vector<char>& reached = reached_[static_cast<size_t>(p)];
        std::vector<std::tuple<int, int, int>> edges;
        for (int n = 0; n < Nodes(p); ++n) {
            if (!reached[static_cast<size_t>(n)] || n == P(p).end) continue;
            const int l = Taken(p, n, place);
            if (l >= 0) edges.emplace_back(n, L(p, n, l).next, l);
        }
        for (const Cycle& c : Cycles(Nodes(p), edges)) {
            std::string detail = "nodes";
            for (size_t i = 0; i < c.members.size(); ++i)
                detail += (i ? ", #" : " #") + std::to_string(c.members[i]);
            if (c.members.size() == 1)
                detail = "node #" + std::to_string(c.members[0]) + " to itself";
            AddOnce(LintRule::kEmptyLoop, p, c.vertex, c.label, detail, place);
        }
    }

    // Parser p → parser q when an invocation of p at the place surely calls q there: its run
    // from Start, as far as lint can follow it, tries a link that calls q. A cycle of those
    // calls goes on until the nesting overflows.
    void EmptyRecursion(int place) {
        std::vector<std::tuple<int, int, int>> edges;
        std::vector<std::pair<int, int>> callAt;  // by edge label: (node, link)
        for (int p = 0; p < Parsers(); ++p) {
            if (!HasEnds(p)) continue;
            std::vector<char> seen(static_cast<size_t>(Nodes(p)), 0);
            for (int n = P(p).start; n >= 0 && !seen[static_cast<size_t>(n)];) {
                seen[static_cast<size_t>(n)] = 1;
                const auto& links = P(p).nodes[static_cast<size_t>(n)].links;
                int next = -1;  // none: the run fails, returns, or lint cannot follow it
                for (int l = 0; l < static_cast<int>(links.size()); ++l) {
                    const LintLink& link = links[static_cast<size_t>(l)];
                    if (link.condition == kCondParser && link.parser >= 0 &&
                        link.parser < Parsers()) {
                        edges.emplace_back(p, link.parser, static_cast<int>(callAt.size()));
                        callAt.push_back({n, l});
                    }
                    const Step step = LinkStep(p, n, l, place);
                    if (step == Step::kFails) continue;
                    if (step == Step::kStays && ValidNext(p, link) && link.next != P(p).end)
                        next = link.next;
                    break;
                }
                n = next;
            }
        }
        for (const Cycle& c : Cycles(Parsers(), edges)) {
            std::string detail;
            if (c.members.size() == 1) {
                detail = "directly";
            } else {
                detail = "through";
                for (size_t i = 0; i < c.members.size(); ++i)
                    detail += (i ? ", \"" : " \"") + korvel::ToUtf8(P(c.members[i]).name) + "\"";
            }
            const auto [n, l] = callAt[static_cast<size_t>(c.label)];
            AddOnce(LintRule::kEmptyRecursion, c.vertex, n, l, detail, place);
        }
    }

    void Uncalled() {
        if (g_.startParser < 0 || g_.startParser >= Parsers()) return;
        std::vector<char> called(g_.parsers.size(), 0);
        std::vector<int> stack{g_.startParser};
        called[static_cast<size_t>(g_.startParser)] = 1;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            for (const LintNode& node : P(p).nodes)
                for (const LintLink& link : node.links)
                    if (link.condition == kCondParser && link.parser >= 0 &&
                        link.parser < Parsers() && !called[static_cast<size_t>(link.parser)]) {
                        called[static_cast<size_t>(link.parser)] = 1;
                        stack.push_back(link.parser);
                    }
        }
        for (int p = 0; p < Parsers(); ++p)
            if (!called[static_cast<size_t>(p)]) Add(LintRule::kUncalled, p);
    }

    // Every (node, open tags) state a path from Start can be in, the count capped: at the cap
    // it stands for "that many or more", which only matters to a PopTag below it.
    void Tags(int p) {
        int pushes = 0;
        for (const LintNode& node : P(p).nodes)
            pushes += node.command == kCmdPushTag && !node.tagName.empty();
        const int cap = std::min(pushes, 64);
        const size_t width = static_cast<size_t>(cap) + 1;
        std::vector<char> seen(static_cast<size_t>(Nodes(p)) * width, 0);
        std::vector<char> popReported(static_cast<size_t>(Nodes(p)), 0);
        bool leftOpen = false;
        std::vector<std::pair<int, int>> stack;
        // Fires the node's command and follows its links. The start node fires even when it is
        // the end node too: a run arrives at End only along a link.
        auto fire = [&](int n, int open) {
            const LintNode& node = P(p).nodes[static_cast<size_t>(n)];
            if (node.command == kCmdPushTag && !node.tagName.empty()) {
                open = std::min(open + 1, cap);
            } else if (node.command == kCmdPopTag) {
                if (open == 0 && !popReported[static_cast<size_t>(n)]) {
                    popReported[static_cast<size_t>(n)] = 1;
                    Add(LintRule::kPopWithoutTag, p, n);
                }
                open = std::max(open - 1, 0);
            }
            for (int l = 0; l < static_cast<int>(node.links.size()); ++l) {
                const LintLink& link = node.links[static_cast<size_t>(l)];
                if (!F(p, n, l).tried || !ValidNext(p, link)) continue;
                const size_t at =
                    static_cast<size_t>(link.next) * width + static_cast<size_t>(open);
                if (seen[at]) continue;
                seen[at] = 1;
                stack.push_back({link.next, open});
            }
        };
        fire(P(p).start, 0);
        while (!stack.empty()) {
            const auto [n, open] = stack.back();
            stack.pop_back();
            if (n == P(p).end)
                leftOpen |= open > 0;
            else
                fire(n, open);
        }
        if (leftOpen) Add(LintRule::kTagLeftOpen, p, P(p).end);
    }

    const LintGraph& g_;
    std::vector<std::vector<std::vector<LinkFacts>>> facts_;  // by parser, node, link
    std::vector<std::vector<char>> reached_;                  // by parser, node
    std::vector<Outcome> outcome_;                            // by parser, at the current place
    std::set<std::tuple<LintRule, int, int, int>> reported_;  // loops and recursions
    std::vector<LintFinding> out_;
};

string LinkLabelOf(const LintLink& l) {
    switch (l.condition) {
        case kCondRegex:
            return l.regex;
        case kCondParser:
            return l.callee;
        default:
            return LoadString(kStrConditionNone);
    }
}

std::string Fill(std::string text, const LintFinding& f) {
    auto replace = [&](const std::string& marker, const std::string& value) {
        for (size_t at = 0; (at = text.find(marker, at)) != std::string::npos; at += value.size())
            text.replace(at, marker.size(), value);
    };
    replace("[%other]", std::to_string(f.otherLink + 1));
    replace("[%detail]", f.detail);
    return text;
}

// The parser documents of the project in tree order: the parser numbering of LintGraphOf.
std::vector<ParserDocRef> ParserDocsOf(IDocument* project) {
    std::vector<ParserDocRef> docs;
    FindInTree(project->GetRoot(), [&](treedata::TreeNodeRef& n) {
        if (ParserDocRef doc = n) docs.push_back(doc);
        return false;
    });
    return docs;
}

}  // namespace

std::vector<LintFinding> LintFindings(const LintGraph& graph) { return Linter(graph).Run(); }

LintGraph LintGraphOf(IDocument* project) {
    LintGraph g;
    std::vector<ParserDocRef> docs = ParserDocsOf(project);
    const ParserDocRef start = project->GetStartParser();
    auto parserNamed = [&](const string& name) {
        int found = -1;
        for (size_t i = 0; i < docs.size(); ++i)
            if (docs[i]->GetName() == name) {
                if (found >= 0) return -1;  // ambiguous: the check reports it
                found = static_cast<int>(i);
            }
        return found;
    };
    for (size_t i = 0; i < docs.size(); ++i) {
        ParserDocRef& doc = docs[i];
        if (start && doc.same(start)) g.startParser = static_cast<int>(i);
        LintParser lp;
        lp.name = doc->GetName();
        lp.start = doc->FindNodeByCommand(kCmdStart);
        lp.end = doc->FindNodeByCommand(kCmdEnd);
        GraphRef graph = doc;
        for (int n = 0; n < graph->GetNodeCount(); ++n) {
            GraphNodeRef node = graph->GetNode(n);
            const NodeProperty np = ParserNodeRef(node)->GetProperty();
            LintNode ln;
            ln.command = np.command;
            ln.tagName = np.tagName;
            ln.commentBox =
                np.command == kCmdDesc && node->GetInputCount() == 0 && node->GetOutputCount() == 0;
            for (int k = 0; k < node->GetOutputCount(); ++k) {
                GraphLinkRef link = node->GetOutput(k);
                const LinkProperty prop = ParserLinkRef(link)->GetProperty();
                LintLink ll;
                ll.condition = prop.condition;
                ll.regex = prop.regex;
                ll.textAction = prop.textAction;
                ll.callee = prop.parserName;
                if (prop.condition == kCondParser) ll.parser = parserNamed(prop.parserName);
                GraphNodeRef to = link->GetOutput();
                ll.next = to ? doc->IndexOfNode(to) : -1;
                ln.links.push_back(std::move(ll));
            }
            lp.nodes.push_back(std::move(ln));
        }
        g.parsers.push_back(std::move(lp));
    }
    return g;
}

std::vector<LintWarning> Lint(IDocument* project) {
    const LintGraph g = LintGraphOf(project);
    std::vector<ParserDocRef> docs = ParserDocsOf(project);
    std::vector<LintWarning> out;
    for (const LintFinding& f : LintFindings(g)) {
        LintWarning w;
        w.finding = f;
        ParserDocRef& doc = docs[static_cast<size_t>(f.parser)];
        const LintParser& lp = g.parsers[static_cast<size_t>(f.parser)];
        w.parserName = lp.name;
        const ItemRef item = doc;
        w.place.parser = item ? item->Identity() : 0;
        if (f.node >= 0) {
            GraphNodeRef node = GraphRef(doc)->GetNode(f.node);
            ParserNodeRef pnode = node;
            w.nodeLabel = NodeLabel(pnode->GetProperty());
            w.place.item = pnode->Identity();
            if (f.link >= 0) {
                w.linkLabel = LinkLabelOf(
                    lp.nodes[static_cast<size_t>(f.node)].links[static_cast<size_t>(f.link)]);
                w.place.item = ParserLinkRef(node->GetOutput(f.link))->Identity();
            }
        }
        out.push_back(std::move(w));
    }
    return out;
}

std::string LintLine(const LintWarning& w) {
    const LintFinding& f = w.finding;
    std::string line = "parser \"" + korvel::ToUtf8(w.parserName) + "\"";
    if (f.node >= 0)
        line += ", node #" + std::to_string(f.node) + " (" + korvel::ToUtf8(w.nodeLabel) + ")";
    if (f.link >= 0) line += ", link " + std::to_string(f.link + 1);
    return line + ": " + Fill(kRules[static_cast<size_t>(f.rule)].english, f);
}

void LintMessages(const std::vector<LintWarning>& warnings, MessageList& messages,
                  PlaceList* places) {
    for (const LintWarning& w : warnings) {
        const LintFinding& f = w.finding;
        const int prefix = f.link >= 0   ? kStrLintAtLink
                           : f.node >= 0 ? kStrLintAtNode
                                         : kStrLintAtParser;
        string text = LoadString(prefix);
        text += LoadString(kRules[static_cast<size_t>(f.rule)].textId);
        korvel::ReplaceAll(text, u"[%parsename]", w.parserName);
        korvel::ReplaceAll(text, u"[%nodename]", w.nodeLabel);
        korvel::ReplaceAll(text, u"[%linkno]", korvel::FromUtf8(std::to_string(f.link + 1)));
        korvel::ReplaceAll(text, u"[%linkname]", w.linkLabel);
        korvel::ReplaceAll(text, u"[%other]", korvel::FromUtf8(std::to_string(f.otherLink + 1)));
        korvel::ReplaceAll(text, u"[%reason]", korvel::FromUtf8(f.detail));
        messages.push_back(std::move(text));
        if (places) places->push_back(w.place);
    }
}

}  // namespace document

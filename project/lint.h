// Lint: warnings about faults a check cannot see because nothing in the project is malformed,
// yet some part of a converter can never work. They never stop a run.
//
// Every rule is a claim that holds whatever the text is; where the answer depends on a
// condition lint cannot decide, it stays silent rather than guess (patterns it cannot read
// claim nothing, see pattern_shape.h). The rules:
//  - never tried: a link after one that always passes (no condition, or a pattern that surely
//    passes at every position, on any text) is never tried;
//  - same condition: a link whose condition equals an earlier one of its node can never pass
//    (the earlier one would have passed first; a call's outcome depends only on the position);
//  - unreachable: a node no path of links leads to from Start (links leaving End are never
//    taken, a comment box with no links is not a node of the graph);
//  - dead end: a node from which no path leads to End; a run that enters it fails;
//  - uncalled: a parser the start parser never calls, directly or through others;
//  - empty loop: a cycle of links that a run at one of its nodes surely goes round without
//    consuming text, at the end of the text or before some character whatever follows it:
//    at each node every link before the cycle's fails there and the cycle's passes without
//    consuming (no condition, a pattern the reader can tell of, a call of a parser that surely
//    succeeds so there). Conditions see only the text from the position on, so the run goes
//    round for ever: node overflow;
//  - empty recursion: a parser that, invoked at such a place, surely calls itself again there
//    (directly or through others) before consuming: for the same reason, nesting overflow;
//  - pop without tag: a PopTag that some path from Start reaches with no tag of its parser's
//    own pushes open (it closes the caller's tag, or the document element);
//  - tag left open: a path from Start to End that leaves one of the parser's own tags open;
//  - backtracking: a pattern on which a backtracking matcher can take exponential time.
// Paths follow links whatever their conditions, but never through a link that is never tried.
//
// Lint reads the project as a graph of indices (LintGraph), so that tools and tests can lint
// graphs that never were documents; `Lint` makes that graph of a project and names what it
// finds as the check names its problems, with places the workbench can locate.
#pragma once

#include <string>
#include <vector>

#include "project/build.h"

namespace document {

// Kept in step with the rule table in lint.cpp.
enum class LintRule {
    kNeverTried,
    kSameCondition,
    kUnreachable,
    kDeadEnd,
    kUncalled,
    kEmptyLoop,
    kEmptyRecursion,
    kPopWithoutTag,
    kTagLeftOpen,
    kBacktracking,
};

struct LintLink {
    int32_t condition = kCondNone;  // kCondNone, kCondRegex, kCondParser
    string regex;
    int32_t textAction = kTextAdvance;
    string callee;    // the called parser's name (kCondParser)
    int parser = -1;  // the parser it calls; -1 when no single parser has that name
    int next = -1;    // the node it leads to
};
struct LintNode {
    int32_t command = kCmdNone;
    string tagName;               // PushTag: a tag opens only when it is not empty
    bool commentBox = false;      // a Desc node with no links in or out
    std::vector<LintLink> links;  // by priority
};
struct LintParser {
    string name;
    int start = -1, end = -1;  // the first Start and End nodes; -1 when missing
    std::vector<LintNode> nodes;
};
struct LintGraph {
    std::vector<LintParser> parsers;
    int startParser = -1;
};

struct LintFinding {
    LintRule rule;
    int parser = 0;
    int node = -1;       // -1: the parser itself
    int link = -1;       // priority from 0; -1: the node itself
    int otherLink = -1;  // never tried, same condition: the earlier link that decides
    std::string detail;  // empty loop: the loop; recursion: the chain; backtracking: the part
    // Empty loop, empty recursion: the character before which a run surely does so, whatever
    // follows it; -1 at the end of the text (and for the other rules). The detail says it too.
    int before = -1;
    bool operator==(const LintFinding&) const = default;
};

// Every finding of the graph, by parser, then node, then link; each (rule, place) once.
std::vector<LintFinding> LintFindings(const LintGraph& graph);

// A finding of a project, with what messages show of its place.
struct LintWarning {
    LintFinding finding;
    string parserName;
    string nodeLabel;  // NodeLabel of the node; empty for a parser
    string linkLabel;  // the link's condition as messages show it; empty for a node
    CheckPlace place;  // the parser, and the link or node the finding is about
};

// The project's graph: its parsers in tree order, callees resolved by name.
LintGraph LintGraphOf(IDocument* project);
std::vector<LintWarning> Lint(IDocument* project);

// One line for the command line: `parser "P", node #3 (PushTag row), link 2: message`.
std::string LintLine(const LintWarning& w);
// The workbench's messages (from the string table) and their places, for the output pane,
// appended to the lists: `LintMessages(Lint(&doc), messages, &places)` after the check.
void LintMessages(const std::vector<LintWarning>& warnings, MessageList& messages,
                  PlaceList* places = nullptr);

}  // namespace document

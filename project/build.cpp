/*
 * Validates a project's parsers and turns them into a runtime engine. Check seeds a list with the
 * start parser, and CheckLinks appends every parser that a link calls, so the list grows breadth
 * first while Check walks it. Check then tests names and Start-to-End reachability, and Report
 * keeps a place beside each message. Build maps each list position to a runtime parser, graph node
 * order to node indices, and output order to link priority.
 */
#include "project/build.h"

#include <algorithm>
#include <unordered_set>

#include "base/kstring.h"
#include "project/link_place.h"
#include "project/strings.h"
#include "runtime/parser_cmd.h"
#include "runtime/regular_cond.h"

namespace document {

using korvel::GraphLinkRef;
using korvel::GraphNodeRef;
using korvel::GraphRef;
using treedata::TreeNodeRef;

namespace {

string LinkLabel(const LinkProperty& p) {
    switch (p.condition) {
        case kCondNone:
            return LoadString(kStrConditionNone);
        case kCondRegex:
            return p.regex;
        case kCondParser:
            return p.parserName;
        default:
            return u"unknown";
    }
}

// Every parser document of the tree whose name equals name, in pre-order.
std::vector<ParserDocRef> ParsersNamed(IDocument* project, const string& name) {
    std::vector<ParserDocRef> found;
    FindInTree(project->GetRoot(), [&](TreeNodeRef& n) {
        ParserDocRef doc = n;
        if (doc && doc->GetName() == name) found.push_back(doc);
        return false;
    });
    return found;
}

bool Contains(const BuildList& list, const korvel::object& doc) {
    return std::any_of(list.begin(), list.end(),
                       [&](const ParserDocRef& p) { return p.same(doc); });
}

// Depth-first search over output links, conditions ignored, one visited mark per node. An
// explicit stack, so that a long chain of nodes cannot exhaust the call stack.
bool Reaches(const GraphNodeRef& from, const GraphNodeRef& end) {
    // A node's identity is keyed by its object pointer. end is tested before the visited mark, so
    // any route that reaches it counts, including from == end.
    std::unordered_set<const korvel::iobject*> visited;
    std::vector<GraphNodeRef> pending{from};
    while (!pending.empty()) {
        GraphNodeRef node = std::move(pending.back());
        pending.pop_back();
        if (node.same(end)) return true;
        if (!visited.insert(node.get_object()).second) continue;
        // Outputs are pushed in reverse so that output 0 is popped first. Links whose far node no
        // longer exists are skipped.
        for (int k = node->GetOutputCount() - 1; k >= 0; --k)
            if (GraphNodeRef next = node->GetOutput(k)->GetOutput()) pending.push_back(next);
    }
    return false;
}

// True when the parser's (first) Start node reaches its End node.
bool StartReachesEnd(const ParserDocRef& parser) {
    const int s = parser->FindNodeByCommand(kCmdStart), e = parser->FindNodeByCommand(kCmdEnd);
    GraphRef g = parser;
    // Either node missing (a negative index) means not connected.
    return s >= 0 && e >= 0 && Reaches(g->GetNode(s), g->GetNode(e));
}

ItemId IdentityOf(const ParserDocRef& parser) {
    const ItemRef item = parser;
    return item ? item->Identity() : 0;
}

// Collects the messages and, when asked for, where each one points.
struct Report {
    MessageList& messages;
    PlaceList* places;
    // Keeps places parallel to messages: each message gets exactly one place, so their indices
    // match.
    void Add(string text, CheckPlace place = {}) {
        messages.push_back(std::move(text));
        if (places) places->push_back(place);
    }
};

// PCRE2's reason for refusing a pattern, and where in the pattern it found the fault.
string RegexReason(const string& pattern) {
    string message;
    size_t offset = 0;
    korvel::RegularParserCond::Check(pattern, &message, &offset);
    string text = LoadString(kStrRegexReason);
    korvel::ReplaceAll(text, u"[%message]", message);
    // The offset is shown counting from 1: an offset of 4 is shown as "5".
    korvel::ReplaceAll(text, u"[%offset]", korvel::FromUtf8(std::to_string(offset + 1)));
    return text;
}

// Walks the links of one parser; answers false (with one message) at the first bad link.
bool CheckLinks(IDocument* project, ParserDocRef& parser, BuildList& parsers, Report& report) {
    GraphRef graph = parser;
    for (int i = 0; i < graph->GetNodeCount(); ++i) {
        GraphNodeRef node = graph->GetNode(i);
        ParserNodeRef pnode = node;
        for (int k = 0; k < node->GetOutputCount(); ++k) {
            ParserLinkRef link = node->GetOutput(k);
            const LinkProperty prop = link->GetProperty();
            // Every failure answers false, so `return fail(...)` ends the whole walk. The place is
            // the parser's identity plus the failing link's identity.
            auto fail = [&](int id, const string& reason = {}) {
                report.Add(FormatMessage(id, parser.get(), pnode.get(), link.get(), reason),
                           {IdentityOf(parser), link->Identity()});
                return false;
            };
            if (prop.condition == kCondParser) {
                if (prop.parserName.empty()) return fail(kStrParserNameEmpty);
                std::vector<ParserDocRef> named = ParsersNamed(project, prop.parserName);
                if (named.empty()) return fail(kStrParserNotFound);
                if (named.size() > 1) {
                    // The message names the first parser with the name, and its place points at
                    // the second.
                    report.Add(FormatMessage(kStrDuplicateParser, named[0].get(), nullptr, nullptr),
                               {IdentityOf(named[1])});
                    return false;
                }
                // Matching is by identity. A newly met callee goes to the end of the list, where
                // Check's loop reaches it later.
                if (!Contains(parsers, named[0])) parsers.push_back(named[0]);
            } else if (prop.condition == kCondRegex) {
                // The pattern is checked quickly first; the reason is built only when the check
                // fails.
                if (!korvel::RegularParserCond::Check(prop.regex))
                    return fail(kStrBadRegex, RegexReason(prop.regex));
            }
        }
    }
    return true;
}

korvel::object MakeCommand(const NodeProperty& p) {
    const NodeCommandInfo* c = FindNodeCommand(p.command);
    return c ? c->makeCommand(p) : korvel::object();  // unknown values do nothing
}

}  // namespace

string CommandName(int32_t command) {
    const NodeCommandInfo* c = FindNodeCommand(command);
    return c ? c->name : u"unknown";
}

string NodeLabel(const NodeProperty& p) {
    string label = CommandName(p.command);
    if (const string argument = MainArgument(p); !argument.empty()) label += u" " + argument;
    return label;
}

string FormatMessage(int textId, IParserDoc* parser, IParserNode* node, IParserLink* link,
                     const string& reason) {
    const char16_t* base = LoadString(textId);
    // A text id with no string gives an empty text.
    string text = base ? base : u"";
    if (parser) korvel::ReplaceAll(text, u"[%parsename]", parser->GetName());
    if (node) korvel::ReplaceAll(text, u"[%nodename]", NodeLabel(node->GetProperty()));
    if (link) {
        korvel::ReplaceAll(text, u"[%linkname]", LinkLabel(link->GetProperty()));
        // The priority is the link's place among its source's outputs.
        if (auto* base = dynamic_cast<korvel::object_base*>(link)) {
            const LinkPlace place =
                PlaceOfLink(GraphLinkRef(korvel::object(static_cast<korvel::iobject*>(base))));
            // A link not found among its source's outputs leaves "[%linkno]" in the text. The
            // first output is shown as "1".
            if (place.index >= 0)
                korvel::ReplaceAll(text, u"[%linkno]",
                                   korvel::FromUtf8(std::to_string(place.index + 1)));
        }
    }
    if (!reason.empty()) korvel::ReplaceAll(text, u"[%reason]", reason);
    return text;
}

bool Check(IDocument* project, BuildList& parsers, MessageList& messages, PlaceList* places) {
    // Results of an earlier call never survive.
    parsers.clear();
    messages.clear();
    if (places) places->clear();
    Report report{messages, places};
    ParserDocRef start = project->GetStartParser();
    if (!start) {
        // With no start parser there is one message, with an empty place.
        report.Add(LoadString(kStrNoStartParser));
        return false;
    }
    parsers.push_back(start);
    // An index loop, because CheckLinks appends while the loop runs. The identity test keeps
    // entries unique, so the loop ends. The first bad link stops the whole check, skipping the
    // later stages.
    for (size_t i = 0; i < parsers.size(); ++i) {
        ParserDocRef p = parsers[i];  // a copy: the list may grow meanwhile
        if (!CheckLinks(project, p, parsers, report)) return false;
    }

    // This stage reports every problem it finds. With three parsers named alike, A, B and C, A
    // reports one pointing at B and B reports one pointing at C, giving two messages.
    for (size_t i = 0; i < parsers.size(); ++i) {
        const string name = parsers[i]->GetName();
        if (name.empty()) {
            report.Add(LoadString(kStrUnnamedParser), {IdentityOf(parsers[i])});
            continue;
        }
        for (size_t j = i + 1; j < parsers.size(); ++j)
            if (parsers[j]->GetName() == name) {
                report.Add(FormatMessage(kStrDuplicateParser, parsers[i].get(), nullptr, nullptr),
                           {IdentityOf(parsers[j])});
                break;
            }
    }

    for (ParserDocRef& p : parsers) {
        if (!StartReachesEnd(p))
            report.Add(FormatMessage(kStrNotConnected, p.get(), nullptr, nullptr), {IdentityOf(p)});
    }
    // True only when no stage produced a message.
    return messages.empty();
}

MessageList CheckUnreached(IDocument* project, const BuildList& built, PlaceList* places) {
    MessageList warnings;
    if (places) places->clear();
    Report report{warnings, places};
    FindInTree(project->GetRoot(), [&](TreeNodeRef& n) {
        ParserDocRef p = n;
        // Parsers that Check collected were tested already, so they are skipped here.
        if (!p || Contains(built, p)) return false;
        if (!StartReachesEnd(p))
            report.Add(FormatMessage(kStrNotConnectedUncalled, p.get(), nullptr, nullptr),
                       {IdentityOf(p)});
        return false;
    });
    return warnings;
}

korvel::XmlParserProcessHolder Build(IDocument* project, BuildList& parsers, MessageList& messages,
                                     PlaceList* places) {
    using korvel::XmlParserProcess;
    if (!Check(project, parsers, messages, places)) return {};
    auto holder = korvel::XmlParserProcessHolder::create<XmlParserProcess>();
    XmlParserProcess& engine = EngineOf(holder);
    // Check placed the start parser at index 0.
    engine.SetStartParser(0);
    engine.SetParserCount(static_cast<int>(parsers.size()));

    // The first parser with the name. After a clean check the names are present and unique, so the
    // match is unambiguous.
    auto indexOfName = [&](const string& name) {
        for (size_t i = 0; i < parsers.size(); ++i)
            if (parsers[i]->GetName() == name) return static_cast<int>(i);
        return -1;
    };
    for (size_t i = 0; i < parsers.size(); ++i) {
        ParserDocRef& doc = parsers[i];
        GraphRef g = doc;
        const int start = doc->FindNodeByCommand(kCmdStart), end = doc->FindNodeByCommand(kCmdEnd);
        // Check already required both nodes; an empty holder is answered otherwise.
        if (start < 0 || end < 0) return {};
        const int pi = static_cast<int>(i);
        if (!engine.SetParser(pi, start, end, g->GetNodeCount())) return {};
        for (int j = 0; j < g->GetNodeCount(); ++j) {
            GraphNodeRef node = g->GetNode(j);
            // An unknown command gives an empty command object.
            korvel::ParserCmdHolder cmd = MakeCommand(ParserNodeRef(node)->GetProperty());
            // The node's output count is passed first, so that links 0 … count-1 can be set on it.
            if (!engine.SetNode(pi, j, cmd, node->GetOutputCount())) return {};
            for (int k = 0; k < node->GetOutputCount(); ++k) {
                GraphLinkRef link = node->GetOutput(k);
                const LinkProperty prop = ParserLinkRef(link)->GetProperty();
                korvel::ParserCondHolder cond;
                // -1 means the link calls no sub-parser. cond stays empty for a link without a
                // condition.
                int sub = -1;
                if (prop.condition == kCondRegex) {
                    cond =
                        korvel::make_object<korvel::RegularParserCond>(prop.regex, prop.textAction);
                } else if (prop.condition == kCondParser) {
                    sub = indexOfName(prop.parserName);
                    if (sub < 0) return {};
                }
                GraphNodeRef to = link->GetOutput();
                // The target is the index of the link's end node in this same parser. An end that
                // no longer exists gives -1, and the build answers empty.
                const int target = doc->IndexOfNode(to);
                if (target < 0) return {};
                if (!engine.SetLink(pi, j, k, cond, sub, target)) return {};
            }
        }
    }
    return holder;
}

}  // namespace document

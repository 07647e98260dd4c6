#include "project/build.h"

#include <algorithm>
#include <unordered_set>

#include "base/kstring.h"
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
    std::unordered_set<const korvel::iobject*> visited;
    std::vector<GraphNodeRef> pending{from};
    while (!pending.empty()) {
        GraphNodeRef node = std::move(pending.back());
        pending.pop_back();
        if (node.same(end)) return true;
        if (!visited.insert(node.get_object()).second) continue;
        for (int k = node->GetOutputCount() - 1; k >= 0; --k)
            if (GraphNodeRef next = node->GetOutput(k)->GetOutput()) pending.push_back(next);
    }
    return false;
}

// Walks the links of one parser; answers false (with one message) at the first bad link.
bool CheckLinks(IDocument* project, ParserDocRef& parser, BuildList& parsers,
                MessageList& messages) {
    GraphRef graph = parser;
    for (int i = 0; i < graph->GetNodeCount(); ++i) {
        GraphNodeRef node = graph->GetNode(i);
        ParserNodeRef pnode = node;
        for (int k = 0; k < node->GetOutputCount(); ++k) {
            ParserLinkRef link = node->GetOutput(k);
            const LinkProperty prop = link->GetProperty();
            auto fail = [&](int id) {
                messages.push_back(FormatMessage(id, parser.get(), pnode.get(), link.get()));
                return false;
            };
            if (prop.condition == kCondParser) {
                if (prop.parserName.empty()) return fail(kStrParserNameEmpty);
                std::vector<ParserDocRef> named = ParsersNamed(project, prop.parserName);
                if (named.empty()) return fail(kStrParserNotFound);
                if (named.size() > 1) {
                    messages.push_back(
                        FormatMessage(kStrDuplicateParser, named[0].get(), nullptr, nullptr));
                    return false;
                }
                if (!Contains(parsers, named[0])) parsers.push_back(named[0]);
            } else if (prop.condition == kCondRegex) {
                if (!korvel::RegularParserCond::Check(prop.regex)) return fail(kStrBadRegex);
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

string FormatMessage(int textId, IParserDoc* parser, IParserNode* node, IParserLink* link) {
    const char16_t* base = LoadString(textId);
    string text = base ? base : u"";
    if (parser) korvel::ReplaceAll(text, u"[%parsename]", parser->GetName());
    if (node) korvel::ReplaceAll(text, u"[%nodename]", CommandName(node->GetProperty().command));
    if (link) korvel::ReplaceAll(text, u"[%linkname]", LinkLabel(link->GetProperty()));
    return text;
}

bool Check(IDocument* project, BuildList& parsers, MessageList& messages) {
    parsers.clear();
    messages.clear();
    ParserDocRef start = project->GetStartParser();
    if (!start) {
        messages.push_back(LoadString(kStrNoStartParser));
        return false;
    }
    parsers.push_back(start);
    for (size_t i = 0; i < parsers.size(); ++i) {
        ParserDocRef p = parsers[i];  // a copy: the list may grow meanwhile
        if (!CheckLinks(project, p, parsers, messages)) return false;
    }

    for (size_t i = 0; i < parsers.size(); ++i) {
        const string name = parsers[i]->GetName();
        if (name.empty()) {
            messages.push_back(LoadString(kStrUnnamedParser));
            continue;
        }
        for (size_t j = i + 1; j < parsers.size(); ++j)
            if (parsers[j]->GetName() == name) {
                messages.push_back(
                    FormatMessage(kStrDuplicateParser, parsers[i].get(), nullptr, nullptr));
                break;
            }
    }

    for (ParserDocRef& p : parsers) {
        const int s = p->FindNodeByCommand(kCmdStart), e = p->FindNodeByCommand(kCmdEnd);
        GraphRef g = p;
        if (s < 0 || e < 0 || !Reaches(g->GetNode(s), g->GetNode(e)))
            messages.push_back(FormatMessage(kStrNotConnected, p.get(), nullptr, nullptr));
    }
    return messages.empty();
}

korvel::XmlParserProcessHolder Build(IDocument* project, BuildList& parsers,
                                     MessageList& messages) {
    using korvel::XmlParserProcess;
    if (!Check(project, parsers, messages)) return {};
    auto holder = korvel::XmlParserProcessHolder::create<XmlParserProcess>();
    XmlParserProcess& engine = EngineOf(holder);
    engine.SetStartParser(0);
    engine.SetParserCount(static_cast<int>(parsers.size()));

    auto indexOfName = [&](const string& name) {
        for (size_t i = 0; i < parsers.size(); ++i)
            if (parsers[i]->GetName() == name) return static_cast<int>(i);
        return -1;
    };
    for (size_t i = 0; i < parsers.size(); ++i) {
        ParserDocRef& doc = parsers[i];
        GraphRef g = doc;
        const int start = doc->FindNodeByCommand(kCmdStart), end = doc->FindNodeByCommand(kCmdEnd);
        if (start < 0 || end < 0) return {};
        const int pi = static_cast<int>(i);
        if (!engine.SetParser(pi, start, end, g->GetNodeCount())) return {};
        for (int j = 0; j < g->GetNodeCount(); ++j) {
            GraphNodeRef node = g->GetNode(j);
            korvel::ParserCmdHolder cmd = MakeCommand(ParserNodeRef(node)->GetProperty());
            if (!engine.SetNode(pi, j, cmd, node->GetOutputCount())) return {};
            for (int k = 0; k < node->GetOutputCount(); ++k) {
                GraphLinkRef link = node->GetOutput(k);
                const LinkProperty prop = ParserLinkRef(link)->GetProperty();
                korvel::ParserCondHolder cond;
                int sub = -1;
                if (prop.condition == kCondRegex) {
                    cond =
                        korvel::make_object<korvel::RegularParserCond>(prop.regex, prop.textAction);
                } else if (prop.condition == kCondParser) {
                    sub = indexOfName(prop.parserName);
                    if (sub < 0) return {};
                }
                GraphNodeRef to = link->GetOutput();
                const int target = doc->IndexOfNode(to);
                if (target < 0) return {};
                if (!engine.SetLink(pi, j, k, cond, sub, target)) return {};
            }
        }
    }
    return holder;
}

}  // namespace document

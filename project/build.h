// Checking a project and building the runtime engine from it.
//
// The check collects the parsers the start parser can reach through parser-calling links
// (breadth first; entry 0 is the start parser, which is the runtime parser numbering), tests
// their links, names and Start-to-End connectivity, and lists one message per problem. Only a
// clean check builds: one runtime parser per collected parser, one runtime node per node, one
// runtime link per link, links in priority order.
#pragma once

#include <vector>

#include "project/document.h"
#include "runtime/xml_parser_process.h"

namespace document {

using BuildList = std::vector<ParserDocRef>;
using MessageList = std::vector<string>;

// Where a check message points: the parser's tree identity and the node or link it concerns
// (0 where it names the parser alone, or nothing).
struct CheckPlace {
    ItemId parser = 0;
    ItemId item = 0;
    friend bool operator==(const CheckPlace&, const CheckPlace&) = default;
};
using PlaceList = std::vector<CheckPlace>;

// Clears the lists, checks, answers true when no message was produced. `places`, when given,
// receives one place per message.
bool Check(IDocument* project, BuildList& parsers, MessageList& messages,
           PlaceList* places = nullptr);

// Checks, then builds. Empty on a failed check or a failed construction step.
korvel::XmlParserProcessHolder Build(IDocument* project, BuildList& parsers, MessageList& messages,
                                     PlaceList* places = nullptr);

// The engine behind a holder Build answered.
inline korvel::XmlParserProcess& EngineOf(const korvel::XmlParserProcessHolder& h) {
    return *static_cast<korvel::XmlParserProcess*>(h.get());
}

// The string-table text textId with its markers replaced, left to right and without rescanning
// what was inserted: "[%parsename]" by the parser's name, "[%nodename]" by the node's label
// (NodeLabel), "[%linkname]" by the link's label, "[%linkno]" by its priority (its place among
// its source's outputs, from 1) and "[%reason]" by `reason`. Absent arguments leave their
// marker.
string FormatMessage(int textId, IParserDoc* parser, IParserNode* node, IParserLink* link,
                     const string& reason = {});

// A node as messages name it: its command, and its main argument when it has one
// ("PushTag item", "SetAttr kind=1", "None").
string NodeLabel(const NodeProperty& p);

// Warnings that never stop a build: every parser of the project that the start parser does not
// reach (not in `built`, the list Check or Build filled) and whose Start cannot reach its End.
MessageList CheckUnreached(IDocument* project, const BuildList& built, PlaceList* places = nullptr);

// The name of a node command as messages show it ("unknown" for a value no command has).
string CommandName(int32_t command);

}  // namespace document

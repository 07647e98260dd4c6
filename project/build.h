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

// Clears both lists, checks, answers true when no message was produced.
bool Check(IDocument* project, BuildList& parsers, MessageList& messages);

// Checks, then builds. Empty on a failed check or a failed construction step.
korvel::XmlParserProcessHolder Build(IDocument* project, BuildList& parsers, MessageList& messages);

// The engine behind a holder Build answered.
inline korvel::XmlParserProcess& EngineOf(const korvel::XmlParserProcessHolder& h) {
    return *static_cast<korvel::XmlParserProcess*>(h.get());
}

// The string-table text textId with its markers replaced, left to right and without rescanning
// what was inserted: "[%parsename]" by the parser's name, "[%nodename]" by the name of the
// node's command, "[%linkname]" by the link's label. Absent arguments leave their marker.
string FormatMessage(int textId, IParserDoc* parser, IParserNode* node, IParserLink* link);

// The name of a node command as messages show it ("unknown" for a value no command has).
string CommandName(int32_t command);

}  // namespace document

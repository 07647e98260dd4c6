// Builds engines in code for the runtime tests, benchmarks and fuzz seeds, through the same
// construction operations the project build step uses.
#pragma once

#include <initializer_list>
#include <vector>

#include "runtime/parser_cmd.h"
#include "runtime/regular_cond.h"
#include "runtime/xml_parser_process.h"

namespace gorva_test {

using korvel::object;
using korvel::ParserCmdHolder;
using korvel::ParserCondHolder;
using korvel::RunResult;
using korvel::string;

// The definition of one link: its condition (none: always passes), the sub-parser it calls
// (-1: none) and the node it leads to.
struct LinkDef {
    ParserCondHolder cond;
    int sub = -1;
    int next = 0;
};
// The definition of one node: its command (none: does nothing) and its links in the order
// they are tried.
struct NodeDef {
    ParserCmdHolder cmd;
    std::vector<LinkDef> links;
};
// The definition of one parser: its start and end node and its nodes by index.
struct ParserDef {
    int start = 0;
    int end = 0;
    std::vector<NodeDef> nodes;
};

// An engine and the holder that keeps it alive.
struct Engine {
    object holder;
    korvel::XmlParserProcess* e = nullptr;
    korvel::XmlParserProcess* operator->() const { return e; }
    korvel::XmlParserProcess& operator*() const { return *e; }
};

inline Engine NewEngine() {
    auto* p = new korvel::XmlParserProcess;
    return Engine{
        object(static_cast<korvel::iobject*>(static_cast<korvel::object_base*>(p)), korvel::adopt),
        p};
}

inline Engine Build(const std::vector<ParserDef>& parsers, int startParser = 0) {
    Engine g = NewEngine();
    g->SetParserCount(static_cast<int>(parsers.size()));
    g->SetStartParser(startParser);
    for (int p = 0; p < static_cast<int>(parsers.size()); ++p) {
        const ParserDef& ps = parsers[p];
        g->SetParser(p, ps.start, ps.end, static_cast<int>(ps.nodes.size()));
        for (int n = 0; n < static_cast<int>(ps.nodes.size()); ++n) {
            const NodeDef& ns = ps.nodes[n];
            g->SetNode(p, n, ns.cmd, static_cast<int>(ns.links.size()));
            for (int l = 0; l < static_cast<int>(ns.links.size()); ++l)
                g->SetLink(p, n, l, ns.links[l].cond, ns.links[l].sub, ns.links[l].next);
        }
    }
    return g;
}

// Link helpers.
inline ParserCondHolder Re(const string& pattern, int action = 0) {
    return korvel::make_object<korvel::RegularParserCond>(pattern, action);
}
inline LinkDef To(int next) { return LinkDef{{}, -1, next}; }
inline LinkDef Match(const string& pattern, int next, int action = 0) {
    return LinkDef{Re(pattern, action), -1, next};
}
inline LinkDef Call(int sub, int next) { return LinkDef{{}, sub, next}; }

// Command helpers.
template <class C, class... A>
ParserCmdHolder Cmd(A&&... a) {
    return korvel::make_object<C>(std::forward<A>(a)...);
}
inline ParserCmdHolder PushTag(const string& n) { return Cmd<korvel::PushTagParserCmd>(n); }
inline ParserCmdHolder PopTag() { return Cmd<korvel::PopTagParserCmd>(); }
inline ParserCmdHolder SetAttr(const string& n, const string& v) {
    return Cmd<korvel::SetAttrParserCmd>(n, v);
}
inline ParserCmdHolder SetAttrText(const string& n) { return Cmd<korvel::SetAttrTextParserCmd>(n); }
inline ParserCmdHolder SetText() { return Cmd<korvel::SetTextParserCmd>(); }
inline ParserCmdHolder ClearText() { return Cmd<korvel::ClearTextParserCmd>(); }
inline ParserCmdHolder PushText() { return Cmd<korvel::PushTextParserCmd>(); }
inline ParserCmdHolder PopText() { return Cmd<korvel::PopTextParserCmd>(); }

// A parser with one node of every command class, chained in class order, its links carrying
// regex conditions with each text action and a call of parser 1; the second parser of a
// two-parser engine. The compiled-file fixtures and the fuzz seeds are built on it.
inline ParserDef EveryCommandParser(const string& tagName) {
    return ParserDef{0,
                     9,
                     {{ClearText(), {Match(u"a+", 1, 0)}},
                      {PushTag(tagName), {Match(u"\\d", 2, 1)}},
                      {PopTag(), {Match(u"", 3, 2)}},
                      {SetAttr(u"id", u"1"), {Call(1, 4)}},
                      {SetAttrText(u"n"), {To(5)}},
                      {SetText(), {To(6)}},
                      {PushText(), {To(7)}},
                      {PopText(), {To(8)}},
                      {Cmd<korvel::DescParserCmd>(u"note"), {To(9), To(0)}},
                      {{}, {}}}};
}

// The live records of the last run, one short line each: "push:x", "pop", "attr:n=v",
// "text:t".
std::vector<std::string> RecordLines(korvel::XmlParserProcess& e);

// A CSV-like converter: rows of comma-separated fields (anything but , CR LF and '"') become
// <row><f>…</f>…</row>. Shared by the gorva-run tests and the runtime benchmarks.
Engine CsvLikeConverter();

}  // namespace gorva_test

// Random parser graphs and texts from a seeded generator, for tests that check the engine (or
// anything that reasons about graphs) against what runs really do. Small graphs, patterns from
// a fixed list, texts over a tiny alphabet, so that every outcome of a run is common.
#pragma once

#include <random>
#include <vector>

#include "tests/support/engine_builder.h"

// The names are short (kPushTag, RNode); a namespace of their own keeps them apart.
namespace gorva_test::random_graph {

enum Kind {
    kNone,
    kClear,
    kPushTag,
    kPopTag,
    kSetAttr,
    kSetAttrText,
    kSetText,
    kPushText,
    kPopText,
    kDesc
};

struct RLink {
    int pattern = -1;  // index into kPatterns, -1: none
    int action = 0;
    int sub = -1;
    int next = 0;
};
struct RNode {
    Kind cmd = kNone;
    std::vector<RLink> links;
};
struct RParser {
    int start = 0, end = 0;
    std::vector<RNode> nodes;
};

const char16_t* const kPatterns[] = {u"a", u"b",   u"a+",   u"",        u"x*",    u"[ab]",
                                     u"$", u"\\n", u"ab|a", u"[^\\n]+", u"[ab]*", u"a\\n"};

// Up to three parsers of two to six nodes, each node with a random command and up to three
// links (a pattern, a call or nothing), start and end nodes anywhere. Patterns are indices below
// `patterns`: into kPatterns, or into a list of the caller's own (see ToEngine with patternOf).
inline std::vector<RParser> RandomGraph(std::mt19937& rng, size_t patterns = std::size(kPatterns)) {
    std::vector<RParser> ps(1 + rng() % 3);
    for (RParser& p : ps) {
        p.nodes.resize(2 + rng() % 5);
        const int n = static_cast<int>(p.nodes.size());
        p.start = static_cast<int>(rng() % n);
        p.end = static_cast<int>(rng() % n);
        for (RNode& node : p.nodes) {
            node.cmd = static_cast<Kind>(rng() % 10);
            node.links.resize(rng() % 4);
            for (RLink& l : node.links) {
                const unsigned kind = rng() % 10;
                if (kind < 6) {
                    l.pattern = static_cast<int>(rng() % patterns);
                    l.action = static_cast<int>(rng() % 4);
                } else if (kind < 8) {
                    l.sub = static_cast<int>(rng() % ps.size());
                }
                l.next = static_cast<int>(rng() % n);
            }
        }
    }
    return ps;
}

// Up to eleven units of "a", "b", line feed and NUL.
inline string RandomText(std::mt19937& rng) {
    string text;
    for (unsigned i = 0, len = rng() % 12; i < len; ++i) text += u"ab\n\0"[rng() % 4];
    return text;
}

inline ParserCmdHolder MakeCmd(Kind c) {
    switch (c) {
        case kClear:
            return ClearText();
        case kPushTag:
            return PushTag(u"t");
        case kPopTag:
            return PopTag();
        case kSetAttr:
            return SetAttr(u"k", u"v");
        case kSetAttrText:
            return SetAttrText(u"n");
        case kSetText:
            return SetText();
        case kPushText:
            return PushText();
        case kPopText:
            return PopText();
        case kDesc:
            return gorva_test::Cmd<korvel::DescParserCmd>(u"d");
        default:
            return {};
    }
}

// The engine of a random graph; `patternOf(link)` gives each pattern link its pattern.
template <class PatternOf>
Engine ToEngine(const std::vector<RParser>& ps, PatternOf patternOf, int startParser = 0) {
    std::vector<ParserDef> parsers;
    for (const RParser& p : ps) {
        ParserDef s{p.start, p.end, {}};
        for (const RNode& n : p.nodes) {
            NodeDef ns{MakeCmd(n.cmd), {}};
            for (const RLink& l : n.links)
                ns.links.push_back(l.pattern >= 0 ? Match(patternOf(l), l.next, l.action)
                                                  : LinkDef{{}, l.sub, l.next});
            s.nodes.push_back(std::move(ns));
        }
        parsers.push_back(std::move(s));
    }
    return Build(parsers, startParser);
}

inline Engine ToEngine(const std::vector<RParser>& ps) {
    return ToEngine(ps, [](const RLink& l) { return kPatterns[l.pattern]; });
}

}  // namespace gorva_test::random_graph

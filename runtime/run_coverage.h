// How often many runs passed each link and node of a converter: the pass counts of the run
// recorder (RunRecorder::PathCounts, successful paths only) summed over runs, laid out by the
// engine's graph so that a link no run passed counts 0 rather than being absent.
//
// A node's count is how often a successful path went through it: the passes of the links
// leaving it, or, for a parser's end node (whose links are never taken), the passes of the
// links entering it. Steps of invocations that failed are not counted; the recorder drops them
// with their records.
//
// Counts are by engine index. An engine built from a project (document::Build) numbers its
// parsers as the build list does, its nodes in each parser's node order and its links by
// priority, so a workbench finds the drawn link of a count without any other table.
#pragma once

#include <vector>

#include "runtime/run_recorder.h"

namespace korvel::parserprocess {

struct LinkAt {
    int parser = 0;
    int node = 0;
    int link = 0;
    bool operator==(const LinkAt&) const = default;
};

class RunCoverage {
public:
    // Zero counts for every link of the engine's graph. The engine must outlive nothing here:
    // only its shape is copied.
    explicit RunCoverage(const ParserProcess& engine);

    // Adds one run's counts. Counts for links the graph does not have are ignored.
    void Add(const std::vector<PathCount>& counts);
    void Add(const RunCoverage& other);

    long long LinkCount(int parser, int node, int link) const;
    long long NodeCount(int parser, int node) const;
    // Links of one parser passed at least once, and its links in all ("12/14").
    int PassedLinks(int parser) const;
    int LinkTotal(int parser) const;
    // Every link no run passed, by parser, node and link.
    std::vector<LinkAt> NeverPassed() const;

    int ParserCount() const noexcept { return static_cast<int>(parsers_.size()); }

private:
    struct NodeCounts {
        std::vector<long long> links;  // by link priority
        std::vector<int> next;         // the node each link leads to
    };
    struct ParserCounts {
        int end = -1;
        std::vector<NodeCounts> nodes;
    };
    const NodeCounts* At(int parser, int node) const;
    std::vector<ParserCounts> parsers_;
};

}  // namespace korvel::parserprocess

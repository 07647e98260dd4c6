/*
 * Keeps pass counts laid out in the shape of the engine's parser graph. The constructor copies
 * each parser's end node, each node's link count and each link's target, all with zero counts. The
 * two Add overloads sum in either one run's path counts or another coverage, and the queries read
 * the sums back. Every lookup goes through At, which checks parser and node bounds, so
 * out-of-range indices give null or 0, or are skipped.
 */
#include "runtime/run_coverage.h"

namespace korvel::parserprocess {

// Each link's target is stored in next so that NodeCount can find the links entering an end node
// without the engine.
RunCoverage::RunCoverage(const ParserProcess& engine) {
    const Array<Parser>& ps = engine.Parsers();
    parsers_.resize(static_cast<size_t>(ps.count()));
    for (int p = 0; p < ps.count(); ++p) {
        ParserCounts& pc = parsers_[static_cast<size_t>(p)];
        pc.end = ps[p].end;
        pc.nodes.resize(static_cast<size_t>(ps[p].nodes.count()));
        for (int n = 0; n < ps[p].nodes.count(); ++n) {
            const Array<ParserLink>& links = ps[p].nodes[n].links;
            NodeCounts& nc = pc.nodes[static_cast<size_t>(n)];
            nc.links.assign(static_cast<size_t>(links.count()), 0);
            for (int l = 0; l < links.count(); ++l) nc.next.push_back(links[l].next);
        }
    }
}

const RunCoverage::NodeCounts* RunCoverage::At(int parser, int node) const {
    if (parser < 0 || parser >= ParserCount()) return nullptr;
    const ParserCounts& pc = parsers_[static_cast<size_t>(parser)];
    if (node < 0 || static_cast<size_t>(node) >= pc.nodes.size()) return nullptr;
    return &pc.nodes[static_cast<size_t>(node)];
}

// Counts whose parser, node or link lie outside the copied graph are dropped. Several counts for
// one link add up.
void RunCoverage::Add(const std::vector<PathCount>& counts) {
    for (const PathCount& c : counts) {
        if (!At(c.parser, c.node)) continue;
        auto& links =
            parsers_[static_cast<size_t>(c.parser)].nodes[static_cast<size_t>(c.node)].links;
        if (c.link >= 0 && static_cast<size_t>(c.link) < links.size())
            links[static_cast<size_t>(c.link)] += c.count;
    }
}

// Only the parsers, nodes and links both coverages share are summed; any extra ones on either side
// keep their counts.
void RunCoverage::Add(const RunCoverage& other) {
    for (int p = 0; p < ParserCount() && p < other.ParserCount(); ++p) {
        auto& mine = parsers_[static_cast<size_t>(p)].nodes;
        const auto& theirs = other.parsers_[static_cast<size_t>(p)].nodes;
        for (size_t n = 0; n < mine.size() && n < theirs.size(); ++n)
            for (size_t l = 0; l < mine[n].links.size() && l < theirs[n].links.size(); ++l)
                mine[n].links[l] += theirs[n].links[l];
    }
}

long long RunCoverage::LinkCount(int parser, int node, int link) const {
    const NodeCounts* nc = At(parser, node);
    if (!nc || link < 0 || static_cast<size_t>(link) >= nc->links.size()) return 0;
    return nc->links[static_cast<size_t>(link)];
}

long long RunCoverage::NodeCount(int parser, int node) const {
    const NodeCounts* nc = At(parser, node);
    if (!nc) return 0;
    long long sum = 0;
    // Example: a node whose links passed 3 and 1 times counts 4. The end node instead sums every
    // link whose next is that node, so it also counts 4 if both links lead there.
    if (node != parsers_[static_cast<size_t>(parser)].end) {
        for (long long c : nc->links) sum += c;
        return sum;
    }
    for (const NodeCounts& from : parsers_[static_cast<size_t>(parser)].nodes)
        for (size_t l = 0; l < from.links.size(); ++l)
            if (from.next[l] == node) sum += from.links[l];
    return sum;
}

int RunCoverage::PassedLinks(int parser) const {
    int passed = 0;
    if (parser < 0 || parser >= ParserCount()) return 0;
    for (const NodeCounts& nc : parsers_[static_cast<size_t>(parser)].nodes)
        for (long long c : nc.links) passed += c > 0;
    return passed;
}

int RunCoverage::LinkTotal(int parser) const {
    int total = 0;
    if (parser < 0 || parser >= ParserCount()) return 0;
    for (const NodeCounts& nc : parsers_[static_cast<size_t>(parser)].nodes)
        total += static_cast<int>(nc.links.size());
    return total;
}

// Results come in ascending parser, then node, then link order.
std::vector<LinkAt> RunCoverage::NeverPassed() const {
    std::vector<LinkAt> out;
    for (int p = 0; p < ParserCount(); ++p) {
        const auto& nodes = parsers_[static_cast<size_t>(p)].nodes;
        for (size_t n = 0; n < nodes.size(); ++n)
            for (size_t l = 0; l < nodes[n].links.size(); ++l)
                if (nodes[n].links[l] == 0)
                    out.push_back({p, static_cast<int>(n), static_cast<int>(l)});
    }
    return out;
}

}  // namespace korvel::parserprocess

/*
 * Builds the look-ups used to follow a finished run afterwards. During the run, FiringSteps sits
 * between the engine and a RunRecorder. It stamps each new log record with the number of path
 * steps recorded so far, and its Take result becomes the trace's firedAt. RunTrace's constructor
 * then builds three tables once: the line starts of the text, the made DOM nodes sorted by address
 * with their records, and the text-consuming steps sorted by start, each linked to its enclosing
 * step. The const queries only read these tables, mostly by binary search.
 */
#include "app/run_trace.h"

#include <algorithm>

#include "project/build.h"

namespace gorva {

namespace pp = korvel::parserprocess;

// ---- firing steps

void FiringSteps::Sync() {
    // Records appended since the last report get the current path length, and records a failing
    // invocation removed are cut off. For example, with 3 steps recorded and the depth going from
    // 4 to 6, entries 4 and 5 become 3.
    const size_t records = static_cast<size_t>(log_.depth());
    if (records < firedAt_.size()) firedAt_.resize(records);
    if (records > firedAt_.size())
        firedAt_.resize(records, static_cast<int>(recorder_.Path().size()));
}

void FiringSteps::Enter(int parser, int callerLink, int position) {
    // Syncing before forwarding stamps each record with the steps done before the recorder appends
    // the step that leaves the record's node.
    Sync();
    recorder_.Enter(parser, callerLink, position);
}
void FiringSteps::AtNode(int node, int position) {
    Sync();
    recorder_.AtNode(node, position);
}
void FiringSteps::LinkFailed(int link, int position) {
    Sync();
    recorder_.LinkFailed(link, position);
}
void FiringSteps::LinkPassed(int link, int from, int to) {
    Sync();
    recorder_.LinkPassed(link, from, to);
}
void FiringSteps::Leave(korvel::RunResult result, int position) {
    Sync();
    recorder_.Leave(result, position);
}

std::vector<int> FiringSteps::Take() {
    Sync();  // the records the start parser's end node fired
    return std::move(firedAt_);
}

// ---- trace

RunTrace::RunTrace(korvel::XmlParserProcessHolder engine, const korvel::string& text,
                   BuiltItems items, std::vector<pp::PathStep> path,
                   std::vector<pp::RecordOrigin> origins, std::vector<int> firedAt,
                   std::vector<xercesc_3_2::DOMNode*> made, bool failed, int position)
    : engine_(std::move(engine)),
      textSize_(static_cast<int>(text.size())),
      items_(std::move(items)),
      path_(std::move(path)),
      origins_(std::move(origins)),
      firedAt_(std::move(firedAt)),
      made_(std::move(made)),
      failed_(failed),
      position_(position),
      index_(document::EngineOf(engine_).Records(), origins_) {
    lineStarts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == u'\n') lineStarts_.push_back(static_cast<int>(i + 1));
    // Entries the caller did not supply are padded with the path length, so those records show
    // only from the last replay position; entries beyond the record count are dropped.
    firedAt_.resize(origins_.size(), static_cast<int>(path_.size()));
    // Null entries (a node not made, or no DOM at all) are left out, so RecordOf answers -1 for
    // them.
    for (size_t i = 0; i < made_.size(); ++i)
        if (made_[i]) byNode_.emplace_back(made_[i], i);
    // An attribute set twice is one node: it keeps its first record (stable sort).
    std::stable_sort(byNode_.begin(), byNode_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    byNode_.erase(std::unique(byNode_.begin(), byNode_.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  byNode_.end());

    // Steps that consumed text nest: a call's step holds the steps of the parser it called, and
    // the steps of one invocation follow each other. Sorted by start, enclosing ones first (the
    // longer, or at equal extent the outer one), each finds its parent on a stack of the open
    // ones.
    for (size_t i = 0; i < path_.size(); ++i)
        if (path_[i].to > path_[i].from) consumed_.push_back({path_[i].from, path_[i].to, i, -1});
    // When start and end are equal, path depth decides, so the outer invocation's step comes first
    // and can become the parent of the inner one.
    std::sort(consumed_.begin(), consumed_.end(), [this](const Consumed& a, const Consumed& b) {
        if (a.from != b.from) return a.from < b.from;
        if (a.to != b.to) return a.to > b.to;
        return path_[a.step].depth < path_[b.step].depth;
    });
    std::vector<long> open;
    for (size_t i = 0; i < consumed_.size(); ++i) {
        // Open steps that end at or before this start can no longer enclose anything later, so
        // popping them leaves the innermost enclosing step on top. With [0,10), [0,4) and [4,10),
        // [0,4) gets parent 0; then [0,4) is popped and [4,10) also gets parent 0.
        while (!open.empty() && consumed_[static_cast<size_t>(open.back())].to <= consumed_[i].from)
            open.pop_back();
        consumed_[i].parent = open.empty() ? -1 : open.back();
        open.push_back(static_cast<long>(i));
    }
}

korvel::XmlParserProcess& RunTrace::Engine() const { return document::EngineOf(engine_); }

RunTrace::Place RunTrace::PlaceOf(int position) const {
    position = std::clamp(position, 0, textSize_);
    // lineStarts_ always begins with 0, so the upper bound is never the first entry and stepping
    // back stays in range. With text "ab\ncd" (starts 0 and 3), position 4 gives row 1, column 1.
    const auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), position) - 1;
    return {static_cast<int>(it - lineStarts_.begin()), position - *it};
}

int RunTrace::PositionAt(int row, int column) const {
    row = std::clamp(row, 0, static_cast<int>(lineStarts_.size()) - 1);
    const size_t r = static_cast<size_t>(row);
    // A row other than the last ends at its "\n", so in "ab\ncd" row 0, column 9 yields position
    // 2; the last row ends at the text's end.
    const int end = r + 1 < lineStarts_.size() ? lineStarts_[r + 1] - 1 : textSize_;
    return std::min(lineStarts_[r] + std::max(column, 0), end);
}

RunTrace::Span RunTrace::SpanOf(size_t record) const {
    const std::vector<pp::OriginIndex::Element>& elements = index_.Elements();
    // This relies on the index's elements being sorted by record. A record that is an element
    // takes the element's whole extent; any other record keeps its own origin span.
    const auto it =
        std::lower_bound(elements.begin(), elements.end(), record,
                         [](const pp::OriginIndex::Element& e, size_t r) { return e.record < r; });
    if (it != elements.end() && it->record == record) return {it->from, it->to};
    const pp::RecordOrigin& o = origins_[record];
    return {o.from, o.to};
}

long RunTrace::RecordOf(const xercesc_3_2::DOMNode* node) const {
    const auto it = std::lower_bound(
        byNode_.begin(), byNode_.end(), node,
        [](const auto& entry, const xercesc_3_2::DOMNode* n) { return entry.first < n; });
    return it != byNode_.end() && it->first == node ? static_cast<long>(it->second) : -1;
}

long RunTrace::ElementAt(int position) const {
    const int e = index_.InnermostAt(position);
    return e < 0 ? -1 : static_cast<long>(index_.Elements()[static_cast<size_t>(e)].record);
}

const pp::PathStep* RunTrace::StepAt(int position) const {
    // The last step that starts at or before the position, then out through the steps that
    // enclose it to the first that holds it.
    auto it = std::upper_bound(consumed_.begin(), consumed_.end(), position,
                               [](int p, const Consumed& c) { return p < c.from; });
    if (it == consumed_.begin()) return nullptr;
    long at = static_cast<long>(it - consumed_.begin()) - 1;
    while (at >= 0 && consumed_[static_cast<size_t>(at)].to <= position)
        at = consumed_[static_cast<size_t>(at)].parent;
    return at < 0 ? nullptr : &path_[consumed_[static_cast<size_t>(at)].step];
}

std::vector<RunTrace::Span> RunTrace::SpansOf(int parser, int node) const {
    std::vector<Span> spans;
    for (size_t r : index_.RecordsOf(parser, node)) spans.push_back(SpanOf(r));
    // Only when the index knows no records for the node do the passing steps at that node stand
    // in. The stable sort keeps spans with equal starts in the order they were gathered.
    if (spans.empty())
        for (const pp::PathStep& s : path_)
            if (s.parser == parser && s.node == node) spans.push_back({s.from, s.to});
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.from < b.from; });
    return spans;
}

size_t RunTrace::RecordsShownAt(size_t p) const {
    if (p >= path_.size()) return origins_.size();
    // This relies on firedAt_ being non-decreasing. A record stamped k belongs to step k+1, done
    // at position k+1, so it shows when k < p. With firedAt {0, 2, 2, 5} and p = 3, three records
    // show.
    return static_cast<size_t>(
        std::partition_point(firedAt_.begin(), firedAt_.end(),
                             [p](int steps) { return static_cast<size_t>(steps) < p; }) -
        firedAt_.begin());
}

size_t RunTrace::StepToward(int position) const {
    for (size_t i = 0; i < path_.size(); ++i)
        if (path_[i].from <= position && position < path_[i].to) return i + 1;
    return Steps();
}

}  // namespace gorva

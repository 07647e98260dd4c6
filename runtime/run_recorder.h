// A run observer that keeps what a person (or a tool) needs after the run: for a failure, the
// explanation at the furthest point the run reached; for a success, the path it took.
//
// The explanation. Whenever an invocation fails, the recorder holds a copy of the chain of
// invocations that led to it (start parser first), each with the node it was at and the links
// it had tried there, in order, with their outcomes. The copy is replaced only by a later
// failure at the same or a further position, so at the end it describes the failure that
// stopped the run furthest into the text; at equal positions the later one wins, which is the
// caller that gave up after its sub-parser did (its links then name the sub-parser's failure
// and every other alternative). A nesting or node overflow ends the whole run, so the first
// one is kept whatever came before.
//
// The path. Every passing link is a step; the steps of an invocation that fails are dropped
// with it, as its records are, so after a success the path is exactly the walk that produced
// the output. After a failure the steps of the start parser up to where it stopped are kept,
// with those of the sub-parsers that succeeded on the way. A call's own step comes after the
// steps of the parser it called (a step is recorded when its link has passed).
//
// A recorder serves one run at a time; the next run's first report starts it afresh. A run
// that cannot start (an invalid graph) reports nothing and leaves the recorder as it was.
//
// Cost. A recorder that keeps only the explanation (Keep::kExplanation) holds the chain of the
// invocations in progress and one copy of the furthest failure's chain; both keep their storage
// from call to call, so a long run makes heap calls only when the nesting or a node's list of
// tried links grows beyond anything seen before. The path grows with the run; a path sink takes
// its steps as they become final (whenever the start parser has completed a step), so that a
// recorder feeding a sink holds only the steps of the start parser's step in progress.
//
// Origins. While tracking a record log (TrackOrigins), the recorder keeps one RecordOrigin per
// record of the log, at the same index: the parser, node and link that made it and the text it
// covers. Records are noticed at the report after the node that fired them (a command fires
// right after its AtNode), and the origins shrink with the log when a failing sub-parser's
// records are dropped, so after a run Origins()[i] belongs to the log's record i. A drain takes
// records out of the log mid-run; OriginDrain hands their origins over first.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "runtime/parser_process.h"

namespace korvel::parserprocess {

enum class LinkOutcome : uint8_t {
    kNoMatch,     // the condition did not match at the node's position
    kCallFailed,  // the sub-parser failed; `position` is how far it got
    kCalling,     // the call in progress when the chain was copied (the next frame)
};

struct TriedLink {
    int link = 0;
    LinkOutcome outcome = LinkOutcome::kNoMatch;
    int position = 0;
};

struct RunFrame {
    int parser = -1;
    int callerLink = -1;           // the link of the previous frame's node that called this one
    int entry = 0;                 // where the invocation began
    int node = -1;                 // the node fired last; -1 before any (a nesting overflow)
    int position = 0;              // the position at that node
    int furthest = 0;              // the furthest position this invocation or its callees reached
    std::vector<TriedLink> tried;  // links of `node` tried so far, in the order tried
    size_t firstStep = 0;          // path length when the invocation began
};

struct RunExplanation {
    RunResult result = RunResult::kSuccess;  // kSuccess: nothing failed
    int position = 0;                        // where the failure happened
    std::vector<RunFrame> chain;             // start parser first, the failing one last
};

struct PathStep {
    int parser = 0;
    int node = 0;
    int link = 0;
    int from = 0;  // the text the link consumed: [from, to)
    int to = 0;
    int depth = 1;  // nesting level, 1 for the start parser
};

struct PathCount {
    int parser = 0;
    int node = 0;
    int link = 0;
    int count = 0;
    bool operator==(const PathCount&) const = default;
};

// Receives the steps of the path in order as they become final.
class IPathSink {
public:
    virtual void Steps(const PathStep* steps, size_t count) = 0;

protected:
    ~IPathSink() = default;
};

// Where a record came from. The span [from, to) in UTF-16 units of the run text:
// - PushTag: from its own position to the position of its PopTag (until that is seen, and for
//   an element never closed, from == to);
// - PopTag, and SetAttr with a fixed value: empty, at the position where the node fired;
// - text and attributes taken from the current text: the text consumed by the links that
//   collected it (those that add what they match, and sub-parsers that handed their text back)
//   since the text was last cleared; empty at the node's position when nothing was collected.
struct RecordOrigin {
    int parser = -1;
    int node = -1;
    int link = -1;  // the node's link that passed after it fired; -1 when none did (an end node)
    int from = 0;
    int to = 0;
    bool operator==(const RecordOrigin&) const = default;
};

class RunRecorder : public IRunObserver {
public:
    // What is kept besides the explanation: the path (Path, PathCounts), only its counts
    // (PathCounts; the steps are counted as they become final, so memory does not grow with
    // the run), or nothing.
    enum class Keep { kPath, kCounts, kExplanation };
    explicit RunRecorder(Keep keep = Keep::kPath)
        : keepPath_(keep != Keep::kExplanation),
          countOnly_(keep == Keep::kCounts),
          flushes_(countOnly_) {}

    // While set, steps of the path go to `sink` as soon as they are final and leave Path() then
    // (which holds the rest). Null to keep every step. Not with Keep::kCounts.
    void SetPathSink(IPathSink* sink) noexcept {
        sink_ = sink;
        flushes_ = sink || countOnly_;
    }

    // While set, the origin of every record of `engine`'s log is kept (see Origins). The graph
    // is read now: set it again after the graph changes. Null to stop.
    void TrackOrigins(ParserProcess* engine);
    // One origin per record of the tracked log, at the record's index (after drains: of the
    // records still in the log).
    const std::vector<RecordOrigin>& Origins() const noexcept { return origins_; }
    // Brings the origins up to the log; for a drain, which runs between two reports.
    void SyncOrigins() {
        if (log_ && LogMoved()) Sync(-1);
    }
    // The log is about to forget every record (a drain took them): so do the origins.
    void ForgetOrigins() noexcept;

    void Enter(int parser, int callerLink, int position) override;
    void AtNode(int node, int position) override;
    void LinkFailed(int link, int position) override;
    void LinkPassed(int link, int from, int to) override;
    // An explanation alone needs no plain passes: such a pass keeps the position, which the
    // node's report set and the furthest point already holds, and the node's report cleared
    // what a failed call left. Paths and origins need every pass.
    bool WantsPlainPasses() const override { return log_ || keepPath_; }
    void Leave(RunResult result, int position) override;

    // The failure that stopped the last run furthest; result kSuccess when none failed.
    const RunExplanation& Explanation() const noexcept { return explanation_; }
    const std::vector<PathStep>& Path() const noexcept { return path_; }
    // Hand the last run's path and origins over, for a caller that keeps them beyond the
    // recorder (a long run's path is large). Path(), PathCounts() and Origins() are empty
    // after, until the next run.
    std::vector<PathStep> TakePath() noexcept { return std::move(path_); }
    std::vector<RecordOrigin> TakeOrigins() noexcept { return std::move(origins_); }
    // How often each (parser, node, link) was passed on the path, sorted by those three.
    std::vector<PathCount> PathCounts() const;

private:
    // Per node and link of the graph, flattened: nodes_[firstNode_[parser] + node], and
    // linkAdds_[that node's firstLink + link].
    enum NodeFlags : uint8_t { kClearsText = 1, kAttrFromText = 2 };
    struct NodeInfo {
        uint8_t flags;
        int32_t firstLink;
    };
    // An invocation in progress: what an explanation copies of it, and what the origins need.
    struct Frame {
        RunFrame run;
        // Origins (TrackOrigins). The records of `run.node` noticed before one of its links
        // passed (at a failed link or at a call) wait in origins_[heldFirst, heldEnd) for that
        // link; the range is empty otherwise, and always at AtNode.
        const NodeInfo* nodes = nullptr;  // nodes_ from the parser's first node
        size_t heldFirst = 0;
        size_t heldEnd = 0;
        int collectFrom = -1;  // the span that collected the current text; -1 for none
        int collectTo = -1;
    };

    // Whether the log holds records the origins have not caught up with (or fewer records).
    bool LogMoved() const noexcept { return static_cast<size_t>(log_->depth()) != noticed_; }
    void StartRun();
    void AtNodeAfterRecords(int node, int position);
    void MoveTo(int node, int position);
    void PassedAfterRecords(int link, int from, int to);
    void Passed(int link, int from, int to);
    [[gnu::noinline]] void KeepPassed(Frame& f, int link, int from, int to);
    void Explain(RunResult result);
    void FlushPath();
    // Brings the origins up to the log: drops those of records the log dropped, and notes the
    // new records as the top invocation's node's, with `link` when it is the link passing now
    // (else -1, and they are held for it).
    void Sync(int link);
    void DropOrigins(size_t depth);

    // The invocations in progress are stack_[0, depth_), the running one at top_ (null between
    // runs); the frames above keep their storage. Reports are hot (a few per link tried), so
    // they reach the running frame through top_ and do the rare work out of line.
    std::vector<Frame> stack_;
    Frame* top_ = nullptr;
    size_t depth_ = 0;
    bool keepPath_;
    bool countOnly_;
    bool flushes_;  // steps leave path_ as they become final: to the sink or the counts
    IPathSink* sink_ = nullptr;
    std::map<std::tuple<int, int, int>, int> counted_;  // Keep::kCounts: the final steps
    std::vector<PathStep> path_;
    RunExplanation explanation_;
    bool frozen_ = false;  // an overflow was recorded; nothing later replaces it
    // The sub-parser that just failed, for the caller's report on its link.
    bool calleeFailed_ = false;
    int calleeFurthest_ = 0;
    // Origins (TrackOrigins).
    const RecordLog* log_ = nullptr;
    std::vector<RecordOrigin> origins_;
    size_t noticed_ = 0;         // origins_.size(), kept beside it for the per-report check
    std::vector<int> openTags_;  // the PushTags not yet popped, innermost last
    // The PopTags that closed a PushTag, in order, for reopening it when the PopTag is dropped.
    struct ClosedTag {
        int pop;
        int push;
    };
    std::vector<ClosedTag> closedTags_;
    std::vector<int> firstNode_;
    std::vector<NodeInfo> nodes_;
    std::vector<uint8_t> linkAdds_;  // the link adds what it matches to the current text
};

// A record drain in front of another (or none) for a run whose origins are tracked: it hands
// each record with its origin to Take before `inner` gets the records. It never takes records
// as they fire, so that every record passes the log and gets its origin.
class OriginDrain : public IRecordDrain {
public:
    OriginDrain(RunRecorder& recorder, IRecordDrain* inner) : recorder_(recorder), inner_(inner) {}
    void Drain(RecordLog& records) override;
    // Also for the records left in the log after the run.
    void TakeAll(const RecordLog& records);

protected:
    virtual void Take(const RecordView& record, const RecordOrigin& origin) = 0;
    ~OriginDrain() = default;

private:
    RunRecorder& recorder_;
    IRecordDrain* inner_;
};

// The elements of a run's records with their spans, for finding an element from a position in
// the text and the records a node made. Built from a log and its origins after the run.
// An element covers the text from its PushTag to its PopTag and whatever its content covers
// (a converter often reads a field before it pushes the element that holds it). Elements are
// in document order (by their PushTag); a position is found by a binary search on their
// starts and a walk out to the first that holds it, which is the innermost as long as spans
// nest and siblings do not overlap, as they do for the built-in commands.
class OriginIndex {
public:
    struct Element {
        size_t record;  // the index of its PushTag in the log
        int from;       // [from, to): its tags' positions and its content's spans
        int to;
        int parent;  // index in Elements(); -1 for a top-level element
    };
    OriginIndex(const RecordLog& log, const std::vector<RecordOrigin>& origins);
    const std::vector<Element>& Elements() const noexcept { return elements_; }
    // The innermost element whose span holds `position` (from <= position < to), or -1.
    int InnermostAt(int position) const;
    // The records `node` of `parser` made, in order (indices into the log).
    std::vector<size_t> RecordsOf(int parser, int node) const;

private:
    std::vector<Element> elements_;
    const std::vector<RecordOrigin>& origins_;
};

// Names for parsers: names[i] for parser i where given and not empty, else "#i".
std::string ParserName(const std::vector<std::string>& names, int parser);
// "PushTag row", "SetAttr k=v", …; "node 3" for a node without a command.
std::string DescribeNode(const ParserProcess& engine, int parser, int node);
// How a link without a pattern is named: a call (the called parser's name follows) and a link
// that always passes. The defaults are the command line's; the workbench passes its own.
struct LinkWords {
    std::string call = "call ";
    std::string always = "always";
};
// "/[0-9]+/", "call Field", "always", or the condition's class for another condition.
std::string DescribeLink(const ParserProcess& engine, int parser, int node, int link,
                         const std::vector<std::string>& names, const LinkWords& words = {});

// The explanation as indented lines (each ending in '\n'): the line of the text with a caret,
// then each invocation from the failing one outwards with its node and the links tried there.
// Rows and columns are 1-based, in UTF-16 units as the failure line gives them.
std::string FormatExplanation(const ParserProcess& engine, const RunExplanation& explanation,
                              std::u16string_view text, const std::vector<std::string>& names);

// One JSON object per line for each step of the path: parser, name, node, command, link,
// start, end, depth.
std::string PathAsJsonLines(const ParserProcess& engine, const std::vector<PathStep>& path,
                            const std::vector<std::string>& names);

// The same lines step by step, for a path too long to hold: what a step's line says about its
// parser, node and link is made once per link of the graph.
class PathJsonFormatter {
public:
    PathJsonFormatter(const ParserProcess& engine, const std::vector<std::string>& names);
    void Append(const PathStep& step, std::string& out) const;
    // The line of a step of the graph written at `out`, which has room for LongestLine()
    // bytes; the end of what was written. Null, with nothing written, for a step outside the
    // graph (a damaged path), whose line Append makes.
    char* AppendInGraph(const PathStep& step, char* out) const;
    size_t LongestLine() const noexcept { return longestPrefix_ + kLongestTail; }

private:
    // ",\"end\":" and ",\"depth\":", three numbers of at most 11 characters, "}\n".
    static constexpr size_t kLongestTail = 7 + 9 + 3 * 11 + 2;
    void AppendPrefix(const PathStep& step, std::string& out) const;
    const std::string* PrefixOf(const PathStep& step) const noexcept;
    static char* AppendTail(const PathStep& step, char* out) noexcept;

    std::vector<size_t> firstOfParser_;  // per parser: the index of its first link below
    std::vector<size_t> firstOfNode_;    // per node of every parser, in order
    std::vector<std::string> prefix_;    // per link: the line up to "start"'s value
    size_t longestPrefix_ = 0;
    const ParserProcess& engine_;
    const std::vector<std::string>& names_;
};
// `s` as a JSON string literal, quotes included.
std::string JsonString(std::string_view s);

}  // namespace korvel::parserprocess

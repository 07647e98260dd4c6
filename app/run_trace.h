// What a recorded run leaves for following it afterwards: for every record of its output, the
// text that made it and the parser, node and link that fired it; the path of passing links;
// and the DOM node each record became. The workbench ties the test text, the XML tree and the
// graphs together with it, and replays the run step by step.
//
// Positions are the run's: UTF-16 units of the text it read. The test-text editor counts a
// line break as one unit whatever the file uses, so rows and columns go between the two
// (Place, PositionAt), with rows ending at "\n" as the run's failure line counts them.
//
// Replay. Position p of a replay (0 to Steps()) has done the path's first p steps. A record
// fired at a node belongs to the step that leaves that node: it shows once that step is done.
// Records fired where no step follows (an end node) show with the next step, and everything
// shows at the last position; position 0 shows nothing. Because a failing invocation takes its
// records and its steps with it, the records shown are always a prefix of the log. A failed
// run has one position more, the failure itself.
//
// A trace is immutable once built and is built off the window's thread. Its DOM nodes belong
// to the document the run generated: whoever holds the trace must drop it with that document.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "app/run_pipeline.h"
#include "runtime/run_recorder.h"

namespace xercesc_3_2 {
class DOMNode;
}

namespace gorva {

// Forwards a run's reports to a recorder and notes, for each record of the engine's log, how
// many steps of the recorder's path were done when it fired (see RunTrace).
class FiringSteps : public korvel::parserprocess::IRunObserver {
public:
    FiringSteps(korvel::parserprocess::RunRecorder& recorder, const korvel::RecordLog& log)
        : recorder_(recorder), log_(log) {}
    void Enter(int parser, int callerLink, int position) override;
    void AtNode(int node, int position) override;
    void LinkFailed(int link, int position) override;
    void LinkPassed(int link, int from, int to) override;
    void Leave(korvel::RunResult result, int position) override;
    // Per record of the log: the steps done when it fired. Complete after the run.
    std::vector<int> Take();

private:
    // Records are noticed at the report after the node that fired them, before the recorder
    // hears it; records a failing invocation took away go.
    void Sync();

    korvel::parserprocess::RunRecorder& recorder_;
    const korvel::RecordLog& log_;
    std::vector<int> firedAt_;
};

class RunTrace {
public:
    struct Span {
        int from = 0;
        int to = 0;
        bool operator==(const Span&) const = default;
    };
    struct Place {
        int row = 0;
        int column = 0;
    };

    // `engine` ran `text` along `path`; its log holds the run's records, `origins` and
    // `firedAt` one entry per record, `made` the node each made (empty when no DOM was built).
    RunTrace(korvel::XmlParserProcessHolder engine, const korvel::string& text, BuiltItems items,
             std::vector<korvel::parserprocess::PathStep> path,
             std::vector<korvel::parserprocess::RecordOrigin> origins, std::vector<int> firedAt,
             std::vector<xercesc_3_2::DOMNode*> made, bool failed, int position);
    RunTrace(const RunTrace&) = delete;
    RunTrace& operator=(const RunTrace&) = delete;

    const BuiltItems& Items() const noexcept { return items_; }
    korvel::XmlParserProcess& Engine() const;
    const std::vector<korvel::parserprocess::PathStep>& Path() const noexcept { return path_; }
    bool Failed() const noexcept { return failed_; }
    // Where the run ended (a failure: where it stopped).
    int Position() const noexcept { return position_; }

    // Rows and columns of the text, both ways (a position past a line's end is clamped to it).
    Place PlaceOf(int position) const;
    int PositionAt(int row, int column) const;

    size_t RecordCount() const noexcept { return origins_.size(); }
    const korvel::parserprocess::RecordOrigin& OriginOf(size_t record) const {
        return origins_[record];
    }
    // The text a record covers: an element its whole extent, content included.
    Span SpanOf(size_t record) const;
    // The record a DOM node came from, or -1.
    long RecordOf(const xercesc_3_2::DOMNode* node) const;
    xercesc_3_2::DOMNode* NodeOf(size_t record) const {
        return record < made_.size() ? made_[record] : nullptr;
    }
    // The PushTag record of the innermost element whose span holds `position`, or -1.
    long ElementAt(int position) const;
    // The innermost step of the path whose link consumed the character at `position`, or null.
    const korvel::parserprocess::PathStep* StepAt(int position) const;
    // What a node of the graph produced: the spans of its records, or, for a node that makes
    // none, the text its passing links consumed. In text order.
    std::vector<Span> SpansOf(int parser, int node) const;

    // Replay (see above).
    size_t Steps() const noexcept { return path_.size() + (failed_ ? 1 : 0); }
    // How many records (from the first) show at replay position p.
    size_t RecordsShownAt(size_t p) const;
    // The first replay position whose step consumed the character at `position` (the end when
    // none did).
    size_t StepToward(int position) const;

private:
    korvel::XmlParserProcessHolder engine_;
    int textSize_;
    BuiltItems items_;
    std::vector<korvel::parserprocess::PathStep> path_;
    std::vector<korvel::parserprocess::RecordOrigin> origins_;
    std::vector<int> firedAt_;
    std::vector<xercesc_3_2::DOMNode*> made_;
    bool failed_;
    int position_;
    std::vector<int> lineStarts_;  // where each row begins
    // Reads origins_: declared after it.
    korvel::parserprocess::OriginIndex index_;
    // The made nodes sorted, with their records, for RecordOf.
    std::vector<std::pair<const xercesc_3_2::DOMNode*, size_t>> byNode_;
    // The steps that consumed text, by start (an enclosing step before those it encloses),
    // each with the index (in this list) of the innermost step that encloses it, or -1.
    struct Consumed {
        int from;
        int to;
        size_t step;  // in path_
        long parent;
    };
    std::vector<Consumed> consumed_;
};

}  // namespace gorva

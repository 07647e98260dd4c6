/*
 * Replays a refused run with a drain that feeds each record and its origin span to an
 * XmlRefusalFinder, then turns the finding into a message with a 1-based row and column in the
 * input text. LocateXmlRefusal wires the drain and observer in, runs, and unsets them before
 * finishing the finder.
 */
#include "runtime/xml_refusal.h"

#include <algorithm>

#include "runtime/run_recorder.h"

namespace korvel {

namespace {

// Hands every record with its origin to the finder; the records are then dropped.
class FindingDrain final : public parserprocess::OriginDrain {
public:
    FindingDrain(parserprocess::RunRecorder& recorder, XmlRefusalFinder& finder)
        : OriginDrain(recorder, &discard_), finder_(finder) {}

protected:
    void Take(const RecordView& r, const parserprocess::RecordOrigin& o) override {
        finder_.Take(r, o.from, o.to);
    }

private:
    struct Discard final : parserprocess::IRecordDrain {
        // Records are cleared once handed on, so the log does not grow with the run.
        void Drain(RecordLog& records) override { records.Clear(); }
    } discard_;
    XmlRefusalFinder& finder_;
};

}  // namespace

XmlRefusal LocateXmlRefusal(XmlParserProcess& engine, const DocumentSettings& settings,
                            const std::function<RunResult()>& run) {
    XmlRefusalFinder finder(settings);
    parserprocess::RunRecorder recorder(parserprocess::RunRecorder::Keep::kExplanation);
    recorder.TrackOrigins(&engine);
    FindingDrain drain(recorder, finder);
    engine.SetRecordDrain(&drain);
    engine.SetRunObserver(&recorder);
    const RunResult result = run();
    // Records the engine still holds after a successful run go to the finder too, so Finish sees
    // the whole run.
    if (result == RunResult::kSuccess) drain.TakeAll(engine.Records());
    // Unset before returning: the drain and recorder are locals that die with this call.
    engine.SetRecordDrain(nullptr);
    engine.SetRunObserver(nullptr);
    recorder.TrackOrigins(nullptr);
    XmlRefusal why = finder.Finish();
    // A run that does not succeed again (it cannot, being deterministic, unless it was
    // stopped) locates nothing.
    if (result != RunResult::kSuccess) why.located = false;
    return why;
}

RefusalMessage XmlRefusalMessage(const XmlRefusal& why, std::u16string_view text) {
    RefusalMessage m;
    const std::string reason = DescribeXmlRefusal(why);
    m.text = "XML generation failed" + (reason.empty() ? "" : ": " + reason);
    if (!why.located) return m;
    // Out-of-range spans are clamped, e.g. from 10, to 5, size 8 gives from 8, to 8.
    const size_t from = std::min(static_cast<size_t>(why.from), text.size());
    const size_t to = std::clamp(static_cast<size_t>(why.to), from, text.size());
    size_t at = from;
    if (why.character) {
        std::u16string c;
        AppendChar(c, why.character);
        // Searched only inside the span; if not found, the place stays at the span's start.
        const size_t found = text.substr(from, to - from).find(c);
        if (found != std::u16string_view::npos) at = from + found;
    }
    const RowColumn rc = RowColumnAt(text, at);
    m.row = rc.row + 1;
    m.column = rc.column + 1;
    return m;
}

}  // namespace korvel

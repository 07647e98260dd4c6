/*
 * Reruns a conversion to learn where its XML was refused and turns the finding into a message with
 * a 1-based row and column. LocateXmlRefusal hooks a recorder and a draining finder onto the
 * engine for the rerun, feeding every record with its text origin to XmlRefusalFinder, then
 * unhooks them. XmlRefusalMessage maps the refusal's range onto the text, pointing at the
 * offending character when it is found there.
 */
#include "xml_refusal.h"

#include <algorithm>

#include "runtime/run_recorder.h"

namespace gorva_run {

namespace {

// Hands every record with its origin to the finder; the records are then dropped.
class FindingDrain final : public korvel::parserprocess::OriginDrain {
public:
    FindingDrain(korvel::parserprocess::RunRecorder& recorder, korvel::XmlRefusalFinder& finder)
        : OriginDrain(recorder, &discard_), finder_(finder) {}

protected:
    void Take(const korvel::RecordView& r, const korvel::parserprocess::RecordOrigin& o) override {
        finder_.Take(r, o.from, o.to);
    }

private:
    struct Discard final : korvel::parserprocess::IRecordDrain {
        // Clearing each drained log keeps records from piling up during the rerun.
        void Drain(korvel::RecordLog& records) override { records.Clear(); }
    } discard_;
    korvel::XmlRefusalFinder& finder_;
};

}  // namespace

korvel::XmlRefusal LocateXmlRefusal(korvel::XmlParserProcess& engine,
                                    const korvel::DocumentSettings& settings,
                                    const std::function<korvel::RunResult()>& run) {
    korvel::XmlRefusalFinder finder(settings);
    korvel::parserprocess::RunRecorder recorder(
        korvel::parserprocess::RunRecorder::Keep::kExplanation);
    recorder.TrackOrigins(&engine);
    FindingDrain drain(recorder, finder);
    engine.SetRecordDrain(&drain);
    engine.SetRunObserver(&recorder);
    const korvel::RunResult result = run();
    // On success the records still in the engine's log are handed to the finder too.
    if (result == korvel::RunResult::kSuccess) drain.TakeAll(engine.Records());
    // The drain and recorder are locals destroyed on return, so the engine must not keep pointers
    // to them.
    engine.SetRecordDrain(nullptr);
    engine.SetRunObserver(nullptr);
    recorder.TrackOrigins(nullptr);
    korvel::XmlRefusal why = finder.Finish();
    // A run that does not succeed again (it cannot, being deterministic, unless it was
    // stopped) locates nothing.
    if (result != korvel::RunResult::kSuccess) why.located = false;
    return why;
}

RefusalMessage XmlRefusalMessage(const korvel::XmlRefusal& why, std::u16string_view text) {
    RefusalMessage m;
    const std::string reason = korvel::DescribeXmlRefusal(why);
    m.text = "XML generation failed" + (reason.empty() ? "" : ": " + reason);
    if (!why.located) return m;
    // Clamps the range into the text: from 50, to 40 in a text of 45 units gives from 45, to 45.
    const size_t from = std::min(static_cast<size_t>(why.from), text.size());
    const size_t to = std::clamp(static_cast<size_t>(why.to), from, text.size());
    size_t at = from;
    // A character of zero means none; otherwise its UTF-16 form, a surrogate pair above U+FFFF, is
    // searched inside the range, and the position stays at `from` if absent.
    if (why.character) {
        std::u16string c;
        if (why.character >= 0x10000) {
            c += korvel::HighSurrogateOf(why.character);
            c += korvel::LowSurrogateOf(why.character);
        } else {
            c += static_cast<char16_t>(why.character);
        }
        const size_t found = text.substr(from, to - from).find(c);
        if (found != std::u16string_view::npos) at = from + found;
    }
    const korvel::RowColumn rc = korvel::RowColumnAt(text, at);
    // RowColumnAt counts from 0; the message counts from 1.
    m.row = rc.row + 1;
    m.column = rc.column + 1;
    return m;
}

}  // namespace gorva_run

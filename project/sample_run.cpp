/*
 * Runs one sample through the engine and turns the result into a SampleOutcome, returning at the
 * first stage that goes wrong: the run itself, a run that stops short of the end of the text,
 * writing the XML, a missing or unreadable expected file, and last the comparison. The cancel flag
 * and run observer are set on the engine only around Run and cleared right after it. Each early
 * return sets `why`, with a 1-based row and column when the failure has a place in the text. Only
 * an equal comparison sets the verdict to kPass, and a missing expected file sets it to kMissing.
 */
#include "project/sample_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/run_recorder.h"
#include "runtime/xml_output.h"
#include "runtime/xml_refusal.h"

namespace document {

namespace {

// The whole file; false with `error` set when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    bytes.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    // fread returns 0 both at end of file and on a read error, so ferror tells the two apart.
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) error = std::strerror(errno);
    return !failed;
}

bool Raised(const std::atomic<bool>* flag) { return flag && flag->load(); }

}  // namespace

SampleOutcome RunSample(korvel::XmlParserProcess& engine, const korvel::DocumentSettings& settings,
                        const korvel::string& text, const Sample& sample,
                        const SampleRunOptions& options) {
    using Why = SampleOutcome::Why;
    SampleOutcome o;
    // Clamps the run's position into [0, text.size()] before converting it, so a position of -3
    // reads as 0 and a position past the end reads as the end; the +1 gives the outcome's 1-based
    // row and column.
    auto place = [&](int position) {
        const korvel::RowColumn at = korvel::RowColumnAt(
            text, std::min(static_cast<size_t>(std::max(position, 0)), text.size()));
        o.row = at.row + 1;
        o.column = at.column + 1;
    };

    // The recorder observes only when coverage is wanted; its counts are added at 157, after the
    // run has passed every check.
    korvel::parserprocess::RunRecorder recorder(korvel::parserprocess::RunRecorder::Keep::kCounts);
    engine.SetCancelFlag(options.cancel);
    engine.SetRunObserver(options.coverage ? &recorder : nullptr);
    int position = 0;
    o.result = engine.Run(&text, &position);
    engine.SetRunObserver(nullptr);
    engine.SetCancelFlag(nullptr);
    if (o.result == korvel::RunResult::kCancelled) {
        o.why = Why::kStopped;
        place(position);
        return o;
    }
    if (o.result != korvel::RunResult::kSuccess) {
        o.why = Why::kRunFailed;
        place(position);
        return o;
    }
    // With `partial`, a run that stops early is still written and compared.
    if (static_cast<size_t>(position) < text.size() && !options.partial) {
        o.why = Why::kEndedEarly;
        place(position);
        return o;
    }
    if (options.coverage) options.coverage->Add(recorder.PathCounts());

    const korvel::XmlOutput::Outcome written =
        korvel::XmlOutput::ToString(engine, settings, options.pretty, o.actual);
    if (written.status == korvel::XmlOutput::Status::kTooDeep) {
        o.why = Why::kTooDeep;
        o.depth = written.depth;
        return o;
    }
    if (written.status != korvel::XmlOutput::Status::kWritten) {
        o.why = Why::kXmlRefused;
        // The locator gets a way to run the same text again from position 0, with a fresh position
        // of its own.
        o.refusal = korvel::LocateXmlRefusal(engine, settings, [&] {
            int at = 0;
            return engine.Run(&text, &at);
        });
        const korvel::RefusalMessage m = korvel::XmlRefusalMessage(o.refusal, text);
        o.refusalText = m.text;
        o.row = m.row;
        o.column = m.column;
        return o;
    }
    if (!sample.hasExpected) {
        o.verdict = SampleVerdict::kMissing;
        o.why = Why::kNoExpected;
        return o;
    }
    // The cancel flag covers reading and comparing the expected XML too.
    if (Raised(options.cancel)) {
        o.why = Why::kStopped;
        return o;
    }
    std::string expected;
    if (!ReadWholeFile(sample.xmlPath, expected, o.error)) {
        o.why = Why::kExpectedUnreadable;
        return o;
    }
    korvel::XmlPlatform platform;
    o.difference = CompareXml(expected, o.actual);
    if (Raised(options.cancel)) {
        o.why = Why::kStopped;
        return o;
    }
    if (o.difference.same) {
        o.verdict = SampleVerdict::kPass;
    } else {
        o.why = Why::kDifferent;
    }
    return o;
}

}  // namespace document

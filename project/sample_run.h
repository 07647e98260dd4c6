// Running one sample: its text through the converter, the XML as a single run writes it
// (runtime/xml_output.h), and the comparison with the expected file (samples.h). The workbench's
// samples pane and `gorva-run --samples` both run samples here, so that they give the same
// verdict and the same first difference for the same folder; each keeps only its worker pool,
// how it reads the text (the pane's test-text encodings, the command line's -e) and how it words
// the outcome.
#pragma once

#include <atomic>
#include <string>

#include "project/samples.h"
#include "runtime/document_settings.h"
#include "runtime/run_coverage.h"
#include "runtime/xml_parser_process.h"
#include "runtime/xml_writer.h"

namespace document {

struct SampleRunOptions {
    bool partial = false;  // a run that succeeds before the end of the text is still compared
    bool pretty = false;   // the XML indented, as gorva-run --pretty writes it
    // Raised to stop: the run in progress, and the comparison after it, end as kStopped.
    const std::atomic<bool>* cancel = nullptr;
    // When given, a successful run's passes are added to it.
    korvel::parserprocess::RunCoverage* coverage = nullptr;
};

enum class SampleVerdict { kPass, kFail, kMissing };

struct SampleOutcome {
    enum class Why {
        kNone,                // passed
        kRunFailed,           // the run failed (result, row, column)
        kEndedEarly,          // the run succeeded before the end of the text (row, column)
        kStopped,             // the cancel flag stopped the run (row, column) or the comparison
        kXmlRefused,          // the records form no document (refusal; row, column when located)
        kTooDeep,             // pretty printing refuses the nesting (depth)
        kNoExpected,          // there is no expected XML
        kExpectedUnreadable,  // the expected XML cannot be read (error)
        kDifferent,           // the XML differs from the expected (difference)
    };
    SampleVerdict verdict = SampleVerdict::kFail;
    Why why = Why::kNone;
    korvel::RunResult result = korvel::RunResult::kSuccess;
    size_t row = 0, column = 0;  // 1-based; 0 when there is no place
    korvel::XmlRefusal refusal;
    std::string refusalText;  // the refusal in English ("XML generation failed: …")
    int depth = 0;
    std::string error;
    XmlDifference difference;
    std::string actual;  // the XML the run wrote, when it wrote one
};

// Runs `text` (the sample's text, decoded) and compares the XML with the sample's expected file.
// The engine's run observer and cancel flag are set for the run and left unset after it.
// Throws std::bad_alloc when memory runs out. Needs nothing initialised.
SampleOutcome RunSample(korvel::XmlParserProcess& engine, const korvel::DocumentSettings& settings,
                        const korvel::string& text, const Sample& sample,
                        const SampleRunOptions& options);

}  // namespace document

// The one place that turns a run's records into XML bytes. Every caller (gorva-run, its samples,
// the workbench's run and its samples pane) goes through XmlOutput, which picks the route, checks
// the depth a pretty document may nest, keeps the XML library initialised while it works (its
// count is guarded in the runtime) and answers one outcome.
//
// The routes (xml_writer.h says how each writes; they give the same bytes, which the two-route
// tests hold: tests/runtime/xml_output_test.cpp on records, tests/cli/gorva_run_xml_paths_test.cpp
// through gorva-run on every example, a table of converters and settings, and random graphs):
//  - kStream: the one-pass writer (RecordStreamWriter), set as the engine's record drain, writes
//    while the run goes on and keeps nothing; for converters whose attributes always come before
//    their element's content (MaySetAttributeAfterContent) in settings it takes. It writes before
//    it knows whether the document is accepted, so a caller whose target must not see a refused
//    document's bytes (standard output, a FIFO) gives it a temporary file
//    (WritesBeforeJudging).
//  - kSpill: the record spill (RecordSpill) keeps the records in a temporary file during the run
//    and writes them after it in two passes (check, then write): for the converters the one-pass
//    writer cannot take.
//  - kDom: pretty printing for those converters: a DOM of every record and the library's
//    serializer, in memory first.
//  - kRecords: the records stay in the engine (a caller that keeps them anyway: the samples, the
//    workbench) and are written after the run by WriteRecordsAsXml, or through the DOM when
//    pretty.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "runtime/document_settings.h"
#include "runtime/xml_parser_process.h"

namespace korvel {

namespace parserprocess {
class IRecordDrain;
}

class XmlOutput {
public:
    enum class Route { kStream, kSpill, kDom, kRecords };
    enum class Status {
        kWritten,
        kRefused,  // the records do not form a document the XML library accepts
        kTooDeep,  // pretty printing refuses documents nested deeper than kMaxSerializedDepth
        kIoError   // the target, or the route's temporary file, failed
    };
    struct Outcome {
        Status status = Status::kWritten;
        int error = 0;           // kIoError: the errno
        bool temporary = false;  // kIoError: the route's own temporary file failed, not the target
        int depth = 0;           // kTooDeep: how deep the document nests
        long long bytes = 0;     // kWritten: the bytes written
    };
    // Answers the stream the bytes go to, called at most once, when the first bytes are ready
    // (or, for a refused document, to find whether the target could have been opened); null,
    // with errno set, when it cannot be opened. The stream is the caller's.
    using Opener = std::function<std::FILE*()>;

    // The route for a converter, its settings and the form. `keepRecords`: the caller keeps the
    // records in the engine (kRecords). GORVA_RUN_RECORD_SPILL in the environment keeps every
    // converter off the one-pass route, so that tests can hold the routes against each other.
    static Route RouteFor(const XmlParserProcess& engine, const DocumentSettings& settings,
                          bool pretty, bool keepRecords = false);

    // Chooses the route; the engine's record drain is the caller's to set to Drain() (it may
    // put a drain of its own in front).
    XmlOutput(const XmlParserProcess& engine, const DocumentSettings& settings, bool pretty,
              Opener open, bool keepRecords = false);
    ~XmlOutput();
    XmlOutput(const XmlOutput&) = delete;
    XmlOutput& operator=(const XmlOutput&) = delete;

    Route route() const noexcept { return route_; }
    // The drain to set on the engine before its run; null for kDom and kRecords.
    parserprocess::IRecordDrain* Drain() noexcept;
    // True for the route that writes before the document is judged (kStream).
    bool WritesBeforeJudging() const noexcept { return route_ == Route::kStream; }
    // False when the XML library could not be initialised; Finish then fails with kIoError.
    bool ok() const noexcept { return platform_.ok(); }

    // After a successful run: writes what the records still hold and closes the document.
    // An output that cannot be opened wins over a refusal, as it would have been found first
    // had the document been judged after opening it. Throws std::bad_alloc when memory ran out
    // on the way (the XML library's own out-of-memory included).
    Outcome Finish(XmlParserProcess& engine);

    // The engine's records (kept, not drained) as the bytes of their document.
    static Outcome ToString(XmlParserProcess& engine, const DocumentSettings& settings, bool pretty,
                            std::string& bytes);

private:
    Outcome FinishStream(XmlParserProcess& engine);
    Outcome FinishAfterRun(XmlParserProcess& engine);

    XmlPlatform platform_;
    DocumentSettings settings_;
    bool pretty_;
    Opener open_;
    Route route_;
    struct Writers;
    std::unique_ptr<Writers> writers_;
};

}  // namespace korvel

// The run command: check and build the project, run the engine over the test text, generate
// the XML and show it; every step reports to the output pane (NotifyKind::kOutput) and the
// document goes to the XML views (NotifyKind::kXml).
//
// Threads. The check and build run on the window's thread; the engine and then the XML phase
// (DOM, serialisation, the clipboard text) run on one worker thread per run, so neither a long
// run nor a large document stalls the window. The worker reads only what the run snapshotted
// when it started (the engine built from the project, the decoded test text, the document
// settings), so editing the project or its settings meanwhile cannot change the run. Results
// are handled on the window's thread. A cancelled run stops at the engine's next node step (or
// after the DOM step of the XML phase); its messages stop at once and whatever the worker still
// produces is discarded.
//
// Xerces-C. The pipeline keeps the platform initialised on the window's thread for its whole
// life, so a worker's initialisation and termination only move the library's count (the
// runtime changes it under one lock: korvel::InitialiseXmlLibrary). The DOM of the last successful
// run stays alive while the XML tree shows it (the tree fills its items lazily from it) and is
// released on the next run, a new or loaded project, or with the pipeline.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/canvas/scene.h"
#include "app/text_decode.h"
#include "base/kstring.h"
#include "project/build.h"
#include "project/notify.h"
#include "runtime/run_recorder.h"
#include "runtime/xml_parser_process.h"
#include "runtime/xml_writer.h"

namespace gorva {

class RunTrace;
using document::Severity;

// One output message: a text and, when both are >= 0, a 0-based row and column.
struct OutputMessage {
    OutputMessage(korvel::string text, int row = -1, int column = -1,
                  Severity severity = Severity::kPlain, document::CheckPlace place = {})
        : text(std::move(text)), row(row), column(column), severity(severity), place(place) {}

    korvel::string text;
    int row = -1;
    int column = -1;
    Severity severity = Severity::kPlain;
    document::CheckPlace place;  // where a check message points, when it does
};

// What an engine was built from, by engine index (the build list's order): the parsers' tree
// identities and names, their nodes, and each node's links by priority. A run's findings come
// by engine index; these name the drawn items.
struct BuiltItems {
    std::vector<document::ItemId> parsers;
    std::vector<std::string> names;
    std::vector<std::vector<document::ItemId>> nodes;
    std::vector<std::vector<std::vector<document::ItemId>>> links;
};
BuiltItems ItemsOf(document::BuildList& built);

// A node as the workbench names it: its command and argument ("PushTag record"), or "#3" for a
// node without a command.
QString NodeName(const korvel::ParserProcess& engine, int parser, int node);

// A generated DOM; its release may happen on any thread (the library's count is guarded in
// the runtime).
using HeldDocument = korvel::GeneratedDocument;

// What a successful run leaves for the XML pane.
struct XmlResult {
    HeldDocument document;  // what the tree shows (after a failure, the records before it)
    std::string bytes;      // the serialisation in the run's encoding; empty when refused
    QString text;           // the same serialisation as text, for the clipboard
    QString encoding;       // the encoding named in the declaration
    QString refusal;        // why the serialiser refused the document, when it did
};

// Sends messages as one output announcement, which brings the output pane to the front when
// `show` says so.
void SendOutput(document::IDocument& doc, const std::vector<OutputMessage>& messages, bool clear,
                bool problemList = false, bool show = true);

// How a run reports. A full run (the run command) shows every phase in the output pane and
// empties the XML views first. A live run (after an edit) keeps the views until its result is
// there, and then replaces the output pane's lines by one status line (with the explanation of
// a failure, or the problem list of a failed check); it never brings a pane to the front.
enum class RunMode { kFull, kLive };

// The first half of the run and export commands: empties the XML views, clears the output pane
// with the check banner, checks and builds the project, and reports the outcome there (the
// problem list with the build-failed line, or the success line). The engine, or an empty
// holder when the check failed. A live run's check keeps the views and says nothing unless it
// fails; then its problem list replaces the output pane's lines. `warnings` receives the
// check's warnings for the caller to show (a full run shows them at once); `places` the places
// of a failed check's problems.
korvel::XmlParserProcessHolder CheckAndBuild(document::IDocument& doc,
                                             document::BuildList* built = nullptr,
                                             RunMode mode = RunMode::kFull,
                                             std::vector<OutputMessage>* warnings = nullptr,
                                             document::PlaceList* places = nullptr);

// Where the last run stopped short of the end of its text: after a failure, the furthest point
// it reached; after a success that left text unread, where it ended. Rows and columns 0-based.
struct RunStop {
    int position = -1;  // -1: the run read the whole text (or there was no run)
    int row = 0;
    int column = 0;
    QString why;  // the failure line and its explanation, one per line
};

class RunPipeline : public QObject, public document::ICallback {
    Q_OBJECT
public:
    enum Phase { kPhaseEngine, kPhaseXml };
    enum Outcome {
        kBuildFailed,
        kCannotRead,
        kRunFailed,  // results 1, 2, 3 or unknown
        kNoDocumentTag,
        kXmlFailed,
        kSucceeded,  // also after a partial success
        kCancelled,
    };

    explicit RunPipeline(document::IDocument* doc, QObject* parent = nullptr);
    ~RunPipeline() override;

    // Starts a full run on the test code file (created empty when missing); false when a
    // full run is still going.
    bool Start(const QString& testCodePath, TestEncoding encoding);
    // Starts a run on a text. A live run in flight is abandoned (only the newest result is
    // ever shown); a full run in flight makes a full start answer false and a live one wait:
    // the live start is then refused, false, and the caller tries again later.
    bool StartText(korvel::string text, RunMode mode);
    void Cancel();
    // A full run is going (the commands that wait for it are disabled).
    bool IsRunning() const noexcept;
    // Any run is going, live ones included.
    bool IsBusy() const noexcept { return job_ != nullptr; }
    // Runs started so far; finished() reports the number of the run it ends.
    quint64 Generation() const noexcept { return generation_; }

    // The XML of the last successful run (serialised in the run's encoding, and as text),
    // until the next run or a new or loaded project; empty when there is none.
    const std::string& LastXml() const noexcept { return xml_.bytes; }
    const QString& LastXmlEncoding() const noexcept { return xml_.encoding; }
    const QString& LastXmlText() const noexcept { return xml_.text; }
    // Why the last run's document could not be serialised (empty when it was, or none).
    const QString& LastXmlRefusal() const noexcept { return xml_.refusal; }

    // Why the last run's XML generation failed, for the message box; empty when it did not.
    const QString& XmlFailure() const noexcept { return xmlFailure_; }

    // The marks of the last run, per parser: after a failure those of the parser where the run
    // stopped (first), after a success the path through every parser it passed. Empty when
    // the last run was not recorded (a successful run on a text too long to record twice).
    const std::vector<canvas::RunMarks>& LastMarks() const noexcept { return marks_; }
    bool LastRunFailed() const noexcept { return lastFailed_; }
    // Where the last run stopped short of the end of its text.
    const RunStop& LastStop() const noexcept { return stop_; }
    // The places the last failed check's problems point at (same order as the problems).
    const document::PlaceList& LastProblemPlaces() const noexcept { return problemPlaces_; }
    // What the last run recorded for following it (see RunTrace), while the XML pane shows
    // its document; null when it was not recorded (a text beyond the recording limit).
    const RunTrace* LastTrace() const noexcept { return trace_.get(); }
    // The mode of the run that finished last (or is going).
    RunMode LastMode() const noexcept { return mode_; }
    // Milliseconds the last finished run took, from its start to its result on screen.
    qint64 LastElapsedMs() const noexcept { return elapsedMs_; }

signals:
    // The engine started on the text (the check and build passed).
    void started();
    // The run moved to another phase (kPhaseXml: the engine succeeded, the XML is being made).
    void phase(int phase);
    // Work done so far, in characters of the test text.
    void progress(qint64 done, qint64 total);
    void finished(int outcome);
    // A run ended and its result is shown; `generation` is its number (see Generation).
    void finishedRun(int outcome, quint64 generation);
    // A failed run's marks are ready (LastMarks); the window shows them on the graph.
    void stopped();

private:
    struct Job;
    void OnNotify(const document::Notification& n) override;
    // A new run's number and mode; the last run's results are forgotten.
    void Begin(RunMode mode);
    static void Worker(std::shared_ptr<Job> job);
    // The worker's two reports: the engine's end, the XML phase's end.
    void OnRunDone(std::shared_ptr<Job> job);
    void OnXmlDone(std::shared_ptr<Job> job);
    // Lets the worker go without reporting anything.
    void Abandon();
    void Finish(Outcome outcome);
    // The last run's marks, from its recording; after a failure, its explanation lines.
    std::vector<OutputMessage> MarkRun(const Job& job);
    // Shows a result's lines: added in a full run, in place of everything in a live one.
    void Say(const std::vector<OutputMessage>& lines);
    // The trace names nodes of the document: it goes first.
    void DropXml() {
        trace_.reset();
        xml_ = XmlResult();
    }

    document::IDocument* doc_;
    std::optional<korvel::XmlPlatform> platform_;  // first and last on the window's thread
    QTimer* progressTimer_;  // reports the engine's progress while a run goes on
    std::shared_ptr<Job> job_;
    XmlResult xml_;
    QString xmlFailure_;
    std::vector<canvas::RunMarks> marks_;
    bool lastFailed_ = false;
    RunStop stop_;
    std::shared_ptr<const RunTrace> trace_;
    document::PlaceList problemPlaces_;
    RunMode mode_ = RunMode::kFull;
    quint64 generation_ = 0;
    qint64 elapsedMs_ = 0;
    document::ScopedListener listener_;  // drops the XML when the views let it go
};

// Says, for the user, why the engine's records cannot be written as XML under `settings`
// (which name or text, which character, which encoding); empty when nothing is refused. Given
// the records' origins and the run's text, it also says where: the element and the row and
// column of the refused character. The Xerces-C platform must be initialised.
QString XmlRefusalText(korvel::XmlParserProcess& engine, const document::DocumentSettings& settings,
                       const std::vector<korvel::parserprocess::RecordOrigin>* origins = nullptr,
                       const korvel::string* text = nullptr);

// The same from a refusal found already (XmlRefusalFinder, LocateXmlRefusal), without its place.
QString XmlRefusalWords(const korvel::XmlRefusal& why);
// Its place for the same message, " (ELEMENT、ROW 行 COLUMN 列)" (1-based); empty when `row` is 0.
QString XmlRefusalPlace(const korvel::XmlRefusal& why, size_t row, size_t column);

// Creates the file empty when it does not exist (an existing file is never truncated).
bool EnsureFileExists(const QString& path);

}  // namespace gorva

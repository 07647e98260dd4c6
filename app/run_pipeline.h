// The run command: check and build the project, run the engine over the test text, generate
// the XML and show it; every step reports to the output pane (notification 14) and the
// document goes to the XML views (notification 15).
//
// The engine runs in a worker thread so that a long run leaves the window responsive; the
// engine is a copy built from the project, so editing the project meanwhile is harmless.
// Results are handled on the window's thread. A cancelled run stops at the engine's next node
// step; its messages stop at once and whatever the worker still produces is discarded.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/text_decode.h"
#include "base/kstring.h"
#include "project/document.h"
#include "runtime/xml_parser_process.h"

namespace gorva {

// One output message: a text and, when both are >= 0, a 0-based row and column.
struct OutputMessage {
    korvel::string text;
    int row = -1;
    int column = -1;
};

// Sends messages as one notification 14 (show = 1).
void SendOutput(document::IDocument& doc, const std::vector<OutputMessage>& messages, bool clear,
                bool problemList = false);

// The first half of the run and export commands: empties the XML views, clears the output pane
// with the check banner, checks and builds the project, and reports the outcome there (the
// problem list with the build-failed line, or the success line). The engine, or an empty
// holder when the check failed.
korvel::XmlParserProcessHolder CheckAndBuild(document::IDocument& doc);

class RunPipeline : public QObject {
    Q_OBJECT
public:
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

    // Starts a run on the test code file (created empty when missing); false when a run is
    // still going.
    bool Start(const QString& testCodePath, TestEncoding encoding);
    void Cancel();
    bool IsRunning() const noexcept { return job_ != nullptr; }

    // The document of the last successful run, serialised in the project's encoding (empty
    // when there is none), and that encoding.
    const std::string& LastXml() const noexcept { return lastXml_; }
    const QString& LastXmlEncoding() const noexcept { return lastEncoding_; }

signals:
    // The engine started on the text (the check and build passed).
    void started();
    // Work done so far, in characters of the test text.
    void progress(qint64 done, qint64 total);
    void finished(int outcome);

private:
    struct Job;
    void OnRunDone(std::shared_ptr<Job> job);
    // Lets the worker go without reporting anything.
    void Abandon();
    void Finish(Outcome outcome);

    document::IDocument* doc_;
    QTimer* progressTimer_;  // reports the engine's progress while a run goes on
    std::shared_ptr<Job> job_;
    std::string lastXml_;
    QString lastEncoding_;
};

// Creates the file empty when it does not exist (an existing file is never truncated).
bool EnsureFileExists(const QString& path);

}  // namespace gorva

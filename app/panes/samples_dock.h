// The samples pane: the project's sample texts (NAME.samples/ beside NAME.gvr, see
// project/samples.h), each run and its XML compared with the expected file, with the first
// difference, the full difference on request, and per parser the share of links the samples
// passed.
//
// Runs. The engines are built from the project on the window's thread (one per worker); the
// workers take samples in turn and make each sample's XML as the run command does. Results
// come back through a shared state the pane looks at while the run goes on, so an abandoned
// run (cancelled, replaced, or the pane gone) never reaches the pane.
#pragma once

#include <QDockWidget>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/canvas/scene.h"
#include "app/text_decode.h"
#include "base/kstring.h"
#include "project/notify.h"
#include "project/samples.h"

class QLabel;
class QTreeWidget;

namespace gorva {

class IPrompt;

class SamplesDock : public QDockWidget, public document::ICallback {
    Q_OBJECT
public:
    enum Status { kNotRun, kPassed, kFailed, kNoExpected, kRunFailed };
    struct Result {
        Status status = kNotRun;
        QString message;     // the first difference, or why the run failed
        std::string actual;  // the XML the run wrote
    };

    explicit SamplesDock(IPrompt* prompt, QWidget* parent = nullptr);
    ~SamplesDock() override;

    void OnNotify(const document::Notification& n) override;

    // Lists the samples of the project's folder again (results are forgotten).
    void Refresh();
    // Lists the folder again and runs every sample; a run in flight is abandoned first.
    void RunAll();
    void Cancel();
    bool IsRunning() const { return job_ != nullptr; }
    // Saves `text` as a new sample "sample-N.txt" in the test encoding; false after saying why
    // (an unsaved project has no sample folder).
    bool AddSample(const korvel::string& text);
    // After a confirmation, writes the selected sample's last output as its expected XML.
    bool AcceptSelectedOutput();
    // The selected sample's full difference, for a message box.
    QString SelectedDiff() const;

    const std::vector<document::Sample>& Samples() const { return samples_; }
    const std::vector<Result>& Results() const { return results_; }
    QTreeWidget* List() const { return list_; }
    QLabel* Coverage() const { return coverage_; }
    // The last run's coverage as marks, per parser: every link with its pass count, kPassed
    // when the samples passed it, kNeverPassed when none did; the nodes none reached.
    const std::vector<canvas::RunMarks>& CoverageMarks() const { return coverageMarks_; }

    // The encoding sample texts are read and written in.
    std::function<TestEncoding()> encoding;
    // Opens a sample's text as the test text.
    std::function<void(const korvel::string&)> openAsTestText;

signals:
    void finished();

private:
    struct Job;
    void Poll();
    void ShowResult(int index);
    int Selected() const;

    IPrompt* prompt_;
    QTreeWidget* list_;
    QLabel* coverage_;
    QLabel* progress_;
    std::vector<document::Sample> samples_;
    std::vector<Result> results_;
    std::vector<canvas::RunMarks> coverageMarks_;
    std::shared_ptr<Job> job_;
    QTimer poll_;
    document::ScopedListener listener_;
};

}  // namespace gorva

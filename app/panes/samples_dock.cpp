/*
 * Lists the sample texts in the project's sample folder, runs every sample on detached threads
 * with one engine each, and shows each sample's status and message along with per-parser link
 * coverage. RunAll builds the engines on the calling thread, fills a shared Job and starts the
 * workers. A 30 ms timer then calls Poll, which updates the progress. Once no worker is left, Poll
 * copies the results and the merged coverage under the job's lock and turns the coverage into
 * RunMarks. Cancel sets the job's abandoned flag and drops the pane's reference, while the workers
 * keep the Job alive through their own pointers. Refresh runs on load, new and save notifications
 * and before every run; it cancels any run in flight and resets the list.
 */
#include "app/panes/samples_dock.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <optional>
#include <thread>

#include "app/prompt.h"
#include "app/run_pipeline.h"
#include "app/strings.h"
#include "base/file_stream.h"
#include "project/build.h"
#include "project/sample_run.h"
#include "runtime/run_coverage.h"
#include "runtime/run_recorder.h"
#include "runtime/xml_writer.h"

namespace gorva {

namespace {

// Sample paths are UTF-8 (project/samples.h); the file layer takes UTF-16.
bool ReadBytes(const std::string& path, std::string& bytes) {
    return korvel::ReadFileBytes(korvel::FromUtf8(path).c_str(), bytes);
}

bool WriteAtomically(const QString& path, const std::string& bytes) {
    // Zero means success; any other value is dropped, and callers report only the path.
    return korvel::WriteFileAtomically(path.toStdU16String().c_str(), bytes) == 0;
}

QString StatusText(SamplesDock::Status s) {
    switch (s) {
        case SamplesDock::kPassed:
            return QStringLiteral("成功");
        case SamplesDock::kFailed:
            return QStringLiteral("失敗");
        case SamplesDock::kNoExpected:
            return QStringLiteral("期待値なし");
        case SamplesDock::kRunFailed:
            return QStringLiteral("実行失敗");
        // kNotRun has no text, so a sample that has not run shows an empty status cell.
        default:
            return QString();
    }
}

}  // namespace

// One run of every sample. The workers fill `results` and `coverage` under the lock; the pane
// reads them once no worker is `working` any more, and not at all once it let the job go.
struct SamplesDock::Job {
    std::vector<document::Sample> samples;
    TestEncoding encoding = kEncodingUtf8;
    document::DocumentSettings settings;
    BuiltItems items;  // what the engines were built from
    // fetch_add on next hands each sample index to exactly one worker; done counts finished
    // samples for the progress text.
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::atomic<size_t> working{0};  // workers that have not yet added their coverage
    // Set by Cancel; the same flag is the engine's cancel flag and each sample run's cancel
    // pointer, so a cancel can stop a sample partway through.
    std::atomic<bool> abandoned{false};
    std::mutex lock;
    std::vector<Result> results;
    // The merged coverage of all workers, created in RunAll from the first engine; it is only
    // touched under lock.
    std::unique_ptr<korvel::parserprocess::RunCoverage> coverage;

    // The holder is taken by value, so the engine lives exactly as long as this worker.
    void Work(korvel::XmlParserProcessHolder engineHolder) {
        // The XML library stays initialised while this worker compares documents, even when
        // the window (and its own hold on the library) goes first.
        korvel::XmlPlatform platform;
        WorkOn(engineHolder);
    }

    void WorkOn(const korvel::XmlParserProcessHolder& engineHolder) {
        korvel::XmlParserProcess& engine = document::EngineOf(engineHolder);
        engine.SetCancelFlag(&abandoned);
        // Each worker counts into its own RunCoverage without locking, and merges it into the
        // shared total only once, at the end.
        korvel::parserprocess::RunCoverage mine(engine);
        // With 10 samples and 3 workers, indices 0 to 9 are claimed in whatever order the workers
        // get to them. Each worker's final fetch_add returns 10 or more, which ends its loop.
        for (size_t i; (i = next.fetch_add(1)) < samples.size() && !abandoned;) {
            Result r = RunOne(engine, samples[i], mine);
            std::lock_guard<std::mutex> guard(lock);
            // RunAll sized results beforehand, so slot i exists and is written only by the worker
            // that claimed i.
            results[i] = std::move(r);
            ++done;
        }
        // The merge and the decrement happen together under the lock, so working reaching zero
        // tells Poll that every worker's coverage is already in.
        std::lock_guard<std::mutex> guard(lock);
        coverage->Add(mine);
        --working;
    }

    Result RunOne(korvel::XmlParserProcess& engine, const document::Sample& sample,
                  korvel::parserprocess::RunCoverage& coverage) {
        Result r;
        std::string bytes;
        // A text that cannot be read fails the sample without running it.
        if (!ReadBytes(sample.textPath, bytes)) {
            r.status = kRunFailed;
            r.message = QStringLiteral("テキストを読めません");
            return r;
        }
        const korvel::string text = DecodeTestCode(bytes, encoding);
        document::SampleRunOptions options;
        options.cancel = &abandoned;
        options.coverage = &coverage;
        const document::SampleOutcome o =
            document::RunSample(engine, settings, text, sample, options);
        r.actual = o.actual;
        using Why = document::SampleOutcome::Why;
        // Passes the outcome's row and column one lower to WithRowColumn; for example, row 3 and
        // column 1 become 2 and 0.
        auto at = [&](int id) {
            return QString::fromStdU16String(
                WithRowColumn(LoadString(id), int(o.row) - 1, int(o.column) - 1));
        };
        switch (o.why) {
            case Why::kNone:
                r.status = kPassed;
                break;
            case Why::kRunFailed:
            case Why::kStopped:
                r.status = kRunFailed;
                // A row of zero means the outcome has no position, and then the message stays
                // empty.
                r.message = o.row ? at(kStrRunFailed) : QString();
                break;
            case Why::kEndedEarly:
                r.status = kRunFailed;
                r.message = at(kStrRunPartial);
                break;
            case Why::kXmlRefused:
            case Why::kTooDeep:
                r.status = kRunFailed;
                r.message = QString::fromUtf16(LoadString(kStrXmlFailed));
                // Only a refusal adds its words and place; kTooDeep keeps just the generic XML
                // message.
                if (o.why == Why::kXmlRefused)
                    r.message += QStringLiteral(": ") + XmlRefusalWords(o.refusal) +
                                 XmlRefusalPlace(o.refusal, o.row, o.column);
                break;
            // A missing expected file and an unreadable one both count as kNoExpected, carrying
            // the outcome's error text.
            case Why::kNoExpected:
            case Why::kExpectedUnreadable:
                r.status = kNoExpected;
                r.message = QString::fromStdString(o.error);
                break;
            case Why::kDifferent:
                r.status = kFailed;
                r.message = QString::fromStdString(o.difference.message);
                break;
        }
        return r;
    }
};

SamplesDock::SamplesDock(IPrompt* prompt, QWidget* parent)
    : QDockWidget(QStringLiteral("サンプル"), parent),
      prompt_(prompt),
      list_(new QTreeWidget),
      coverage_(new QLabel),
      progress_(new QLabel) {
    setObjectName(QStringLiteral("samplesPane"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    auto* bar = new QToolBar(body);
    bar->setIconSize(QSize(16, 16));
    auto add = [&](const QString& text, QStyle::StandardPixmap icon, auto fn) {
        QAction* a = bar->addAction(style()->standardIcon(icon), text);
        a->setToolTip(text);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    add(QStringLiteral("すべて実行"), QStyle::SP_MediaPlay, [this] { RunAll(); });
    add(QStringLiteral("中止"), QStyle::SP_MediaStop, [this] { Cancel(); });
    bar->addSeparator();
    add(QStringLiteral("テストテキストとして開く"), QStyle::SP_FileDialogDetailedView, [this] {
        const int i = Selected();
        std::string bytes;
        // Does nothing when there is no selection, when openAsTestText is unset or when the text
        // cannot be read; without an encoding callback the text is decoded as UTF-8.
        if (i >= 0 && openAsTestText && ReadBytes(samples_[size_t(i)].textPath, bytes))
            openAsTestText(DecodeTestCode(bytes, encoding ? encoding() : kEncodingUtf8));
    });
    add(QStringLiteral("出力を期待値として保存"), QStyle::SP_DialogApplyButton,
        [this] { AcceptSelectedOutput(); });
    add(QStringLiteral("差分を表示"), QStyle::SP_FileDialogContentsView, [this] {
        const QString diff = SelectedDiff();
        // An empty diff (no selection, a sample that did not fail, or an unreadable expected file)
        // shows no box.
        if (!diff.isEmpty())
            prompt_->Message(this, QStringLiteral("期待値 (-) と出力 (+) の差分"),
                             QStringLiteral("サンプル"), IPrompt::kOk, IPrompt::kInformation, diff);
    });
    list_->setObjectName(QStringLiteral("samplesList"));
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels(
        {QStringLiteral("サンプル"), QStringLiteral("結果"), QStringLiteral("最初の違い")});
    list_->header()->setStretchLastSection(true);
    coverage_->setObjectName(QStringLiteral("samplesCoverage"));
    coverage_->setWordWrap(true);
    layout->addWidget(bar);
    layout->addWidget(progress_);
    layout->addWidget(list_);
    layout->addWidget(coverage_);
    progress_->hide();
    setWidget(body);
    poll_.setInterval(30);
    connect(&poll_, &QTimer::timeout, this, &SamplesDock::Poll);
    // Registers the pane for document notifications, which arrive in OnNotify.
    listener_ = document::ScopedListener(this);
}

// Cancelling here means a running job can never reach the destroyed pane; the workers still hold
// the Job itself.
SamplesDock::~SamplesDock() { Cancel(); }

void SamplesDock::OnNotify(const document::Notification& n) {
    using document::NotifyKind;
    // Only load, new and save relist the samples; every other notification is ignored.
    if (n.Is(NotifyKind::kLoaded) || n.Is(NotifyKind::kNew) || n.Is(NotifyKind::kSaved)) Refresh();
}

void SamplesDock::Refresh() {
    // Cancelling first keeps a run's results, indexed by the old sample list, from being applied
    // to the new one.
    Cancel();
    samples_.clear();
    const std::string project = korvel::ToUtf8(document::GetDocument()->GetPath());
    std::string error;
    // An unsaved project has an empty path and therefore no samples; the search error is not
    // shown.
    if (!project.empty()) document::FindSamples(document::SampleFolderOf(project), samples_, error);
    results_.assign(samples_.size(), Result());
    coverageMarks_.clear();
    list_->clear();
    for (const document::Sample& s : samples_)
        new QTreeWidgetItem(list_, {QString::fromStdString(s.name), QString(), QString()});
    coverage_->clear();
}

void SamplesDock::RunAll() {
    Refresh();  // the folder as it is now: samples may have come or gone
    if (samples_.empty()) return;
    document::DocumentRef doc = document::GetDocument();
    document::BuildList parsers;
    document::MessageList problems;
    // hardware_concurrency may report 0, and the clamp makes that 1; the count never exceeds the
    // number of samples. With 8 threads and 3 samples there are 3 workers.
    const size_t workers =
        std::clamp<size_t>(std::thread::hardware_concurrency(), 1, samples_.size());
    std::vector<korvel::XmlParserProcessHolder> engines;
    for (size_t i = 0; i < workers; ++i) {
        auto engine = document::Build(doc.get(), parsers, problems);
        if (!engine) {
            // One failed build stops the whole run before any thread starts, and the engines
            // already built are dropped.
            progress_->setText(QStringLiteral("チェックに失敗したため実行できません"));
            progress_->show();
            return;
        }
        engines.push_back(std::move(engine));
    }
    auto job = std::make_shared<Job>();
    // The Job holds its own copies of the samples and settings, so a later Refresh cannot change
    // what the workers read.
    job->samples = samples_;
    job->encoding = encoding ? encoding() : kEncodingUtf8;
    job->settings = doc->GetSettings();
    job->items = ItemsOf(parsers);
    job->results.assign(samples_.size(), Result());
    job->coverage =
        std::make_unique<korvel::parserprocess::RunCoverage>(document::EngineOf(engines.front()));
    // working is set before any thread starts, so Poll cannot see zero before the workers have
    // begun.
    job->working = engines.size();
    job_ = job;
    for (auto& engine : engines)
        std::thread([job, engine = std::move(engine)]() mutable {
            job->Work(std::move(engine));
        }).detach();
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        list_->topLevelItem(i)->setText(1, QStringLiteral("…"));
        list_->topLevelItem(i)->setText(2, QString());
    }
    progress_->setText(QStringLiteral("実行中... 0/%1").arg(samples_.size()));
    progress_->show();
    poll_.start();
}

void SamplesDock::Cancel() {
    poll_.stop();
    if (!job_) return;
    // Workers notice the flag between samples and, through the engine, during one. Dropping job_
    // means Poll never applies this job's results.
    job_->abandoned = true;
    job_.reset();
    progress_->setText(QStringLiteral("中止しました"));
}

void SamplesDock::Poll() {
    if (!job_) return;
    const size_t done = job_->done.load();
    progress_->setText(QStringLiteral("実行中... %1/%2").arg(done).arg(job_->samples.size()));
    // While any worker is still running, only the progress text changes.
    if (job_->working.load() > 0) return;
    poll_.stop();
    // Taking job_ out makes IsRunning false from this point on.
    const std::shared_ptr<Job> job = std::move(job_);
    QStringList lines;
    {
        std::lock_guard<std::mutex> guard(job->lock);
        results_ = job->results;
        for (int p = 0; p < job->coverage->ParserCount(); ++p)
            lines << QStringLiteral("%1: %2/%3 リンク")
                         .arg(QString::fromStdString(
                             korvel::parserprocess::ParserName(job->items.names, p)))
                         .arg(job->coverage->PassedLinks(p))
                         .arg(job->coverage->LinkTotal(p));
        coverageMarks_.clear();
        const korvel::parserprocess::RunCoverage& c = *job->coverage;
        const BuiltItems& items = job->items;
        // For each parser, a node counted zero times is marked unreached. Each link is kPassed
        // when its count is nonzero, and the count is capped at INT_MAX, so 5000000000 is shown as
        // INT_MAX.
        for (size_t p = 0; p < items.parsers.size(); ++p) {
            canvas::RunMarks m;
            m.parser = items.parsers[p];
            for (size_t n = 0; n < items.nodes[p].size(); ++n) {
                if (c.NodeCount(int(p), int(n)) == 0) m.unreached.push_back(items.nodes[p][n]);
                for (size_t k = 0; k < items.links[p][n].size(); ++k) {
                    const long long count = c.LinkCount(int(p), int(n), int(k));
                    m.links.push_back(
                        {items.links[p][n][k],
                         count ? canvas::RunMarks::kPassed : canvas::RunMarks::kNeverPassed,
                         int(std::min<long long>(count, INT_MAX))});
                }
            }
            coverageMarks_.push_back(std::move(m));
        }
    }
    int passed = 0, missing = 0;
    for (size_t i = 0; i < results_.size(); ++i) {
        ShowResult(int(i));
        // The comparison adds 0 or 1.
        passed += results_[i].status == kPassed;
        missing += results_[i].status == kNoExpected;
    }
    // A sample without its expected XML tests nothing: it counts as failed, and says so.
    QString summary =
        QStringLiteral("%1 成功、%2 失敗").arg(passed).arg(int(results_.size()) - passed);
    if (missing) summary += QStringLiteral(" (期待値なし %1)").arg(missing);
    progress_->setText(summary);
    coverage_->setText(lines.join(QStringLiteral("   ")));
    // Emitted only when a run completes, never after a cancel.
    emit finished();
}

void SamplesDock::ShowResult(int index) {
    QTreeWidgetItem* item = list_->topLevelItem(index);
    const Result& r = results_[size_t(index)];
    item->setText(1, StatusText(r.status));
    item->setText(2, r.message);
    item->setToolTip(2, r.message);
    // Passed shows the check icon and a missing expected file shows the question icon; any other
    // status shows the critical icon.
    const QStyle::StandardPixmap icon = r.status == kPassed       ? QStyle::SP_DialogApplyButton
                                        : r.status == kNoExpected ? QStyle::SP_MessageBoxQuestion
                                                                  : QStyle::SP_MessageBoxCritical;
    item->setIcon(1, style()->standardIcon(icon));
}

int SamplesDock::Selected() const {
    QTreeWidgetItem* item = list_->currentItem();
    // Returns -1 when nothing is current; otherwise the row index, which is also the sample index.
    return item ? list_->indexOfTopLevelItem(item) : -1;
}

bool SamplesDock::AddSample(const korvel::string& text) {
    const std::string project = korvel::ToUtf8(document::GetDocument()->GetPath());
    auto refuse = [&](const QString& why) {
        prompt_->Message(this, QStringLiteral("サンプルを追加できませんでした。"),
                         QStringLiteral("サンプル"), IPrompt::kOk, IPrompt::kError, why);
        return false;
    };
    if (project.empty())
        return refuse(
            QStringLiteral("プロジェクトを保存すると、その横にサンプル フォルダーを作れます。"));
    const QString dir = QString::fromStdString(document::SampleFolderOf(project));
    if (!QDir().mkpath(dir)) return refuse(dir);
    QString path;
    // Takes the first free number from 1 upward: with sample-001 and sample-002 present, the new
    // file is sample-003. The padding is three digits, so 1000 gives sample-1000.
    for (int n = 1; path.isEmpty() || QFileInfo::exists(path); ++n)
        path = QDir(dir).filePath(QStringLiteral("sample-%1.txt").arg(n, 3, 10, QLatin1Char('0')));
    std::string bytes;
    QString why;
    // The two false arguments are the byte-order-mark and big-endian choices that the test text
    // pane passes from its loaded file.
    if (!EncodeTestText(text, encoding ? encoding() : kEncodingUtf8, false, false, bytes, &why))
        return refuse(why);
    if (!WriteAtomically(path, bytes)) return refuse(path);
    // The relist shows the new file, and it also cancels any run in flight.
    Refresh();
    return true;
}

bool SamplesDock::AcceptSelectedOutput() {
    const int i = Selected();
    // There is nothing to save with no selection, a sample that has not run, or an empty output.
    if (i < 0 || results_[size_t(i)].status == kNotRun || results_[size_t(i)].actual.empty())
        return false;
    const document::Sample& s = samples_[size_t(i)];
    if (prompt_->Message(this,
                         QStringLiteral("%1 の出力を期待値として保存しますか?")
                             .arg(QString::fromStdString(s.name)),
                         QStringLiteral("サンプル"), IPrompt::kYesNoCancel, IPrompt::kQuestion,
                         QString::fromStdString(s.xmlPath)) != IPrompt::kAnswerYes)
        return false;
    if (!WriteAtomically(QString::fromStdString(s.xmlPath), results_[size_t(i)].actual)) {
        prompt_->Message(this, QStringLiteral("期待値を保存できませんでした。"),
                         QStringLiteral("サンプル"), IPrompt::kOk, IPrompt::kError,
                         QString::fromStdString(s.xmlPath));
        return false;
    }
    // The in-memory state is updated so the sample counts as passed without another run.
    samples_[size_t(i)].hasExpected = true;
    results_[size_t(i)].status = kPassed;
    results_[size_t(i)].message.clear();
    ShowResult(i);
    return true;
}

QString SamplesDock::SelectedDiff() const {
    const int i = Selected();
    // A diff exists only for kFailed, and the expected XML is read fresh from disk.
    if (i < 0 || results_[size_t(i)].status != kFailed) return QString();
    std::string expected;
    if (!ReadBytes(samples_[size_t(i)].xmlPath, expected)) return QString();
    return QString::fromStdString(document::XmlDiffLines(expected, results_[size_t(i)].actual));
}

}  // namespace gorva

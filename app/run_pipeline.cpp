#include "app/run_pipeline.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <thread>

#include "app/strings.h"
#include "app/text_decode.h"
#include "project/build.h"
#include "project/notify.h"
#include "runtime/xml_writer.h"

namespace gorva {

namespace {
korvel::string Text(int id) { return LoadString(id); }
}  // namespace

void SendOutput(document::IDocument& doc, const std::vector<OutputMessage>& messages, bool clear,
                bool problemList) {
    document::ICallback::OutputMsgParam param;
    param.show = 1;
    param.clear = clear ? 1 : 0;
    param.problemList = problemList ? 1 : 0;
    param.messages.set_count(static_cast<int>(messages.size()));
    for (size_t i = 0; i < messages.size(); ++i) {
        auto& m = param.messages[static_cast<int>(i)];
        m.text = messages[i].text.c_str();
        m.row = messages[i].row;
        m.column = messages[i].column;
    }
    document::PostOutput(doc, param);
}

korvel::XmlParserProcessHolder CheckAndBuild(document::IDocument& doc) {
    document::PostXml(doc, nullptr);
    SendOutput(doc, {{Text(kStrBannerCheck)}}, true);
    document::BuildList parsers;
    document::MessageList problems;
    auto engine = document::Build(&doc, parsers, problems);
    if (!engine) {
        std::vector<OutputMessage> out;
        for (auto& p : problems) out.push_back({p});
        out.push_back({Text(document::kStrBuildFailed)});
        SendOutput(doc, out, false, true);
        return {};
    }
    SendOutput(doc, {{Text(kStrSuccess)}}, false);
    return engine;
}

bool EnsureFileExists(const QString& path) {
    if (QFileInfo::exists(path)) return true;
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || QFileInfo::exists(path);
}

// What the worker needs and produces. Owned jointly by the pipeline and the worker, so an
// abandoned job lives until its worker ends.
struct RunPipeline::Job {
    korvel::XmlParserProcessHolder engine;
    korvel::string text;
    korvel::RunResult result = korvel::RunResult::kFailed;
    int position = 0;
    std::atomic<bool> abandoned{false};  // also the engine's cancel flag
    std::atomic<int> furthest{0};        // the engine's progress
    // The pipeline to report to; cleared (under the lock) when the job is abandoned, so the
    // worker never posts to a pipeline that is going away.
    std::mutex lock;
    RunPipeline* owner = nullptr;
};

RunPipeline::RunPipeline(document::IDocument* doc, QObject* parent)
    : QObject(parent), doc_(doc), progressTimer_(new QTimer(this)) {
    progressTimer_->setInterval(100);
    connect(progressTimer_, &QTimer::timeout, this, [this] {
        if (job_)
            emit progress(job_->furthest.load(std::memory_order_relaxed),
                          static_cast<qint64>(job_->text.size()));
    });
}

RunPipeline::~RunPipeline() { Abandon(); }

bool RunPipeline::Start(const QString& testCodePath, TestEncoding encoding) {
    if (job_) return false;
    auto engine = CheckAndBuild(*doc_);
    if (!engine) {
        Finish(kBuildFailed);
        return true;
    }
    SendOutput(*doc_, {{Text(kStrBannerRun)}}, false);

    EnsureFileExists(testCodePath);
    QFile file(testCodePath);
    if (!file.open(QIODevice::ReadOnly)) {
        SendOutput(*doc_, {{Text(kStrCannotReadTestCode)}}, false);
        Finish(kCannotRead);
        return true;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        SendOutput(*doc_, {{Text(kStrCannotReadTestCode)}}, false);
        Finish(kCannotRead);
        return true;
    }

    auto job = std::make_shared<Job>();
    job->engine = std::move(engine);
    job->text =
        DecodeTestCode(std::string(bytes.constData(), static_cast<size_t>(bytes.size())), encoding);
    job_ = job;
    emit started();
    emit progress(0, static_cast<qint64>(job->text.size()));
    korvel::XmlParserProcess& engineRef = document::EngineOf(job->engine);
    engineRef.SetCancelFlag(&job->abandoned);
    engineRef.SetProgressSink(&job->furthest);
    progressTimer_->start();
    job->owner = this;
    std::thread([job] {
        job->result = document::EngineOf(job->engine).Run(&job->text, &job->position);
        std::lock_guard<std::mutex> guard(job->lock);
        if (RunPipeline* owner = job->owner)
            QMetaObject::invokeMethod(
                owner, [owner, job] { owner->OnRunDone(job); }, Qt::QueuedConnection);
    }).detach();
    return true;
}

void RunPipeline::Cancel() {
    if (!job_) return;
    Abandon();
    SendOutput(*doc_, {{Text(kStrRunCancelled)}}, false);
    Finish(kCancelled);
}

void RunPipeline::Abandon() {
    if (!job_) return;
    progressTimer_->stop();
    {
        std::lock_guard<std::mutex> guard(job_->lock);
        job_->owner = nullptr;
    }
    job_->abandoned = true;
    job_.reset();
}

void RunPipeline::OnRunDone(std::shared_ptr<Job> job) {
    if (job != job_ || job->abandoned) return;
    job_.reset();
    progressTimer_->stop();
    const korvel::string& text = job->text;
    // The engine's positions are never negative; one would count as the start.
    const korvel::RowColumn at =
        korvel::RowColumnAt(text, static_cast<size_t>(std::max(job->position, 0)));
    const int row = static_cast<int>(at.row), column = static_cast<int>(at.column);
    auto positioned = [&](int id) {
        return OutputMessage{WithRowColumn(Text(id), row, column), row, column};
    };
    using korvel::RunResult;
    switch (job->result) {
        case RunResult::kSuccess:
            if (job->position >= static_cast<int>(text.size()))
                SendOutput(*doc_, {{Text(kStrSuccess), row, column}}, false);
            else
                SendOutput(*doc_, {positioned(kStrRunPartial)}, false);
            break;
        case RunResult::kFailed:
            SendOutput(*doc_, {positioned(kStrRunFailed)}, false);
            break;
        case RunResult::kOverflow:
            SendOutput(*doc_, {positioned(kStrRunOverflow)}, false);
            break;
        case RunResult::kNodeOverflow:
            SendOutput(*doc_, {positioned(kStrRunNodeOverflow)}, false);
            break;
        case RunResult::kCancelled:  // a cancelled job is abandoned before it reports
        default:
            SendOutput(*doc_, {positioned(kStrRunUnknown)}, false);
            break;
    }
    if (job->result != RunResult::kSuccess) {
        Finish(kRunFailed);
        return;
    }

    SendOutput(*doc_, {{Text(kStrBannerXml)}}, false);
    const document::DocumentSettings settings = doc_->GetSettings();
    if (settings.documentTag.empty()) {
        SendOutput(*doc_, {{Text(kStrDocumentTagEmpty)}}, false);
        Finish(kNoDocumentTag);
        return;
    }
    korvel::GeneratedDocument generated =
        korvel::BuildDocument(document::EngineOf(job->engine), settings);
    if (!generated) {
        SendOutput(*doc_, {{Text(kStrXmlFailed)}}, false);
        Finish(kXmlFailed);
        return;
    }
    // Keep the serialised text for "copy XML" and "save XML…"; the DOM goes with this scope.
    korvel::StringFormatTarget target;
    const korvel::string encoding = korvel::OutputEncoding(settings.encoding);
    lastXml_.clear();
    lastEncoding_ = QString::fromStdU16String(encoding);
    if (korvel::SerializeDocument(generated.get(), settings.encoding, false, target))
        lastXml_ = std::move(target.data);

    SendOutput(*doc_, {{Text(kStrSuccess)}}, false);
    document::PostXml(*doc_, generated.get());
    Finish(kSucceeded);
}

void RunPipeline::Finish(Outcome outcome) {
    if (outcome != kSucceeded && outcome != kCancelled) {
        lastXml_.clear();
        lastEncoding_.clear();
    }
    emit finished(outcome);
}

}  // namespace gorva

#include "app/run_pipeline.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <thread>
#include <xercesc/dom/DOM.hpp>

#include "app/run_trace.h"
#include "app/strings.h"
#include "app/text_decode.h"
#include "base/file_stream.h"
#include "project/build.h"
#include "project/lint.h"
#include "project/notify.h"
#include "runtime/run_recorder.h"
#include "runtime/xml_output.h"
#include "runtime/xml_refusal.h"
#include "runtime/xml_writer.h"

namespace gorva {

namespace {

// Test texts up to this many characters are recorded while they run, with the path and the
// origin of every record (about twice the plain run); longer ones only when they fail, and then
// only for the explanation.
constexpr size_t kRecordedTextLimit = 10 << 20;
korvel::string Text(int id) { return LoadString(id); }
}  // namespace

void SendOutput(document::IDocument& doc, const std::vector<OutputMessage>& messages, bool clear,
                bool problemList, bool show) {
    document::OutputMessages param;
    param.show = show;
    param.clear = clear;
    param.problemList = problemList;
    param.messages.set_count(static_cast<int>(messages.size()));
    for (size_t i = 0; i < messages.size(); ++i) {
        auto& m = param.messages[static_cast<int>(i)];
        m.text = messages[i].text.c_str();
        m.row = messages[i].row;
        m.column = messages[i].column;
        m.severity = messages[i].severity;
        m.parser = messages[i].place.parser;
        m.item = messages[i].place.item;
    }
    document::PostOutput(doc, param);
}

QString NodeName(const korvel::ParserProcess& engine, int parser, int node) {
    const std::string text = korvel::parserprocess::DescribeNode(engine, parser, node);
    if (text.rfind("node ", 0) == 0)
        return QStringLiteral("#") + QString::fromStdString(text.substr(5));
    return QString::fromStdString(text);
}

korvel::XmlParserProcessHolder CheckAndBuild(document::IDocument& doc, document::BuildList* built,
                                             RunMode mode, std::vector<OutputMessage>* warnings,
                                             document::PlaceList* problemPlaces) {
    const bool live = mode == RunMode::kLive;
    if (!live) {
        document::PostXml(doc, nullptr);
        SendOutput(doc, {{Text(kStrBannerCheck)}}, true);
    }
    document::BuildList parsers;
    document::MessageList problems;
    document::PlaceList places;
    auto engine = document::Build(&doc, parsers, problems, &places);
    if (built) *built = parsers;
    if (!engine) {
        std::vector<OutputMessage> out;
        for (size_t i = 0; i < problems.size(); ++i)
            out.push_back({problems[i], -1, -1, Severity::kPlain,
                           i < places.size() ? places[i] : document::CheckPlace{}});
        out.push_back({Text(document::kStrBuildFailed), -1, -1, Severity::kFailure});
        if (problemPlaces) *problemPlaces = places;
        SendOutput(doc, out, live, true, !live);
        return {};
    }
    std::vector<OutputMessage> out;
    document::MessageList found = document::CheckUnreached(&doc, parsers, &places);
    // Lint's warnings follow; a parser the check already named as uncalled is not named twice.
    std::vector<document::LintWarning> lint = document::Lint(&doc);
    std::erase_if(lint, [&](const document::LintWarning& w) {
        return w.finding.rule == document::LintRule::kUncalled &&
               std::find(places.begin(), places.end(), w.place) != places.end();
    });
    document::LintMessages(lint, found, &places);
    for (size_t i = 0; i < found.size(); ++i)
        out.push_back({found[i], -1, -1, Severity::kWarning, places[i]});
    if (warnings) *warnings = out;
    if (!live) {
        out.push_back({Text(kStrSuccess)});
        SendOutput(doc, out, false);
    }
    return engine;
}

// Where a refusal lies, from the records and their origins (a recorded run): the element and
// the row and column of the refused character in the test text. Empty when not known.
QString RefusalPlace(korvel::XmlParserProcess& engine, const document::DocumentSettings& st,
                     const std::vector<korvel::parserprocess::RecordOrigin>& origins,
                     const korvel::string& text) {
    const korvel::RecordLog& log = engine.Records();
    if (origins.size() < static_cast<size_t>(log.depth())) return {};
    korvel::XmlRefusalFinder finder(st);
    for (size_t i = 0; i < static_cast<size_t>(log.depth()); ++i)
        if (!finder.Take(log.At(i), origins[i].from, origins[i].to)) break;
    const korvel::XmlRefusal& why = finder.Finish();
    const korvel::RefusalMessage m = korvel::XmlRefusalMessage(why, text);
    return XmlRefusalPlace(why, m.row, m.column);
}

QString XmlRefusalText(korvel::XmlParserProcess& engine, const document::DocumentSettings& st,
                       const std::vector<korvel::parserprocess::RecordOrigin>* origins,
                       const korvel::string* text) {
    const QString place = origins && text ? RefusalPlace(engine, st, *origins, *text) : QString();
    return XmlRefusalWords(korvel::ExplainXmlRefusal(engine, st)) + place;
}

QString XmlRefusalPlace(const korvel::XmlRefusal& why, size_t row, size_t column) {
    if (!row) return {};
    return QStringLiteral(" (%1、%2 行 %3 列)")
        .arg(QString::fromStdString(why.element))
        .arg(row)
        .arg(column);
}

QString XmlRefusalWords(const korvel::XmlRefusal& why) {
    const QString name = QString::fromStdU16String(why.name);
    const QString encoding = QString::fromStdU16String(why.encoding);
    using What = korvel::XmlRefusal::What;
    QString subject;
    switch (why.what) {
        case What::kNone:
            return QString();
        case What::kEncoding:
            return QStringLiteral("エンコーディング \"%1\" は使えません。").arg(name);
        case What::kDoctype:
            return QStringLiteral("DOCTYPE \"%1\" またはその識別子を %2 で書き出せません。")
                .arg(name, encoding);
        case What::kStructure:
            return QStringLiteral(
                "ドキュメント要素の外に要素、属性またはテキストがあります"
                " (多すぎる PopTag か、2 つ目のドキュメント要素)。");
        case What::kDocumentTag:
            subject = QStringLiteral("ドキュメント タグ \"%1\"").arg(name);
            break;
        case What::kTagName:
            subject = QStringLiteral("タグ名 \"%1\"").arg(name);
            break;
        case What::kAttributeName:
            subject = QStringLiteral("属性名 \"%1\"").arg(name);
            break;
        case What::kAttributeValue:
            subject = QStringLiteral("属性 \"%1\" の値").arg(name);
            break;
        case What::kText:
            subject = QStringLiteral("テキスト");
            break;
    }
    if (!why.character) return subject + QStringLiteral(" は XML の名前になりません。");
    const char32_t c = why.character;
    QString character = QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    if (QChar::isPrint(c) && !QChar::isSpace(c))
        character = QStringLiteral("'%1' (%2)").arg(QString::fromUcs4(&c, 1), character);
    if (why.unrepresentable)
        return QStringLiteral("%1 の文字 %2 はエンコーディング %3 で表せません。")
            .arg(subject, character, encoding);
    return QStringLiteral("%1 の文字 %2 は XML で使えません。").arg(subject, character);
}

BuiltItems ItemsOf(document::BuildList& built) {
    BuiltItems items;
    for (document::ParserDocRef& parser : built) {
        items.parsers.push_back(document::ItemRef(parser)->Identity());
        items.names.push_back(korvel::ToUtf8(parser->GetName()));
        auto& nodes = items.nodes.emplace_back();
        auto& links = items.links.emplace_back();
        korvel::GraphRef graph = parser;
        for (int j = 0; j < graph->GetNodeCount(); ++j) {
            korvel::GraphNodeRef node = graph->GetNode(j);
            nodes.push_back(document::ParserNodeRef(node)->Identity());
            auto& out = links.emplace_back();
            for (int k = 0; k < node->GetOutputCount(); ++k)
                out.push_back(document::ParserLinkRef(node->GetOutput(k))->Identity());
        }
    }
    return items;
}

bool EnsureFileExists(const QString& path) {
    if (QFileInfo::exists(path)) return true;
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || QFileInfo::exists(path);
}

// What the worker needs and produces. Owned jointly by the pipeline and the worker, so an
// abandoned job lives until its worker ends. The worker writes the results before it reports
// them; the window's thread reads them only in the report.
struct RunPipeline::Job {
    // Snapshotted at the start: nothing the window does later reaches the worker.
    korvel::XmlParserProcessHolder engine;
    korvel::string text;
    document::DocumentSettings settings;
    bool live = false;
    quint64 generation = 0;
    QElapsedTimer clock;                  // from the start to the result on screen
    std::vector<OutputMessage> warnings;  // the check's, shown with a live run's result
    std::vector<OutputMessage> lines;     // a live run's result lines, shown at its end
    // The engine's results.
    korvel::RunResult result = korvel::RunResult::kFailed;
    int position = 0;
    // The XML phase's results.
    Outcome xmlOutcome = kXmlFailed;
    XmlResult xml;
    QString xmlFailure;
    // What the engine was built from, for the explanation and the run marks.
    BuiltItems items;
    // The recorder's findings, when the run was recorded.
    bool recorded = false;
    korvel::parserprocess::RunExplanation explanation;
    std::vector<korvel::parserprocess::PathCount> counts;
    std::shared_ptr<const RunTrace> trace;  // made with the XML, for following the run
    std::atomic<bool> abandoned{false};     // also the engine's cancel flag
    std::atomic<int> furthest{0};           // the engine's progress
    // The pipeline to report to; cleared (under the lock) when the job is abandoned, so the
    // worker never posts to a pipeline that is going away.
    std::mutex lock;
    RunPipeline* owner = nullptr;

    // Hands a report to the owner's thread, unless the job was abandoned.
    void Report(void (RunPipeline::*handler)(std::shared_ptr<Job>), std::shared_ptr<Job> self) {
        std::lock_guard<std::mutex> guard(lock);
        if (RunPipeline* to = owner)
            QMetaObject::invokeMethod(
                to, [to, handler, self] { (to->*handler)(self); }, Qt::QueuedConnection);
    }
};

RunPipeline::RunPipeline(document::IDocument* doc, QObject* parent)
    : QObject(parent), doc_(doc), progressTimer_(new QTimer(this)) {
    progressTimer_->setInterval(100);
    connect(progressTimer_, &QTimer::timeout, this, [this] {
        if (job_)
            emit progress(job_->furthest.load(std::memory_order_relaxed),
                          static_cast<qint64>(job_->text.size()));
    });
    platform_.emplace();
    listener_ = document::ScopedListener(this);
}

RunPipeline::~RunPipeline() {
    Abandon();
    DropXml();  // before the platform guard goes
    platform_.reset();
}

void RunPipeline::OnNotify(const document::Notification& n) {
    // The views let the XML go: a cleared XML view, a new or a loaded project.
    if ((n.Is(document::NotifyKind::kXml) && !n.Xml()) || n.Is(document::NotifyKind::kNew) ||
        n.Is(document::NotifyKind::kLoaded))
        DropXml();
    // A live run works for the project it was started on; another project gets its own.
    if (job_ && job_->live &&
        (n.Is(document::NotifyKind::kNew) || n.Is(document::NotifyKind::kLoaded)))
        Abandon();
}

bool RunPipeline::IsRunning() const noexcept { return job_ != nullptr && !job_->live; }

void RunPipeline::Begin(RunMode mode) {
    Abandon();  // a live run in flight: only the newest result is shown
    xmlFailure_.clear();
    trace_.reset();
    marks_.clear();
    stop_ = RunStop();
    problemPlaces_.clear();
    lastFailed_ = false;
    mode_ = mode;
    ++generation_;
}

bool RunPipeline::Start(const QString& testCodePath, TestEncoding encoding) {
    if (IsRunning()) return false;
    EnsureFileExists(testCodePath);
    std::string bytes;
    if (!korvel::ReadFileBytes(testCodePath.toStdU16String().c_str(), bytes)) {
        Begin(RunMode::kFull);
        if (CheckAndBuild(*doc_)) {
            SendOutput(*doc_, {{Text(kStrBannerRun)}}, false);
            SendOutput(*doc_, {{Text(kStrCannotReadTestCode), -1, -1, Severity::kFailure}}, false);
            Finish(kCannotRead);
        } else {
            Finish(kBuildFailed);
        }
        return true;
    }
    return StartText(DecodeTestCode(bytes, encoding), RunMode::kFull);
}

bool RunPipeline::StartText(korvel::string text, RunMode mode) {
    const bool live = mode == RunMode::kLive;
    if (IsRunning()) return false;
    Begin(mode);
    QElapsedTimer clock;
    clock.start();
    document::BuildList built;
    std::vector<OutputMessage> warnings;
    auto engine = CheckAndBuild(*doc_, &built, mode, &warnings, &problemPlaces_);
    if (!engine) {
        elapsedMs_ = clock.elapsed();
        Finish(kBuildFailed);
        return true;
    }
    if (!live) SendOutput(*doc_, {{Text(kStrBannerRun)}}, false);

    auto job = std::make_shared<Job>();
    job->engine = std::move(engine);
    job->live = live;
    job->generation = generation_;
    job->clock = clock;
    job->warnings = std::move(warnings);
    job->items = ItemsOf(built);
    job->text = std::move(text);
    job->settings = doc_->GetSettings();
    job_ = job;
    if (!live) {
        emit started();
        emit progress(0, static_cast<qint64>(job->text.size()));
    }
    korvel::XmlParserProcess& engineRef = document::EngineOf(job->engine);
    engineRef.SetCancelFlag(&job->abandoned);
    engineRef.SetProgressSink(&job->furthest);
    // A failure shows the XML its records made up to where it stopped.
    engineRef.SetKeepFailedRecords(true);
    if (!live) progressTimer_->start();
    job->owner = this;
    std::thread(&RunPipeline::Worker, job).detach();
    return true;
}

void RunPipeline::Worker(std::shared_ptr<Job> job) {
    korvel::XmlParserProcess& engine = document::EngineOf(job->engine);
    // A test text of usual size is recorded as it runs: the path, and where every record came
    // from, for following the run afterwards. A longer one runs at full speed and is run again
    // with the recorder only when it fails, to explain it.
    using Keep = korvel::parserprocess::RunRecorder::Keep;
    const bool small = job->text.size() <= kRecordedTextLimit;
    korvel::parserprocess::RunRecorder recorder(small ? Keep::kPath : Keep::kCounts);
    FiringSteps firing(recorder, engine.Records());
    if (small) {
        recorder.TrackOrigins(&engine);
        engine.SetRunObserver(&firing);
    }
    job->result = engine.Run(&job->text, &job->position);
    engine.SetRunObserver(nullptr);
    if (!small && job->result != korvel::RunResult::kSuccess && !job->abandoned) {
        engine.SetRunObserver(&recorder);
        int again = 0;
        engine.Run(&job->text, &again);
        engine.SetRunObserver(nullptr);
    }
    if (small || job->result != korvel::RunResult::kSuccess) {
        job->recorded = true;
        job->explanation = recorder.Explanation();
        job->counts = recorder.PathCounts();
    }
    job->Report(&RunPipeline::OnRunDone, job);
    if (job->abandoned) return;

    // The XML phase: the DOM the tree shows, its serialisation, and that as text. After a
    // failure, the DOM of the records before it, shown as it stands (not serialised: it is
    // not the converter's output).
    const document::DocumentSettings& settings = job->settings;
    const bool failed = job->result != korvel::RunResult::kSuccess;
    std::vector<xercesc_3_2::DOMNode*> made;  // per record, what the tree shows of it
    if (settings.documentTag.empty()) {
        job->xmlOutcome = kNoDocumentTag;
    } else {
        job->xml.document = korvel::BuildDocument(engine, settings, small ? &made : nullptr);
        if (!job->xml.document.get()) made.clear();
        if (failed) {
            job->xmlOutcome = kRunFailed;
        } else if (!job->xml.document.get()) {
            job->xmlFailure =
                XmlRefusalText(engine, settings, small ? &recorder.Origins() : nullptr, &job->text);
        } else if (!job->abandoned) {
            job->xml.encoding =
                QString::fromStdU16String(korvel::OutputEncoding(settings.encoding));
            // The bytes a save writes, as gorva-run writes them (the tree shows the DOM).
            bool written = false;
            try {
                written =
                    korvel::XmlOutput::ToString(engine, settings, false, job->xml.bytes).status ==
                    korvel::XmlOutput::Status::kWritten;
            } catch (const std::bad_alloc&) {
            }
            if (written) {
                job->xml.text = DecodeXml(job->xml.bytes, job->xml.encoding);
            } else {
                job->xml.bytes.clear();
                job->xml.refusal = XmlRefusalText(
                    engine, settings, small ? &recorder.Origins() : nullptr, &job->text);
            }
            job->xmlOutcome = kSucceeded;
        }
    }
    if (failed && settings.documentTag.empty()) job->xmlOutcome = kRunFailed;
    if (small && !job->abandoned) {
        std::vector<int> firedAt = firing.Take();  // reads the path's length: before it goes
        job->trace = std::make_shared<const RunTrace>(
            job->engine, job->text, job->items, recorder.TakePath(), recorder.TakeOrigins(),
            std::move(firedAt), std::move(made), failed, std::max(job->position, 0));
    }
    job->Report(&RunPipeline::OnXmlDone, job);
}

void RunPipeline::Cancel() {
    if (!job_) return;
    Abandon();
    SendOutput(*doc_, {{Text(kStrRunCancelled), -1, -1, Severity::kWarning}}, false);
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
    progressTimer_->stop();
    const korvel::string& text = job->text;
    // The engine's positions are never negative; one would count as the start.
    const int position = std::max(job->position, 0);
    const korvel::RowColumn at = korvel::RowColumnAt(text, static_cast<size_t>(position));
    const int row = static_cast<int>(at.row), column = static_cast<int>(at.column);
    auto positioned = [&](int id, Severity severity) {
        return OutputMessage{WithRowColumn(Text(id), row, column), row, column, severity};
    };
    std::vector<OutputMessage> lines;
    using korvel::RunResult;
    switch (job->result) {
        case RunResult::kSuccess:
            if (static_cast<size_t>(position) < text.size())
                lines.push_back(positioned(kStrRunPartial, Severity::kWarning));
            else if (!job->live)
                lines.push_back({Text(kStrSuccess), row, column});
            break;
        case RunResult::kFailed:
            lines.push_back(positioned(kStrRunFailed, Severity::kFailure));
            break;
        case RunResult::kOverflow:
            lines.push_back(positioned(kStrRunOverflow, Severity::kWarning));
            break;
        case RunResult::kNodeOverflow:
            lines.push_back(positioned(kStrRunNodeOverflow, Severity::kWarning));
            break;
        case RunResult::kCancelled:  // a cancelled job is abandoned before it reports
        default:
            lines.push_back(positioned(kStrRunUnknown, Severity::kFailure));
            break;
    }
    lastFailed_ = job->result != RunResult::kSuccess;
    if (job->recorded) {
        std::vector<OutputMessage> explanation = MarkRun(*job);
        lines.insert(lines.end(), explanation.begin(), explanation.end());
    }
    // A run that did not read the whole text: where it stopped, and why, for the text pane.
    if (lastFailed_ || static_cast<size_t>(position) < text.size()) {
        stop_ = {position, row, column, {}};
        for (const OutputMessage& m : lines) {
            if (!stop_.why.isEmpty()) stop_.why += QLatin1Char('\n');
            stop_.why += QString::fromStdU16String(m.text);
        }
    }
    if (job->live)
        job->lines = std::move(lines);  // shown with the result, in place of the last ones
    else if (!lines.empty())
        SendOutput(*doc_, lines, false);
    if (lastFailed_) {
        if (!marks_.empty()) emit stopped();
        return;  // the worker goes on with the XML up to the failure; OnXmlDone ends the run
    }
    if (!job->live) {
        SendOutput(*doc_, {{Text(kStrBannerXml)}}, false);
        emit phase(kPhaseXml);  // the worker goes on with the XML; OnXmlDone ends the run
    }
}

std::vector<OutputMessage> RunPipeline::MarkRun(const Job& job) {
    using korvel::parserprocess::LinkOutcome;
    namespace pp = korvel::parserprocess;
    const korvel::XmlParserProcess& engine = document::EngineOf(job.engine);
    auto valid = [&](int parser, int node, int link) {
        return parser >= 0 && size_t(parser) < job.items.parsers.size() && node >= 0 &&
               size_t(node) < job.items.nodes[size_t(parser)].size() &&
               (link < 0 || size_t(link) < job.items.links[size_t(parser)][size_t(node)].size());
    };
    auto linkId = [&](int parser, int node, int link) {
        return job.items.links[size_t(parser)][size_t(node)][size_t(link)];
    };
    if (lastFailed_) {
        // Under the failure line: each invocation from the failing one outwards, where it was
        // called, the node where it stood and the links it tried there. Double-clicking a line
        // opens the test text at its position, as for the failure line itself.
        auto at = [&](int position) {
            return korvel::RowColumnAt(job.text, size_t(std::max(position, 0)));
        };
        auto where = [&](int position) {
            const korvel::RowColumn rc = at(position);
            return std::to_string(rc.row + 1) + ":" + std::to_string(rc.column + 1);
        };
        std::vector<OutputMessage> lines;
        auto line = [&](const QString& text, int position) {
            const korvel::RowColumn rc = at(position);
            lines.push_back({text.toStdU16String(), int(rc.row), int(rc.column)});
        };
        auto q = [](const std::string& s) { return QString::fromStdString(s); };
        // Links named in the workbench's own words.
        const pp::LinkWords words{Str(kStrExplainCall).toStdString(),
                                  Str(kStrExplainAlways).toStdString()};
        auto linkText = [&](const pp::RunFrame& f, int link) {
            return q(pp::DescribeLink(engine, f.parser, f.node, link, job.items.names, words));
        };
        const std::vector<pp::RunFrame>& chain = job.explanation.chain;
        // A deep chain (a nesting overflow) shows its innermost invocations and the start
        // parser, not hundreds of lines between them.
        constexpr size_t kInnermost = 8;
        for (size_t i = chain.size(); i-- > 0;) {
            if (i > 0 && chain.size() - i > kInnermost) {
                line(Str(kStrExplainMore).arg(i), chain[i].entry);
                i = 1;  // the loop's step brings it to the start parser
                continue;
            }
            const pp::RunFrame& f = chain[i];
            const std::string name = pp::ParserName(job.items.names, f.parser);
            if (i == 0)
                line(Str(kStrExplainStartParser).arg(q(name)), f.entry);
            else
                line(Str(kStrExplainCalledFrom)
                         .arg(q(name), q(pp::ParserName(job.items.names, chain[i - 1].parser)),
                              q(where(f.entry))),
                     f.entry);
            if (f.node < 0) continue;
            const QString node = NodeName(engine, f.parser, f.node);
            line(Str(kStrExplainAtNode).arg(Str(kStrExplainNode).arg(node), q(where(f.position))),
                 f.position);
            for (const pp::TriedLink& t : f.tried) {
                const QString number = QString::number(t.link + 1);
                const QString link = linkText(f, t.link);
                QString text;
                if (t.outcome == LinkOutcome::kNoMatch)
                    text = Str(kStrExplainNoMatch).arg(number, link);
                else if (t.outcome == LinkOutcome::kCallFailed)
                    text = Str(kStrExplainCallFailed).arg(number, link, q(where(t.position)));
                else
                    text = Str(kStrExplainCalling).arg(number, link);
                line(text, t.outcome == LinkOutcome::kCallFailed ? t.position : f.position);
            }
        }
        // The marks: the parser where the run stopped first, then its callers.
        for (size_t i = chain.size(); i-- > 0;) {
            const pp::RunFrame& f = chain[i];
            if (!valid(f.parser, f.node, -1)) continue;
            canvas::RunMarks m;
            m.parser = job.items.parsers[size_t(f.parser)];
            m.stopped = true;
            m.nodes.push_back(job.items.nodes[size_t(f.parser)][size_t(f.node)]);
            for (const pp::TriedLink& t : f.tried)
                if (valid(f.parser, f.node, t.link))
                    m.links.push_back({linkId(f.parser, f.node, t.link),
                                       t.outcome == LinkOutcome::kNoMatch
                                           ? canvas::RunMarks::kNoMatch
                                           : canvas::RunMarks::kCallFailed,
                                       0});
            marks_.push_back(std::move(m));
        }
        return lines;
    }
    // The path: per parser, every link passed with its count, and the nodes at both its ends.
    for (const pp::PathCount& c : job.counts) {
        if (!valid(c.parser, c.node, c.link)) continue;
        const document::ItemId parser = job.items.parsers[size_t(c.parser)];
        auto it = std::find_if(marks_.begin(), marks_.end(),
                               [&](const canvas::RunMarks& m) { return m.parser == parser; });
        if (it == marks_.end()) {
            marks_.push_back({});
            it = marks_.end() - 1;
            it->parser = parser;
        }
        const document::ItemId link = linkId(c.parser, c.node, c.link);
        it->links.push_back({link, canvas::RunMarks::kPassed, c.count});
        auto addNode = [&](document::ItemId id) {
            if (id && std::find(it->nodes.begin(), it->nodes.end(), id) == it->nodes.end())
                it->nodes.push_back(id);
        };
        addNode(job.items.nodes[size_t(c.parser)][size_t(c.node)]);
        korvel::GraphLinkRef asLink = doc_->FindParserItem(parser, link);
        if (document::ParserNodeRef target = asLink ? asLink->GetOutput() : korvel::GraphNodeRef())
            addNode(target->Identity());
    }
    return {};
}

void RunPipeline::OnXmlDone(std::shared_ptr<Job> job) {
    if (job != job_ || job->abandoned) return;
    job_.reset();
    elapsedMs_ = job->clock.elapsed();
    // A live run's lines replace the last ones at once: its check's warnings, then its own.
    std::vector<OutputMessage> out;
    if (job->live) {
        out = std::move(job->warnings);
        out.insert(out.end(), job->lines.begin(), job->lines.end());
    }
    trace_ = std::move(job->trace);
    auto show = [&](XmlResult&& result, const document::XmlStop* stop) {
        // The tree lets the last document go only once it shows the new one.
        const XmlResult last = std::exchange(xml_, std::move(result));
        document::PostXml(*doc_, xml_.document.get(), stop);
    };
    Outcome outcome = kSucceeded;
    if (job->result != korvel::RunResult::kSuccess) {
        const document::XmlStop stop{stop_.row, stop_.column, true};
        show(std::move(job->xml), &stop);
        outcome = kRunFailed;
    } else {
        switch (job->xmlOutcome) {
            case kNoDocumentTag:
                out.push_back({Text(kStrDocumentTagEmpty), -1, -1, Severity::kFailure});
                outcome = kNoDocumentTag;
                break;
            case kSucceeded: {
                if (job->live)
                    out.push_back({Str(kStrLiveSuccess).arg(elapsedMs_).toStdU16String()});
                else
                    out.push_back({Text(kStrSuccess)});
                const document::XmlStop stop{stop_.row, stop_.column};
                show(std::move(job->xml), stop_.position >= 0 ? &stop : nullptr);
                break;
            }
            default:
                xmlFailure_ = job->xmlFailure;
                out.push_back({Text(kStrXmlFailed), -1, -1, Severity::kFailure});
                if (!xmlFailure_.isEmpty())
                    out.push_back({xmlFailure_.toStdU16String(), -1, -1, Severity::kFailure});
                outcome = kXmlFailed;
                break;
        }
    }
    if (!out.empty() || job->live) SendOutput(*doc_, out, job->live, false, !job->live);
    Finish(outcome);
}

void RunPipeline::Finish(Outcome outcome) {
    emit finished(outcome);
    emit finishedRun(outcome, generation_);
}

}  // namespace gorva

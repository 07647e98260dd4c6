// The live workbench's speed, as a user feels it:
//   - a grid edit on the CSV example with a 100 KB test text, to the updated XML tree: from the
//     end of the quiet time that live runs wait for (300 ms after the last edit, by design) to
//     the tree showing the new result;
//   - opening a 20 MB test text in the test-text pane, until the whole text is in the editor,
//     and the longest stall of the event loop meanwhile (reading, decoding, the first piece);
//   - the longest stall of the event loop while that text is scrolled from top to bottom, a
//     page at a time and in jumps of the scroll bar (a 5 ms timer records the largest gap
//     between its ticks).
//   - following a run on a 1 MB CSV text (see BM_FollowRunOnAMegabyte).
// After the runs, the figures are printed as lines of their own:
//   live edit to result ms: median M, p95 P
//   test text open ms: T
//   test text scroll stall ms: S
//   test text open stall ms: O
//   follow 1 MB run: run ms R, item to text max ms I, caret to item max ms C, node spans (N) ms S,
//     replay step max ms P
//
// Offscreen Qt (unless DISPLAY is set) with temporary settings and data folders.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "../../tests/project/project_fixture.h"
#include "app/live_run.h"
#include "app/main_window.h"
#include "app/panes/test_text_dock.h"
#include "app/panes/xml_dock.h"
#include "app/run_pipeline.h"
#include "app/run_trace.h"
#include "app/settings_store.h"
#include "app/trace_sync.h"
#include "bench/app/bench_support.h"

namespace {

using namespace gorva_test;

using gorva_bench::SilentPrompt;

// Lines of the CSV example's kind, `bytes` long or a little more.
QByteArray CsvText(qsizetype bytes) {
    QByteArray text = "name,age,city,note\n";
    for (int i = 0; text.size() < bytes; ++i)
        text += "Person " + QByteArray::number(i) + "," + QByteArray::number(20 + i % 60) +
                ",\"Tokyo, Japan\",\"likes \"\"tea\"\"\"\n";
    return text;
}

struct Figures {
    std::vector<double> editMs;
    double openMs = -1;
    double openStallMs = -1;
    double scrollStallMs = -1;
} figures;

void BM_LiveEditToResult(benchmark::State& state) {
    QTemporaryDir program;
    SilentPrompt prompt;
    {
        QFile text(program.filePath(QStringLiteral("testcode.txt")));
        text.open(QIODevice::WriteOnly);
        text.write(CsvText(100 * 1024));
    }
    gorva::WriteLiveSetting(gorva::kLiveOn);
    gorva::MainWindow frame(&prompt, program.path());
    frame.show();
    if (!frame.OpenProject(QStringLiteral(GORVA_EXAMPLES_DIR "/csv.gvr"))) {
        state.SkipWithError("the CSV example does not load");
        return;
    }
    gorva::RunPipeline* pipeline = frame.Pipeline();
    auto settle = [&] {
        while (frame.Live()->Pending() || pipeline->IsBusy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    settle();
    // The grid's way of changing a record: the node's property, then the announcement.
    DocumentRef doc = GetDocument();
    ParserDocRef parser = doc->GetStartParser();
    korvel::GraphRef graph = parser;
    ParserNodeRef tagNode;
    for (int i = 0; i < graph->GetNodeCount() && !tagNode; ++i) {
        ParserNodeRef node = graph->GetNode(i);
        if (node->GetProperty().tagName == u"record") tagNode = node;
    }
    if (!tagNode) {
        state.SkipWithError("no PushTag record node");
        return;
    }
    QTreeWidget* tree = frame.XmlPane()->Tree();
    int round = 0;
    for (auto _ : state) {
        NodeProperty p = tagNode->GetProperty();
        p.tagName = ++round % 2 ? u"row" : u"record";
        const QString expected = QString::fromStdU16String(p.tagName);
        tagNode->SetProperty(p, doc->BeginUndo());
        QSignalSpy started(pipeline, &gorva::RunPipeline::finishedRun);
        document::Post(*doc, document::NotifyKind::kProperty, parser);
        // The quiet time passes first; the clock starts when the live run does.
        while (!pipeline->IsBusy() && started.isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QElapsedTimer clock;
        clock.start();
        auto shows = [&] {
            QTreeWidgetItem* top = tree->topLevelItem(0);
            QTreeWidgetItem* table = top ? top->child(0) : nullptr;
            return table && table->childCount() > 1 && table->child(1)->text(0) == expected;
        };
        while (!shows()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        figures.editMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        settle();
    }
    doc->New();
}
BENCHMARK(BM_LiveEditToResult)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenAndScrollLargeText(benchmark::State& state) {
    QTemporaryDir program;
    const QString path = program.filePath(QStringLiteral("big.txt"));
    {
        QFile text(path);
        text.open(QIODevice::WriteOnly);
        text.write(CsvText(20 * 1024 * 1024));
    }
    SilentPrompt prompt;
    for (auto _ : state) {
        gorva::TestTextDock pane(&prompt);
        pane.resize(900, 500);
        pane.show();
        QElapsedTimer sinceTick;
        qint64 stall = 0;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { stall = std::max(stall, sinceTick.restart()); });
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        ticker.start();
        pane.Open(path, gorva::kEncodingUtf8);
        stall = std::max(stall, sinceTick.restart());
        while (pane.IsLoading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        figures.openMs = std::max(figures.openMs, static_cast<double>(clock.elapsed()));
        figures.openStallMs = std::max(figures.openStallMs, static_cast<double>(stall));
        stall = 0;

        QScrollBar* bar = pane.Editor()->verticalScrollBar();
        // Pages near the top, then jumps through the whole text, then pages at the end.
        auto step = [&](int value) {
            bar->setValue(value);
            QCoreApplication::processEvents();
            stall = std::max(stall, sinceTick.restart());
        };
        for (int i = 0; i < 50; ++i) step(bar->value() + bar->pageStep());
        for (int i = 0; i <= 100; ++i) step(bar->maximum() / 100 * i);
        for (int i = 0; i < 50; ++i) step(bar->value() - bar->pageStep());
        ticker.stop();
        figures.scrollStallMs = std::max(figures.scrollStallMs, static_cast<double>(stall));
    }
}
BENCHMARK(BM_OpenAndScrollLargeText)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Following a run of the CSV example on a 1 MB text: the worst time, over many tries, from a
// click on an XML item to its text selected and its node shown; from a caret move to its XML
// element selected (creating the tree's items down to it when they were not yet); from a node
// selected to its spans marked; and of a replay step (F10, and slider jumps).
struct FollowFigures {
    double runMs = -1, itemMs = 0, caretMs = 0, spansMs = 0, stepMs = 0;
    size_t spans = 0;
} follow;

void BM_FollowRunOnAMegabyte(benchmark::State& state) {
    QTemporaryDir program;
    SilentPrompt prompt;
    const QByteArray bytes = CsvText(1 << 20);
    {
        QFile text(program.filePath(QStringLiteral("testcode.txt")));
        text.open(QIODevice::WriteOnly);
        text.write(bytes);
    }
    gorva::WriteLiveSetting(gorva::kLiveOff);
    gorva::MainWindow frame(&prompt, program.path());
    frame.resize(1400, 900);
    frame.show();
    if (!frame.OpenProject(QStringLiteral(GORVA_EXAMPLES_DIR "/csv.gvr"))) {
        state.SkipWithError("the CSV example does not load");
        return;
    }
    auto ms = [](const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; };
    for (auto _ : state) {
        QSignalSpy done(&frame, &gorva::MainWindow::runFinished);
        QElapsedTimer clock;
        clock.start();
        frame.Execute(gorva::ID_RUN);
        while (done.isEmpty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        follow.runMs = std::max(follow.runMs, ms(clock));
        gorva::TraceSync* sync = frame.Sync();
        const gorva::RunTrace* trace = sync->Trace();
        if (!trace) {
            state.SkipWithError("the run left no trace");
            return;
        }
        gorva::XmlTree* tree = frame.XmlPane()->Tree();
        gorva::TestTextEditor* text = frame.TestTextPane()->Editor();
        auto worst = [&](double& figure, auto&& action) {
            QElapsedTimer t;
            t.start();
            action();
            QCoreApplication::processEvents();
            figure = std::max(figure, ms(t));
        };
        // Items spread over the records, each clicked once (as a click reports it).
        for (size_t r = 0; r < trace->RecordCount(); r += trace->RecordCount() / 50 + 1)
            if (QTreeWidgetItem* item = tree->ItemOf(trace->NodeOf(r)))
                worst(follow.itemMs, [&] { emit tree->itemClicked(item, 0); });
        // Caret moves all over the text, far ones first.
        text->setFocus();
        for (int i = 0; i < 100; ++i) {
            const int at =
                static_cast<int>((static_cast<long>(bytes.size()) * ((i * 37) % 100)) / 100);
            worst(follow.caretMs, [&] {
                QTextCursor c(text->document());
                c.setPosition(at);
                text->setTextCursor(c);
            });
        }
        // The node that pushes "value", as selecting it on the graph announces it.
        DocumentRef doc = GetDocument();
        korvel::GraphRef graph = doc->GetStartParser();
        for (int i = 0; i < graph->GetNodeCount(); ++i) {
            ParserNodeRef node = graph->GetNode(i);
            if (node->GetProperty().tagName != u"value") continue;
            document::SelectionChange change;
            change.parser = document::ItemRef(doc->GetStartParser())->Identity();
            change.item = node->Identity();
            worst(follow.spansMs,
                  [&] { document::PostSelection(*doc, korvel::object(node), change); });
            follow.spans = text->Spans().size();
        }
        // Replay: the first steps, then jumps along the slider.
        for (int i = 0; i < 20; ++i) worst(follow.stepMs, [&] { sync->ReplayBy(1); });
        for (int i = 1; i <= 10; ++i)
            worst(follow.stepMs,
                  [&] { sync->ReplayTo(trace->Steps() * static_cast<size_t>(i) / 10); });
        sync->EndReplay();
    }
    GetDocument()->New();
}
BENCHMARK(BM_FollowRunOnAMegabyte)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1,
                      static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
    return gorva_bench::RunBenchmarks(argc, argv, [] {
        std::printf("live edit to result ms: median %.1f, p95 %.1f\n",
                    Percentile(figures.editMs, 0.5), Percentile(figures.editMs, 0.95));
        std::printf("test text open ms: %.0f\n", figures.openMs);
        std::printf("test text scroll stall ms: %.0f\n", figures.scrollStallMs);
        std::printf("test text open stall ms: %.0f\n", figures.openStallMs);
        std::printf(
            "follow 1 MB run: run ms %.0f, item to text max ms %.1f, caret to item max ms %.1f, "
            "node spans (%zu) ms %.1f, replay step max ms %.1f\n",
            follow.runMs, follow.itemMs, follow.caretMs, follow.spans, follow.spansMs,
            follow.stepMs);
    });
}

// How long the window's event loop stalls while the workbench runs a project whose result has
// a million records (a million elements, each with an attribute): the run command, the
// engine, the XML phase, the XML views. A 10 ms timer records the largest gap between its
// ticks from the run command to a moment after the run ended (the views are filled by then);
// the figure is that gap (max_stall_ms), next to the time of the whole run.
//
// Offscreen Qt with temporary settings and data folders; the test text lives in a temporary
// program folder.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <string>

#include "../../tests/project/project_fixture.h"
#include "app/main_window.h"
#include "app/run_pipeline.h"
#include "app/settings_store.h"
#include "bench/app/bench_support.h"

namespace {

using namespace gorva_test;

using gorva_bench::SilentPrompt;

// The text is lines of 100 "x"; Main calls Line per line, and Line writes <row n="v"/> per
// "x" (an invocation may pass through 100000 nodes at most, so no parser loops over all rows).
void MillionRowProject() {
    DocumentRef doc = GetDocument();
    doc->New();
    ParserDocRef main = NewParser(doc->GetRoot(), u"Main");
    doc->SetStartParser(main, nullptr);
    ParserNodeRef lines = AddNode(main, kCmdNone);
    Connect(NodeOf(main, 0), lines);
    Connect(lines, NodeOf(main, 1), Regex(u"\\z"));
    Connect(lines, lines, Call(u"Line"));

    ParserDocRef line = NewParser(doc->GetRoot(), u"Line");
    ParserNodeRef loop = AddNode(line, kCmdNone);
    ParserNodeRef push = AddNode(line, kCmdPushTag);
    ParserNodeRef attr = AddNode(line, kCmdSetAttr);
    ParserNodeRef pop = AddNode(line, kCmdPopTag);
    NodeProperty p = push->GetProperty();
    p.tagName = u"row";
    push->SetProperty(p, nullptr);
    p = attr->GetProperty();
    p.attrName = u"n";
    p.attrValue = u"v";
    attr->SetProperty(p, nullptr);
    Connect(NodeOf(line, 0), loop);
    Connect(loop, push, Regex(u"x"));
    Connect(loop, NodeOf(line, 1), Regex(u"\\n"));
    Connect(push, attr);
    Connect(attr, pop);
    Connect(pop, loop);
}

void BM_RunMillionRecordsLongestStall(benchmark::State& state) {
    QTemporaryDir program;
    SilentPrompt prompt;
    {
        QFile text(program.filePath(QStringLiteral("testcode.txt")));
        text.open(QIODevice::WriteOnly);
        const QByteArray line = QByteArray(100, 'x') + '\n';
        text.write(line.repeated(static_cast<int>(state.range(0) / 100)));
    }
    gorva::WriteLiveSetting(gorva::kLiveOff);  // the run command alone
    gorva::MainWindow frame(&prompt, program.path());
    frame.show();
    gorva::EditorSettings editor;
    editor.editorEncode = gorva::kEncodingUtf8;
    frame.SetEditor(editor);
    MillionRowProject();
    double worst = 0, total = 0;
    for (auto _ : state) {
        QElapsedTimer clock, sinceTick;
        qint64 stall = 0;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { stall = std::max(stall, sinceTick.restart()); });
        QSignalSpy finished(&frame, &gorva::MainWindow::runFinished);
        clock.start();
        sinceTick.start();
        ticker.start();
        frame.Execute(gorva::ID_RUN);
        stall = std::max(stall, sinceTick.restart());
        while (finished.isEmpty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 run = clock.elapsed();
        // The views take what the run posted; a little longer shows their stalls too.
        QElapsedTimer after;
        after.start();
        while (after.elapsed() < 300) QCoreApplication::processEvents();
        ticker.stop();
        if (finished.first().first().toInt() != gorva::RunPipeline::kSucceeded) {
            state.SkipWithError(
                ("the run ended with outcome " + std::to_string(finished.first().first().toInt()))
                    .c_str());
            break;
        }
        worst = std::max(worst, static_cast<double>(stall));
        total += static_cast<double>(run);
    }
    state.counters["max_stall_ms"] = worst;
    state.counters["run_ms"] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    GetDocument()->New();
}
BENCHMARK(BM_RunMillionRecordsLongestStall)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return gorva_bench::RunBenchmarks(argc, argv); }

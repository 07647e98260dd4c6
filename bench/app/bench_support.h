// What the workbench benchmarks share: a prompt that answers every question No and cancels
// every file dialog, and a main() body with temporary settings and data folders.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <functional>

#include "app/prompt.h"

namespace gorva_bench {

class SilentPrompt : public gorva::IPrompt {
public:
    Answer Message(QWidget*, const QString&, const QString&, Buttons, Icon,
                   const QString&) override {
        return kAnswerNo;
    }
    QString SaveFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QString OpenFileName(QWidget*, const QString&) override { return {}; }
};

// Runs the registered benchmarks inside a QApplication (offscreen unless DISPLAY is set) whose
// settings and data folders are temporary; `after` runs before the application goes (to print
// figures gathered by the runs).
inline int RunBenchmarks(int argc, char** argv, const std::function<void()>& after = {}) {
    QTemporaryDir config, data;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (after) after();
    return 0;
}

}  // namespace gorva_bench

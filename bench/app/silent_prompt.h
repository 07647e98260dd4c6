// The workbench benchmarks' prompt: every question answered No, every file dialog cancelled.
#pragma once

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

}  // namespace gorva_bench

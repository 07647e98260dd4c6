#include "app/live_run.h"

#include "app/run_pipeline.h"

namespace gorva {

LiveRunner::LiveRunner(RunPipeline* pipeline, std::function<korvel::string()> text, QObject* parent)
    : QObject(parent), pipeline_(pipeline), text_(std::move(text)) {
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietMs);
    connect(&quiet_, &QTimer::timeout, this, &LiveRunner::Fire);
    connect(pipeline_, &RunPipeline::finished, this, [this] {
        if (waiting_ && !pipeline_->IsRunning()) Fire();
    });
    listener_ = document::ScopedListener(this);
}

void LiveRunner::SetEnabled(bool on) {
    enabled_ = on;
    waiting_ = false;
    if (on)
        Edited();  // the result shows what is there now
    else
        quiet_.stop();
}

void LiveRunner::Edited() {
    if (enabled_) quiet_.start();
}

void LiveRunner::OnNotify(const document::Notification& n) {
    using document::NotifyKind;
    switch (n.Kind()) {
        // What a run depends on: the graphs, their records, the tree of parsers, the settings.
        case NotifyKind::kItemAdded:
        case NotifyKind::kItemRemoved:
        case NotifyKind::kItemRenamed:
        case NotifyKind::kItemMoved:
        case NotifyKind::kStartChanged:
        case NotifyKind::kNodesAdded:
        case NotifyKind::kLinkCreated:
        case NotifyKind::kLinkAttached:
        case NotifyKind::kItemsDeleted:
        case NotifyKind::kProperty:
        case NotifyKind::kLoaded:
        case NotifyKind::kNew:
        case NotifyKind::kUndo:
        case NotifyKind::kRedo:
            Edited();
            break;
        // Positions and widths on the canvas, selections, the panes' own traffic and saves
        // change no result.
        case NotifyKind::kItemsMoved:
        case NotifyKind::kLinkWidth:
        case NotifyKind::kSelection:
        case NotifyKind::kOutput:
        case NotifyKind::kXml:
        case NotifyKind::kSaved:
            break;
    }
}

void LiveRunner::Fire() {
    waiting_ = false;
    if (!enabled_) return;
    if (pipeline_->IsRunning()) {
        waiting_ = true;  // after the full run, which reports through finished
        return;
    }
    pipeline_->StartText(text_(), RunMode::kLive);
}

}  // namespace gorva

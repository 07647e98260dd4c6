// Live runs: while they are on, every edit of the project (node, link, property, tree) and of
// the test text starts a check and a run once the edits have been quiet for kQuietMs. A run
// still in flight is abandoned by the next one (the pipeline shows only the newest result);
// a full run in flight (the run command) is waited for.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

#include "base/kstring.h"
#include "project/notify.h"

namespace gorva {

class RunPipeline;

class LiveRunner : public QObject, public document::ICallback {
    Q_OBJECT
public:
    static constexpr int kQuietMs = 300;

    // `text` gives the test text a run reads, at the moment the run starts.
    LiveRunner(RunPipeline* pipeline, std::function<korvel::string()> text,
               QObject* parent = nullptr);

    void SetEnabled(bool on);
    bool Enabled() const noexcept { return enabled_; }
    // Something the result depends on changed: the quiet time starts again.
    void Edited();
    // A live run is due (edits are waiting for their quiet time or for a full run to end).
    bool Pending() const noexcept { return quiet_.isActive() || waiting_; }

    void OnNotify(const document::Notification& n) override;

private:
    void Fire();

    RunPipeline* pipeline_;
    std::function<korvel::string()> text_;
    QTimer quiet_;
    bool enabled_ = false;
    bool waiting_ = false;  // fired while a full run was going: runs after it
    document::ScopedListener listener_;
};

}  // namespace gorva

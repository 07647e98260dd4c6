// The replay bar, over the graphs while a run is replayed: to the start, one step back, one
// step forward, to the end, a slider over every step, what the step did, and a close button.
// It only shows a position and asks for another; the replay itself is TraceSync's.
#pragma once

#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

namespace gorva {

class ReplayBar : public QWidget {
    Q_OBJECT
public:
    explicit ReplayBar(QWidget* parent = nullptr);

    // Shows position `step` of `steps` (0 to steps) and what it did.
    void Show(int step, int steps, const QString& what);
    int Step() const;
    QSlider* Slider() const { return slider_; }
    QLabel* Label() const { return label_; }

signals:
    // The user asks for another position (buttons, slider).
    void stepRequested(int step);
    void closeRequested();

private:
    QToolButton* start_;
    QToolButton* back_;
    QToolButton* forward_;
    QToolButton* end_;
    QSlider* slider_;
    QLabel* counter_;
    QLabel* label_;
    bool showing_ = false;  // Show is moving the slider: no request
};

}  // namespace gorva

/*
 * Builds a one-row bar of a title, four step buttons, a slider, a counter and a description, and
 * turns user actions into stepRequested or closeRequested signals. The owner calls Show to set the
 * range and position. Show raises showing_ so that its own slider move is not sent back as a
 * request. The buttons work out their targets from Step(), the slider's current value, so they
 * depend on the range Show last set.
 */
#include "app/panes/replay_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

namespace gorva {

ReplayBar::ReplayBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("replayBar"));
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    // Each button is parented to the bar and added to the layout as it is made, so the order of
    // the calls below is the left-to-right order on screen.
    auto button = [&](QStyle::StandardPixmap icon, const QString& tip, const char* name) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(tip);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);  // the keys stay where the user works
        layout->addWidget(b);
        return b;
    };
    auto* title = new QLabel(QStringLiteral("実行の再生"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    start_ = button(QStyle::SP_MediaSkipBackward, QStringLiteral("最初へ"), "replayStart");
    back_ = button(QStyle::SP_MediaSeekBackward, QStringLiteral("前のステップ (Shift+F10)"),
                   "replayBack");
    forward_ =
        button(QStyle::SP_MediaSeekForward, QStringLiteral("次のステップ (F10)"), "replayForward");
    end_ = button(QStyle::SP_MediaSkipForward, QStringLiteral("最後へ"), "replayEnd");
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("replaySlider"));
    slider_->setFocusPolicy(Qt::NoFocus);
    slider_->setMinimumWidth(120);
    slider_->setMaximumWidth(280);
    layout->addWidget(slider_, 1);
    counter_ = new QLabel(this);
    // The counter reserves room for seven digits on each side, so the layout does not shift as the
    // numbers grow.
    counter_->setMinimumWidth(
        counter_->fontMetrics().horizontalAdvance(QStringLiteral("0000000 / 0000000")));
    layout->addWidget(counter_);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("replayWhat"));
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setMinimumWidth(120);
    layout->addWidget(label_, 4);
    QToolButton* close =
        button(QStyle::SP_TitleBarCloseButton, QStringLiteral("再生を終了"), "replayClose");
    connect(start_, &QToolButton::clicked, this, [this] { emit stepRequested(0); });
    // Targets are relative to the slider: at step 5 of 10, back asks for 4, forward for 6 and end
    // for 10. At the bounds the buttons are disabled by Show.
    connect(back_, &QToolButton::clicked, this, [this] { emit stepRequested(Step() - 1); });
    connect(forward_, &QToolButton::clicked, this, [this] { emit stepRequested(Step() + 1); });
    connect(end_, &QToolButton::clicked, this, [this] { emit stepRequested(slider_->maximum()); });
    // Show's setValue also fires valueChanged; without the showing_ check the bar would ask for
    // the very step it was just told to show.
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        if (!showing_) emit stepRequested(v);
    });
    connect(close, &QToolButton::clicked, this, &ReplayBar::closeRequested);
}

int ReplayBar::Step() const { return slider_->value(); }

void ReplayBar::Show(int step, int steps, const QString& what) {
    // setRange can clamp the current value and emit valueChanged as well, so the flag covers both
    // calls.
    showing_ = true;
    slider_->setRange(0, steps);
    slider_->setValue(step);
    showing_ = false;
    // For example, Show(0, 0, ...) disables all four buttons, and Show(3, 10, ...) enables them
    // all.
    start_->setEnabled(step > 0);
    back_->setEnabled(step > 0);
    forward_->setEnabled(step < steps);
    end_->setEnabled(step < steps);
    counter_->setText(QStringLiteral("%1 / %2").arg(step).arg(steps));
    label_->setText(what);
    label_->setToolTip(what);
}

}  // namespace gorva

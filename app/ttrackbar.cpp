#include "ttrackbar.h"

#include "deliver.h"
#include "scroll_keys.h"

#include <QKeyEvent>
#include <QMouseEvent>


TTrackBar::TTrackBar(QWidget* parent) : QSlider(parent)
{
    // Counted here, notified once the event has been handled, when the
    // position has been taken.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int) { ++actions_; });
}

void TTrackBar::SetPosition(int position)
{
    const int before = value();
    setValue(position);
    if (value() != before)
        notify();
}

void TTrackBar::setFrequency(int frequency)
{
    frequency_ = frequency;
    updateTicks();
}

void TTrackBar::setManualTicks(bool on)
{
    manualTicks_ = on;
    updateTicks();
}

void TTrackBar::updateTicks()
{
    // QSlider draws a tick at the minimum and then every interval up to the
    // maximum, so the whole range as interval gives exactly the two ends.
    if (manualTicks_)
        setTickInterval(std::max(1, maximum() - minimum()));
    else
        setTickInterval(frequency_);
}

void TTrackBar::sliderChange(SliderChange change)
{
    QSlider::sliderChange(change);
    if (change == SliderRangeChange && manualTicks_)
        updateTicks();
}

bool TTrackBar::event(QEvent* e)
{
    const int outer = actions_;
    actions_ = 0;
    const bool handled = QSlider::event(e);
    int notifications = actions_;
    actions_ = outer;

    // The notification that closes a gesture.
    if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
        ++notifications;
    if (IsScrollKeyRelease(e))
        ++notifications;

    Deliver([&] {
        for (int i = 0; i < notifications; ++i)
            notify();
    });
    return handled;
}

void TTrackBar::keyPressEvent(QKeyEvent* e)
{
    if (!TriggerScrollKey(*this, e))
        QSlider::keyPressEvent(e);
}

void TTrackBar::notify()
{
    if (OnChange)
        OnChange(this);
}

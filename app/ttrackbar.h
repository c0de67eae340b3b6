// TTrackBar: a slider whose OnChange runs for every scroll notification it
// sends, after the position has been taken: each step of an arrow or page
// key, each movement of a drag, and the notification that closes a gesture
// (the release of the mouse button or of the key), which leaves the position
// unchanged. Setting the position from code runs OnChange when it changes.
// Vertical bars have their minimum at the top (set invertedAppearance and
// invertedControls). Ticks: with manualTicks only the first and the last
// position get one, else every `frequency`-th. Interface thread only.
#pragma once

#include "vcl_types.h"

#include <QSlider>

class TTrackBar : public QSlider {
    Q_OBJECT
    Q_PROPERTY(int frequency READ Frequency WRITE setFrequency)
    Q_PROPERTY(bool manualTicks READ ManualTicks WRITE setManualTicks)

public:
    explicit TTrackBar(QWidget* parent = nullptr);

    int Position() const { return value(); }
    void SetPosition(int position);

    int Frequency() const { return frequency_; }
    void setFrequency(int frequency);
    bool ManualTicks() const { return manualTicks_; }
    void setManualTicks(bool on);

    TNotifyEvent OnChange;

protected:
    bool event(QEvent* e) override;
    void sliderChange(SliderChange change) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void notify();
    void updateTicks();

    int frequency_ = 1;
    bool manualTicks_ = false;
    int actions_ = 0;  // scroll actions taken during the event being handled
};

// TScrollBar: a scroll bar with integer Min, Max and Position.
//  - A range whose maximum lies below its minimum is refused with
//    EInvalidOperation("Scrollbar property out of range"); nothing changes.
//  - Setting the position clamps it into [Min, Max] and runs no handler.
//  - OnScroll runs for every scroll notification of the user: each arrow or
//    page step, top and bottom, each movement of a dragged thumb (scTrack),
//    the thumb's release (scPosition) and the scEndScroll that closes every
//    gesture. It runs before the bar takes the new position and may change
//    the position it is about to take (ScrollPos). When it raises, the bar
//    keeps its position and the exception is shown once the event is done.
// Line and page steps are 1 (SmallChange, LargeChange); PageSize is kept for
// the layout only (the thumb keeps its minimum length). Interface thread.
#pragma once

#include "vcl_types.h"

#include <QScrollBar>

#include <exception>
#include <optional>

class TScrollBar : public QScrollBar {
    Q_OBJECT
    Q_PROPERTY(int pageSize READ PageSize WRITE setPageSize)

public:
    explicit TScrollBar(QWidget* parent = nullptr);

    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    int Position() const { return value(); }
    void SetMin(int min) { SetParams(Position(), min, Max()); }
    void SetMax(int max) { SetParams(Position(), Min(), max); }
    void SetPosition(int position) { SetParams(position, Min(), Max()); }
    void SetParams(int position, int min, int max);

    int PageSize() const { return pageSize_; }
    void setPageSize(int size) { pageSize_ = size; }

    TScrollEvent OnScroll;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void sliderChange(SliderChange change) override;

private:
    // What a new position can change in the picture: where the thumb is
    // drawn, and whether the bar stands at either end.
    struct Look {
        QRect thumb;
        bool atMin = false, atMax = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const;
    void scroll(TScrollCode code);
    void showPending();

    std::optional<Look> painted_;  // as the last paint drew it

    int pageSize_ = 0;
    bool dragged_ = false;  // the thumb moved during the current press
    bool inScroll_ = false; // OnScroll running: its own position change is no notification
    std::exception_ptr pending_;  // raised by OnScroll, shown after the event
};

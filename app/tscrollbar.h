// TScrollBar: a scroll bar with integer Min, Max and Position.
//  - A range whose maximum lies below its minimum is refused with
//    EInvalidOperation("Scrollbar property out of range"); nothing changes.
//  - Setting the position clamps it into [Min, Max] and runs no handler.
//    While the new position draws the same picture as the one the bar
//    holds (the thumb on the same pixels, neither end reached nor left),
//    it is only remembered: Position() answers it at once, and the bar
//    takes it before it handles its next event of any kind; while an
//    assistive technology listens (and as soon as one starts), every
//    position is taken at once.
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

#include <QAccessible>
#include <QScrollBar>

#include <exception>
#include <optional>

class TScrollBar : public QScrollBar, private QAccessible::ActivationObserver {
    Q_OBJECT
    Q_PROPERTY(int pageSize READ PageSize WRITE setPageSize)

public:
    explicit TScrollBar(QWidget* parent = nullptr);
    ~TScrollBar() override;

    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    int Position() const { return held_ ? *held_ : value(); }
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
    void changeEvent(QEvent* e) override;

private:
    // What a new position can change in the picture: where the thumb is
    // drawn, and whether the bar stands at either end.
    struct Look {
        QRect thumb;
        bool atMin = false, atMax = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const;
    Look lookAt(int position) const;  // as the bar would draw `position` now

    // What the thumb's place depends on besides the position.
    struct Geometry {
        QSize size;
        int min = 0, max = 0, page = 0;
        Qt::Orientation orientation = Qt::Horizontal;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool inverted = false;
        const QStyle* style = nullptr;
        bool operator==(const Geometry&) const = default;
    };
    Geometry geometryNow() const;
    // Whether `position` draws what value() draws. Asks the style only when
    // value() or the geometry changed since the last answer.
    bool drawsAsValue(int position);
    void takeHeld();
    void accessibilityActiveChanged(bool active) override;
    void scroll(TScrollCode code);
    void showPending();

    std::optional<Look> painted_;  // as the last paint drew it
    // The positions around value() that draw the same picture, found for
    // that value under that geometry.
    struct Run {
        Geometry geometry;
        int value = 0, first = 0, last = 0;
    };
    std::optional<Run> run_;
    bool listened_ = false;  // an assistive technology reads the bar's value
    std::optional<int> held_;  // set from code, not yet taken by the bar (draws as value())

    int pageSize_ = 0;
    bool dragged_ = false;  // the thumb moved during the current press
    bool inScroll_ = false; // OnScroll running: its own position change is no notification
    std::exception_ptr pending_;  // raised by OnScroll, shown after the event
};

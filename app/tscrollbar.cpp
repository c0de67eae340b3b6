#include "tscrollbar.h"

#include "deliver.h"
#include "exception.h"
#include "scroll_keys.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

TScrollBar::TScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent)
{
    QAccessible::installActivationObserver(this);
    listened_ = QAccessible::isActive();
    setFocusPolicy(Qt::StrongFocus);  // a stop in the tab order
    setSingleStep(1);
    setPageStep(1);
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (inScroll_)
            return;  // the handler's own change of position
        switch (action) {
        case SliderSingleStepAdd: scroll(scLineDown); break;
        case SliderSingleStepSub: scroll(scLineUp); break;
        case SliderPageStepAdd: scroll(scPageDown); break;
        case SliderPageStepSub: scroll(scPageUp); break;
        case SliderToMinimum: scroll(scTop); break;
        case SliderToMaximum: scroll(scBottom); break;
        case SliderMove:
            dragged_ = true;
            scroll(scTrack);
            break;
        default: break;
        }
    });
}

TScrollBar::~TScrollBar()
{
    QAccessible::removeActivationObserver(this);
}

void TScrollBar::accessibilityActiveChanged(bool active)
{
    listened_ = active;
    if (active)
        takeHeld();  // what it reads from now on is the position set
}

void TScrollBar::SetParams(int position, int min, int max)
{
    if (max < min)
        throw EInvalidOperation(QStringLiteral("Scrollbar property out of range"));
    position = std::clamp(position, min, max);
    // The tick sets the byte position 25 times a second while the thumb
    // moves by a pixel every second or so. Taking each one costs the style's
    // layout, an accessibility event and a signal; a position that leaves
    // the picture as it is waits until something can tell (the next event,
    // or a listening assistive technology).
    if (min == minimum() && max == maximum() && !listened_ && drawsAsValue(position)) {
        if (position == value())
            held_.reset();
        else
            held_ = position;
        return;
    }
    held_.reset();
    setRange(min, max);
    setValue(position);
}

void TScrollBar::takeHeld()
{
    if (const std::optional<int> position = std::exchange(held_, std::nullopt))
        setValue(*position);
}

TScrollBar::Geometry TScrollBar::geometryNow() const
{
    return {size(), minimum(), maximum(), pageStep(), orientation(), layoutDirection(), invertedAppearance(), style()};
}

bool TScrollBar::drawsAsValue(int position)
{
    const Geometry geometry = geometryNow();
    const int value = this->value();
    if (!run_ || run_->geometry != geometry || run_->value != value) {
        // The thumb's place never moves back as the position grows, so the
        // positions that share value()'s thumb are one run; an end is a run
        // of its own, since reaching it changes the arrow drawn there.
        Run run{geometry, value, value, value};
        if (value != geometry.min && value != geometry.max) {
            const QRect thumb = lookAt(value).thumb;
            const auto same = [&](int64_t p) { return lookAt(int(p)).thumb == thumb; };
            int64_t lo = int64_t(geometry.min) + 1, hi = value;  // the first in [lo, value] that is the same
            while (lo < hi) {
                const int64_t mid = lo + (hi - lo) / 2;
                if (same(mid))
                    hi = mid;
                else
                    lo = mid + 1;
            }
            run.first = int(lo);
            lo = value;
            hi = int64_t(geometry.max) - 1;  // the last in [value, hi] that is the same
            while (lo < hi) {
                const int64_t mid = lo + (hi - lo + 1) / 2;
                if (same(mid))
                    lo = mid;
                else
                    hi = mid - 1;
            }
            run.last = int(lo);
        }
        run_ = run;
    }
    return position >= run_->first && position <= run_->last;
}

void TScrollBar::scroll(TScrollCode code)
{
    // From actionTriggered the bar still shows its old value and
    // sliderPosition() is the one it is about to take; after a gesture
    // both are the same.
    if (inScroll_)
        return;
    const int before = value();
    int pos = sliderPosition();
    inScroll_ = true;
    try {
        if (OnScroll)
            OnScroll(this, code, pos);
    } catch (...) {
        // The bar stays where it was. The exception must not unwind through
        // QAbstractSlider::triggerAction, which would leave its tracking
        // blocked; it is shown once the event has been handled.
        setSliderPosition(before);
        inScroll_ = false;
        pending_ = std::current_exception();
        return;
    }
    if (pos != sliderPosition())
        setSliderPosition(pos);
    inScroll_ = false;
}

void TScrollBar::showPending()
{
    if (pending_)
        Deliver([raised = std::exchange(pending_, nullptr)] { std::rethrow_exception(raised); });
}

bool TScrollBar::event(QEvent* e)
{
    // Whatever comes (input, a resize, a new style, a paint), the bar
    // handles it at the position last set.
    takeHeld();
    if (e->type() == QEvent::MouseButtonPress)
        dragged_ = false;
    const bool handled = QScrollBar::event(e);
    if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        if (dragged_) {
            dragged_ = false;
            scroll(scPosition);
        }
        scroll(scEndScroll);
    } else if (IsScrollKeyRelease(e)) {
        scroll(scEndScroll);
    }
    showPending();
    return handled;
}

void TScrollBar::keyPressEvent(QKeyEvent* e)
{
    if (!TriggerScrollKey(*this, e))
        QScrollBar::keyPressEvent(e);
}

TScrollBar::Look TScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum()};
}

TScrollBar::Look TScrollBar::lookAt(int position) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.sliderPosition = option.sliderValue = position;
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            position == minimum(), position == maximum()};
}

void TScrollBar::changeEvent(QEvent* e)
{
    run_.reset();  // a new style or font may lay the thumb out anew
    QScrollBar::changeEvent(e);
}

void TScrollBar::paintEvent(QPaintEvent* e)
{
    painted_ = look();
    QScrollBar::paintEvent(e);
}

void TScrollBar::sliderChange(SliderChange change)
{
    held_.reset();  // a position or range set another way holds
    // The tick sets the position 25 times a second while the thumb moves by
    // a pixel every second or so: a value that leaves the picture as it was
    // drawn asks for no repaint (and no trip to the display server).
    if (change == SliderValueChange && painted_ && *painted_ == look())
        return;
    QScrollBar::sliderChange(change);
}

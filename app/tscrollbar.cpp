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

void TScrollBar::SetParams(int position, int min, int max)
{
    if (max < min)
        throw EInvalidOperation(QStringLiteral("Scrollbar property out of range"));
    setRange(min, max);
    setValue(std::clamp(position, min, max));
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

void TScrollBar::paintEvent(QPaintEvent* e)
{
    painted_ = look();
    QScrollBar::paintEvent(e);
}

void TScrollBar::sliderChange(SliderChange change)
{
    // The tick sets the position 25 times a second while the thumb moves by
    // a pixel every second or so: a value that leaves the picture as it was
    // drawn asks for no repaint (and no trip to the display server).
    if (change == SliderValueChange && painted_ && *painted_ == look())
        return;
    QScrollBar::sliderChange(change);
}

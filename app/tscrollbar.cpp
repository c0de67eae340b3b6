#include "tscrollbar.h"

#include "exception.h"
#include "scroll_keys.h"

#include <QKeyEvent>
#include <QMouseEvent>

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
    // Called from actionTriggered: the bar still shows its old value and
    // sliderPosition() is the one it is about to take.
    if (inScroll_)
        return;
    int pos = sliderPosition();
    if (OnScroll) {
        inScroll_ = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{inScroll_};
        OnScroll(this, code, pos);
    }
    if (pos != sliderPosition()) {
        inScroll_ = true;
        setSliderPosition(pos);
        inScroll_ = false;
    }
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
    } else if (e->type() == QEvent::KeyRelease && !static_cast<QKeyEvent*>(e)->isAutoRepeat() &&
               ScrollActionOfKey(static_cast<QKeyEvent*>(e)->key()) != SliderNoAction) {
        scroll(scEndScroll);
    }
    return handled;
}

void TScrollBar::keyPressEvent(QKeyEvent* e)
{
    const SliderAction action = ScrollActionOfKey(e->key());
    if (action == SliderNoAction) {
        QScrollBar::keyPressEvent(e);
        return;
    }
    triggerAction(action);
    e->accept();
}

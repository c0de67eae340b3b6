// The keys of track bars and scroll bars, as the desktop's own controls take
// them whatever the orientation: Left/Up step toward the minimum, Right/Down
// toward the maximum, PageUp/PageDown page the same ways, Home and End jump
// to the ends. Qt's sliders flip some of these with invertedControls.
#pragma once

#include <QAbstractSlider>
#include <QKeyEvent>

inline QAbstractSlider::SliderAction ScrollActionOfKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up: return QAbstractSlider::SliderSingleStepSub;
    case Qt::Key_Right:
    case Qt::Key_Down: return QAbstractSlider::SliderSingleStepAdd;
    case Qt::Key_PageUp: return QAbstractSlider::SliderPageStepSub;
    case Qt::Key_PageDown: return QAbstractSlider::SliderPageStepAdd;
    case Qt::Key_Home: return QAbstractSlider::SliderToMinimum;
    case Qt::Key_End: return QAbstractSlider::SliderToMaximum;
    default: return QAbstractSlider::SliderNoAction;
    }
}

// Moves `slider` by the action of `e`'s key and accepts the event; false when
// the key has none, for the caller to hand the event to Qt's own handler.
inline bool TriggerScrollKey(QAbstractSlider& slider, QKeyEvent* e)
{
    const QAbstractSlider::SliderAction action = ScrollActionOfKey(e->key());
    if (action == QAbstractSlider::SliderNoAction)
        return false;
    slider.triggerAction(action);
    e->accept();
    return true;
}

// The release of a scroll key, not an auto-repeat: the end of a key gesture.
inline bool IsScrollKeyRelease(const QEvent* e)
{
    if (e->type() != QEvent::KeyRelease)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(e);
    return !key->isAutoRepeat() && ScrollActionOfKey(key->key()) != QAbstractSlider::SliderNoAction;
}

#include "tlabel.h"

#include <QEvent>

TLabel::TLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::setText(const QString& caption)
{
    // The tick sets the read-outs 25 times a second, mostly to the text
    // they already show: that costs neither a repaint nor a measurement.
    if (caption == text())
        return;
    QLabel::setText(caption);
    const int needed = widthOf(caption);
    if (needed > width())
        resize(needed, height());
}

int TLabel::widthOf(const QString& caption)
{
    // A read-out comes back to the same few dozen texts (the processor's
    // load in two digits): each is laid out once, not on every change.
    constexpr qsizetype kRemembered = 256;
    if (const auto known = widths_.constFind(caption); known != widths_.constEnd())
        return *known;
    if (widths_.size() >= kRemembered)
        widths_.clear();
    return *widths_.insert(caption, fontMetrics().horizontalAdvance(caption));
}

void TLabel::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange)
        widths_.clear();
    QLabel::changeEvent(e);
}

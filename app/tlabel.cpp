#include "tlabel.h"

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
    const int needed = fontMetrics().horizontalAdvance(caption);
    if (needed > width())
        resize(needed, height());
}

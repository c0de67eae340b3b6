#include "tlabel.h"

TLabel::TLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::setText(const QString& caption)
{
    QLabel::setText(caption);
    const int needed = fontMetrics().horizontalAdvance(caption);
    if (needed > width())
        resize(needed, height());
}

#include "event_log.h"

#include "form1.h"

// Dynamic initialisation: the record exists before main() starts.
EventDVN* lastEvent = new EventDVN();

QString EventDVN::Report(QString text, int32_t code)
{
    fresh = false;
    this->code = code;
    this->text = std::move(text);
    return QStringLiteral("[") + QString::number(this->code) + QStringLiteral("] ") + this->text;
}

void LogEvent(const QString& text, int32_t code)
{
    Form1->Memo1->appendPlainText(lastEvent->Report(text, code));
}

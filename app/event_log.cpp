/*
 * Formats each reported event as one line for the current sink; the shared record is updated
 * first, even when no sink is set.
 */
#include "event_log.h"

#include <utility>

// Dynamic initialisation: the record exists before main() starts.
EventDVN* lastEvent = new EventDVN();

namespace {

EventLogSink& sink()
{
    static EventLogSink current;
    return current;
}

}  // namespace

QString EventDVN::Report(QString text, int32_t code)
{
    fresh = false;
    this->code = code;
    // The parameter is spent by this move, so the line below must read the member.
    this->text = std::move(text);
    return QStringLiteral("[") + QString::number(this->code) + QStringLiteral("] ") + this->text;
}

EventLogSink SetEventLogSink(EventLogSink next)
{
    return std::exchange(sink(), std::move(next));
}

void LogEvent(const QString& text, int32_t code)
{
    const QString line = lastEvent->Report(text, code);
    if (sink())
        sink()(line);
}

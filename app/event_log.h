// The event log: the record of the last reported event, and one line per
// event passed to the sink the main window registers (its memo, Memo1).
// Interface thread only.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// The last reported event. One instance for the whole run (lastEvent).
class EventDVN {
public:
    int32_t code = 0;   // code of the last reported event
    QString text;       // its text
    bool fresh = true;  // true until the first report

    // Records the event and returns its log line: "[" code "] " text, the
    // code in plain decimal with a minus sign when negative.
    QString Report(QString text, int32_t code);
};

// Created by module initialisation before main() runs; never freed.
extern EventDVN* lastEvent;

// Where log lines go: each new line is appended as the last line there.
// Returns the sink it replaces; an empty one drops the lines.
using EventLogSink = std::function<void(const QString& line)>;
EventLogSink SetEventLogSink(EventLogSink sink);

// Reports the event through lastEvent and passes its line to the sink.
void LogEvent(const QString& text, int32_t code);

// The event log: one line per reported event appended to Form1->Memo1, and
// the record of the last event. Interface thread only.
#pragma once

#include <QString>

#include <cstdint>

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

// Reports the event through lastEvent and appends the line as the new last
// line of Form1->Memo1. Form1 must exist.
void LogEvent(const QString& text, int32_t code);

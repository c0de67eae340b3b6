// The event log's record of the last event and its sink.
#include "event_log.h"

#include <QStringList>

#include <gtest/gtest.h>

// The values are read from a local EventDVN, because the shared lastEvent may already hold an
// event logged by a test that ran earlier in the process. Of lastEvent only its existence is
// checked, with no window made first.
TEST(EventRecord, ExistsBeforeTheWindowWithItsStartingValues)
{
    ASSERT_NE(lastEvent, nullptr);
    const EventDVN fresh;
    EXPECT_EQ(fresh.code, 0);
    EXPECT_TRUE(fresh.text.isEmpty());
    EXPECT_TRUE(fresh.fresh);
}

struct ReportCase {
    int32_t code;
    const char* text;
    const char* line;
};

TEST(EventRecord, ReportFormatsTheLineAndKeepsTheLastEvent)
{
    // The smallest 32-bit value is written as -2147483647 - 1 because 2147483648 does not fit an
    // int before the minus sign applies. The empty text shows that the space after the bracket
    // stays.
    const ReportCase cases[] = {
        {3, "Плей", "[3] Плей"},
        {-201, "Ошибка нетрадива", "[-201] Ошибка нетрадива"},
        {0, "громкость", "[0] громкость"},
        {-101, "Ошибка инициализации устройства", "[-101] Ошибка инициализации устройства"},
        {100, "громкость", "[100] громкость"},
        {2147483647, "", "[2147483647] "},
        {-2147483647 - 1, "x", "[-2147483648] x"},
        {2, "/tmp/мои песни/трек 1.mp3 жми на плей", "[2] /tmp/мои песни/трек 1.mp3 жми на плей"},
        {201, "Коннект http://127.0.0.1:8000/ жми на плей", "[201] Коннект http://127.0.0.1:8000/ жми на плей"},
    };
    // One record serves every row, so each Report must overwrite what the row before left in it.
    EventDVN record;
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(record.Report(QString::fromUtf8(c.text), c.code), QString::fromUtf8(c.line));
        EXPECT_EQ(record.code, c.code);
        EXPECT_EQ(record.text, QString::fromUtf8(c.text));
        EXPECT_FALSE(record.fresh);
    }
}


TEST(EventLog, LinesGoToTheRegisteredSinkAndTheRecordKeepsTheLastWithoutOne)
{
    QStringList lines;
    // The sink holds a reference to the local list, so it must be unregistered before the test
    // returns.
    const EventLogSink before = SetEventLogSink([&](const QString& line) { lines << line; });
    LogEvent(QStringLiteral("Устройство инициализировано"), 101);
    LogEvent(QStringLiteral("Открыть"), 1);
    EXPECT_EQ(lines, (QStringList{"[101] Устройство инициализировано", "[1] Открыть"}));

    // Replacing the sink hands back the one it replaces; with none, lines go
    // nowhere but the record still changes.
    EXPECT_TRUE(static_cast<bool>(SetEventLogSink(nullptr)));
    LogEvent(QStringLiteral("Пауза"), 4);
    // Three events were logged, but the list still has the two from before the sink was removed.
    EXPECT_EQ(lines.size(), 2);
    EXPECT_EQ(lastEvent->code, 4);
    EXPECT_EQ(lastEvent->text, QStringLiteral("Пауза"));
    SetEventLogSink(before);
}

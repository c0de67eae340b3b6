#include "event_log.h"
#include "form_fixture.h"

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
    EventDVN record;
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(record.Report(QString::fromUtf8(c.text), c.code), QString::fromUtf8(c.line));
        EXPECT_EQ(record.code, c.code);
        EXPECT_EQ(record.text, QString::fromUtf8(c.text));
        EXPECT_FALSE(record.fresh);
    }
}

class EventLogTest : public FormTest {};

TEST_F(EventLogTest, LogEventAppendsOneLineEachThroughTheSharedRecord)
{
    CreateForm();
    ASSERT_EQ(MemoLines().size(), 1);  // the start-up line
    LogEvent(QStringLiteral("Открыть"), 1);
    LogEvent(QStringLiteral("/home/user/Музыка/песня с пробелами.mp3 жми на плей"), 2);
    LogEvent(QStringLiteral("Пауза"), 4);
    LogEvent(QStringLiteral("Пауза"), 4);
    EXPECT_EQ(MemoLines().mid(1), (QStringList{"[1] Открыть", "[2] /home/user/Музыка/песня с пробелами.mp3 жми на плей",
                                               "[4] Пауза", "[4] Пауза"}));
    EXPECT_EQ(lastEvent->code, 4);
    EXPECT_EQ(lastEvent->text, QStringLiteral("Пауза"));
    EXPECT_FALSE(lastEvent->fresh);
}

TEST_F(EventLogTest, AppendsAfterWhatTheUserTypedAndKeepsLongLinesWhole)
{
    CreateForm();
    Form1->Memo1->setPlainText(QStringLiteral("набрано руками"));  // no line end after it
    const QString longText = QString(300, QChar(u'ж'));
    LogEvent(longText, 5);
    EXPECT_EQ(MemoLines(), (QStringList{"набрано руками", "[5] " + longText}));
}

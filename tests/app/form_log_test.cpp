// The event log in the main window: lines land in its memo.
#include "event_log.h"
#include "form_fixture.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include <functional>
#include <utility>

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

// The caret's blink repaints the caret's line twice a second while the
// window has the focus; that line keeps its shaped glyphs wherever the caret
// goes, so that a blink does not shape it again.
TEST_F(EventLogTest, TheCaretsLineKeepsItsGlyphsWhereverTheCaretGoes)
{
    CreateForm();
    QPlainTextEdit& memo = *Form1->Memo1;
    const auto caretLineKept = [&memo] { return memo.textCursor().block().layout()->cacheEnabled(); };
    const std::pair<const char*, std::function<void()>> moves[] = {
        {"at start", [] {}},
        {"after a logged line", [] { LogEvent(QStringLiteral("Открыть"), 1); }},
        {"moved to the last line", [&memo] { memo.moveCursor(QTextCursor::End); }},
        {"on a line the user began", [&memo] { memo.insertPlainText(QStringLiteral("\nнабрано")); }},
        {"back on the first line", [&memo] { memo.moveCursor(QTextCursor::Start); }},
        {"in a text set anew", [&memo] { memo.setPlainText(QStringLiteral("один\nдва")); }},
    };
    for (const auto& [where, move] : moves) {
        move();
        EXPECT_TRUE(caretLineKept()) << where;
    }
}

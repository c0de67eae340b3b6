// Message boxes and the exception display: what they show, that an exception
// leaving a handler is shown and the program goes on, and the entry point's
// two guarded blocks.
#include "application.h"
#include "entry.h"
#include "exception.h"
#include "form_fixture.h"

#include <QMessageBox>
#include <QScreen>
#include <QTest>

class ExceptionTest : public FormTest {};

TEST_F(ExceptionTest, ExceptionLeavingAHandlerIsShownAndTheWindowGoesOn)
{
    CreateForm();
    ShowForm();
    // This throws from inside Qt's event delivery, which does not support exceptions passing
    // through it, so it has to be caught before it gets back to Qt.
    Form1->i3->OnClick = [](QObject*) { throw Exception(QStringLiteral("Сбой в обработчике")); };
    // The mouse events go to the window, not to the control, so the point is given in the parent's
    // coordinates and Qt finds the control under it.
    const QPoint pause = Form1->i3->geometry().center();
    QTest::mouseClick(Form1->windowHandle(), Qt::LeftButton, {}, pause);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MessageBoxRequest::Error);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("DravnikAI"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Сбой в обработчике"));

    // The message loop still delivers: the next press and release swap faces.
    Form1->i3->OnClick = nullptr;
    // With no handler set the click has nothing to run, but the faces must still change: PA3 on
    // the press, PA1 on the release.
    QTest::mousePress(Form1->windowHandle(), Qt::LeftButton, {}, pause);
    EXPECT_EQ(Form1->i3->Picture(), Face("PA3"));
    QTest::mouseRelease(Form1->windowHandle(), Qt::LeftButton, {}, pause);
    EXPECT_EQ(Form1->i3->Picture(), Face("PA1"));
    // Still the one box from the first click: an unset OnClick is passed over without raising
    // anything.
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ExceptionTest, OtherThrowsFromHandlersAreShownToo)
{
    CreateForm();
    ShowForm();
    const QPoint stop = Form1->i4->geometry().center();
    Form1->i4->OnClick = [](QObject*) { throw std::runtime_error("runtime failure"); };
    QTest::mouseClick(Form1->windowHandle(), Qt::LeftButton, {}, stop);
    Form1->i4->OnClick = [](QObject*) { throw 42; };
    QTest::mouseClick(Form1->windowHandle(), Qt::LeftButton, {}, stop);
    // Both clicks add to the same list, so their order tells the boxes apart: the std::exception
    // comes first, the int second.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("runtime failure"));
    EXPECT_EQ(boxes[1].kind, MessageBoxRequest::Error);
    EXPECT_TRUE(boxes[1].text.isEmpty());
}

TEST_F(ExceptionTest, PositionBarRefusesARangeBelowItsMinimum)
{
    CreateForm();
    TScrollBar* bar = Form1->ScrollBar1;
    // A position inside the range and away from its ends, so that a refused change which moved it
    // would be noticed.
    bar->SetPosition(40);
    try {
        bar->SetMax(-1);
        // Reached only if SetMax returns. An exception of another type is not caught below and
        // fails the test by itself.
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message, QStringLiteral("Scrollbar property out of range"));
    }
    // The refusal leaves the bar untouched: the old maximum and the old position both survive the
    // failed call.
    EXPECT_EQ(bar->Max(), 100);
    EXPECT_EQ(bar->Position(), 40);
    bar->SetMax(0);  // equal ends are a range
    EXPECT_EQ(bar->Max(), 0);
    // The position is pulled along when the range shrinks: 40 no longer fits a maximum of 0, so it
    // becomes 0.
    EXPECT_EQ(bar->Position(), 0);
}

TEST_F(ExceptionTest, ExceptionFromTheCreateHandlerIsShownAndStartUpGoesOn)
{
    // A library whose version query fails the way a broken resource would.
    bassCalls.GetVersion = [] () -> DWORD { throw Exception(QStringLiteral("Resource PLAY1 not found")); };
    // The failing query has to be in place before this call, because the create handler asks for
    // the version while the form is being made.
    CreateForm();
    // The form must exist even though its handler threw: the exception is caught within the
    // creation and does not undo it.
    ASSERT_NE(Form1, nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Resource PLAY1 not found"));
    // The rest of the create handler was skipped: the labels keep their captions.
    EXPECT_EQ(Form1->Label2->text(), QStringLiteral("Label2"));
}

class EntryTest : public FormTest {};

TEST_F(EntryTest, GuardedBlocksShowWhatLeavesStartUpAndReturnZero)
{
    struct Case {
        const char* name;
        std::function<void()> body;
        bool shown;
        QString text;
    };
    // The last row differs from what a click handler gets: there a std::exception is shown with
    // its what() text, here the box comes up with an empty one, just as for an int.
    const Case cases[] = {
        {"runs through", [] {}, false, {}},
        {"Exception", [] { throw Exception(QStringLiteral("Ошибка запуска")); }, true, QStringLiteral("Ошибка запуска")},
        {"derived Exception", [] { throw EInvalidOperation(QStringLiteral("Scrollbar property out of range")); }, true,
         QStringLiteral("Scrollbar property out of range")},
        {"an int", [] { throw 7; }, true, QString()},
        {"a std::exception is no Exception", [] { throw std::runtime_error("not shown"); }, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is shared by all rows, so each one starts from an empty list to make the count
        // below its own.
        boxes.clear();
        // The result is 0 whether the body ran through or threw, so the exit code does not tell a
        // failed start from a good one.
        EXPECT_EQ(RunGuarded(c.body), 0);
        // The row that runs through must show nothing at all; for the others this guards the reads
        // of boxes[0].
        ASSERT_EQ(boxes.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_EQ(boxes[0].kind, MessageBoxRequest::Error);
            EXPECT_EQ(boxes[0].caption, QStringLiteral("DravnikAI"));
            EXPECT_EQ(boxes[0].text, c.text);
        }
    }
}

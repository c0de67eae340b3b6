// The message boxes and the one place that shows a raised exception, without
// the main window.
#include "deliver.h"
#include "exception.h"
#include "message_box.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

TEST(MessageBoxLook, PlainHasNoIconOneOkAndSitsMidScreenErrorHasTheErrorIcon)
{
    struct Case {
        MessageBoxRequest::Kind kind;
        QMessageBox::Icon icon;
    };
    // Only the icon differs between the two kinds; the rest is checked alike for both.
    for (const Case& c : {Case{MessageBoxRequest::Plain, QMessageBox::NoIcon},
                          Case{MessageBoxRequest::Error, QMessageBox::Critical}}) {
        const auto box = MakeMessageBox({c.kind, QStringLiteral("DravnikAI"), QStringLiteral("строка 1\n строка 2")});
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(box->windowTitle(), QStringLiteral("DravnikAI"));
        EXPECT_EQ(box->text(), QStringLiteral("строка 1\n строка 2"));
        // Plain text keeps the line break and the leading space of the second line, and shows any
        // markup in a message as it is written.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->parentWidget(), nullptr);
        const QPoint screenMiddle = QGuiApplication::primaryScreen()->availableGeometry().center();
        // Halving odd sizes can put the centre one pixel off on each axis, and 1 + 1 gives the
        // allowed distance of 2.
        EXPECT_LE((box->frameGeometry().center() - screenMiddle).manhattanLength(), 2);
    }
}

TEST(ExceptionDisplay, WhatLeavesAHandlerIsShownOnceUnderTheApplicationsName)
{
    struct Case {
        const char* name;
        std::function<void()> handler;
        QString text;
    };
    // A thrown int carries no message, so its box is expected with an empty text, but it is still
    // expected.
    const Case cases[] = {
        {"Exception", [] { throw Exception(QStringLiteral("Сбой в обработчике")); }, QStringLiteral("Сбой в обработчике")},
        {"derived Exception", [] { throw EInvalidOperation(QStringLiteral("Scrollbar property out of range")); },
         QStringLiteral("Scrollbar property out of range")},
        {"std::exception", [] { throw std::runtime_error("runtime failure"); }, QStringLiteral("runtime failure")},
        {"an int", [] { throw 42; }, QString()},
    };
    std::vector<MessageBoxRequest> boxes;
    // The shower keeps a reference to the local list, so the previous one must be back before this
    // test returns. While it is set, requests are collected and no dialog waits for a click.
    const MessageBoxShower before = SetMessageBoxShower([&](const MessageBoxRequest& r) { boxes.push_back(r); });
    // The caption is whatever the application is called at that moment.
    const QString name = QCoreApplication::applicationName();
    // A name unlike the usual one shows that the caption is read at delivery and not fixed in the
    // code.
    QCoreApplication::setApplicationName(QStringLiteral("Другое имя"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        Deliver(c.handler);
        // Fatal, because the lines below read boxes[0], which does not exist if nothing was shown.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, MessageBoxRequest::Error);
        EXPECT_EQ(boxes[0].caption, QStringLiteral("Другое имя"));
        EXPECT_EQ(boxes[0].text, c.text);
    }
    // The name belongs to the whole process, so it is put back for the tests that follow.
    QCoreApplication::setApplicationName(name);
    SetMessageBoxShower(before);
}

/*
 * ShowMessage and ShowException each build a request and pass it to the current shower, a
 * replaceable function held in one static. The default one builds a QMessageBox and runs it until
 * closed.
 */
#include "message_box.h"

#include "exception.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace {

void showModalBox(const MessageBoxRequest& request)
{
    MakeMessageBox(request)->exec();
}

MessageBoxShower& shower()
{
    // Set up on first use, so a shower can be replaced at any time, even before a box was shown.
    static MessageBoxShower current = showModalBox;
    return current;
}

}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(const MessageBoxRequest& request)
{
    auto box = std::make_unique<QMessageBox>(
        request.kind == MessageBoxRequest::Error ? QMessageBox::Critical : QMessageBox::NoIcon, request.caption,
        request.text, QMessageBox::Ok);
    // Keeps Qt from reading a text with tags in it as rich text.
    box->setTextFormat(Qt::PlainText);
    // Parentless, and placed in the middle of the screen, not of the window.
    box->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = box->frameGeometry();
        // The size must be settled by now, since centring moves the rectangle by half of it.
        r.moveCenter(screen->availableGeometry().center());
        box->move(r.topLeft());
    }
    return box;
}

MessageBoxShower SetMessageBoxShower(MessageBoxShower next)
{
    // An empty function restores the default, so shower() is always callable.
    return std::exchange(shower(), next ? std::move(next) : MessageBoxShower(showModalBox));
}

void ShowMessage(const QString& text)
{
    shower()({MessageBoxRequest::Plain, QCoreApplication::applicationName(), text});
}

void ShowException(const Exception& e)
{
    shower()({MessageBoxRequest::Error, QCoreApplication::applicationName(), e.Message});
}

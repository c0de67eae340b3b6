// The message boxes of the window: ShowMessage (no icon, one OK button) and
// the exception display (error icon, the exception's message), both modal,
// centred on the screen and captioned with the application's title (its
// name, QCoreApplication::applicationName()). They return when the user
// closes the box. Interface thread only.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class Exception;
class QMessageBox;

struct MessageBoxRequest {
    enum Kind { Plain, Error };
    Kind kind;
    QString caption;
    QString text;
};

// Shows one box. The default builds a modal QMessageBox; tests put in a
// recorder so that no modal loop runs. Returns the one it replaces.
using MessageBoxShower = std::function<void(const MessageBoxRequest&)>;
MessageBoxShower SetMessageBoxShower(MessageBoxShower shower);

// The box the default shower runs modally.
std::unique_ptr<QMessageBox> MakeMessageBox(const MessageBoxRequest& request);

void ShowMessage(const QString& text);
void ShowException(const Exception& e);

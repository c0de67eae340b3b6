// Exception: the error the window's code raises and the exception display
// shows. Only its message is shown to the user.
#pragma once

#include <QString>

#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(QString message) : Message(std::move(message)), utf8_(Message.toUtf8()) {}
    const char* what() const noexcept override { return utf8_.constData(); }

    QString Message;

private:
    QByteArray utf8_;
};

// Raised by a control asked for an operation its state does not allow.
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

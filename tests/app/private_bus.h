// A session bus of the test's own: dbus-daemon started on a fresh socket,
// stopped when the object goes, and gdbus run against it while the test's
// event loop keeps answering the calls it makes.
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <ostream>

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start.
    QString Address() const { return address_; }
    // A connection of this process to the bus, under its own name.
    QDBusConnection Connect(const QString& name);

    struct Result {
        int exitCode = -1;
        QString out;
        QString err;
    };
    // Runs `gdbus <command> --address <bus> <args>` to the end, serving
    // this process's events meanwhile (the call may be to this process).
    Result Gdbus(const QString& command, const QStringList& args);
    // `gdbus call` of `method` (interface.Method) on dest's object.
    Result Call(const QString& dest, const QString& path, const QString& method, const QStringList& args = {});
    // A property as gdbus prints it, e.g. "(<'Playing'>,)"; empty on failure.
    QString Get(const QString& dest, const QString& path, const QString& interface, const QString& property);

private:
    QProcess daemon_;
    QString address_;
    QStringList connections_;
};

// Collects what the media player's object says has changed in its Player
// interface (the PropertiesChanged signals), as the desktop hears it.
class PropertiesRecorder : public QObject {
    Q_OBJECT

public:
    QList<QVariantMap> changes;

    // Listens on a connection of its own to `bus`.
    bool Listen(PrivateBus& bus);

public slots:
    void onChanged(const QString& interface, const QVariantMap& changed, const QStringList&);
};

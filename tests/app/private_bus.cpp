/*
 * Runs a dbus-daemon for one test and lets the test reach it in two ways: as Qt connections opened
 * in this process, and as gdbus child processes that call like an outside client. The address the
 * daemon prints at start is the key to both, and it stays empty when the start fails. Calls wait
 * with the event loop running, because the service they address usually lives in the calling
 * process. The recorder listens through the same bus and gathers the property changes of the
 * player interface. At the end the connections are closed before the daemon is stopped.
 */
#include "private_bus.h"

#include <QTest>

PrivateBus::PrivateBus()
{
    // --session: the desktop's session configuration, which listens on a
    // socket of its own in a fresh folder, so runs side by side never meet.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                   QStringLiteral("--print-address=1")});
    // Returning early leaves the address empty, which is how the tests learn that there is no bus.
    if (!daemon_.waitForStarted(10000))
        return;
    // Waits for a whole line, since one read may bring only part of the address. The loop also
    // ends when the daemon exits, so a failed start does not hang here.
    while (!daemon_.canReadLine() && daemon_.state() == QProcess::Running)
        daemon_.waitForReadyRead(10000);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    // The clients leave first, while the daemon is still there, so none of them sees its bus
    // vanish.
    for (const QString& name : connections_)
        QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        // A daemon that ignores the polite request for 10 seconds is killed, so that none is left
        // behind after the tests.
        if (!daemon_.waitForFinished(10000)) {
            daemon_.kill();
            daemon_.waitForFinished(10000);
        }
    }
}

QDBusConnection PrivateBus::Connect(const QString& name)
{
    // The name is remembered because Qt keeps a named connection open until it is closed by name;
    // dropping the returned handle does not close it.
    connections_ << name;
    return QDBusConnection::connectToBus(address_, name);
}

PrivateBus::Result PrivateBus::Gdbus(const QString& command, const QStringList& args)
{
    QProcess gdbus;
    // gdbus escapes what the locale cannot show; the output is read as UTF-8.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    gdbus.setProcessEnvironment(env);
    gdbus.start(QStringLiteral("gdbus"), QStringList{command, QStringLiteral("--address"), address_} + args);
    Result r;
    if (!gdbus.waitForStarted(10000))
        return r;
    // waitForFinished would block this thread, and a service living in it could then never answer
    // the call that gdbus is waiting for. qWaitFor keeps serving events meanwhile.
    if (!QTest::qWaitFor([&] { return gdbus.state() == QProcess::NotRunning; }, 30000)) {
        gdbus.kill();
        gdbus.waitForFinished(10000);
        return r;
    }
    // A crashed gdbus has no meaningful exit code, so it is reported as -1 and cannot pass for
    // success.
    r.exitCode = gdbus.exitStatus() == QProcess::NormalExit ? gdbus.exitCode() : -1;
    r.out = QString::fromUtf8(gdbus.readAllStandardOutput()).trimmed();
    r.err = QString::fromUtf8(gdbus.readAllStandardError()).trimmed();
    return r;
}

PrivateBus::Result PrivateBus::Call(const QString& dest, const QString& path, const QString& method,
                                    const QStringList& args)
{
    return Gdbus(QStringLiteral("call"), QStringList{QStringLiteral("--dest"), dest, QStringLiteral("--object-path"), path,
                                                     QStringLiteral("--method"), method} +
                                             args);
}

QString PrivateBus::Get(const QString& dest, const QString& path, const QString& interface, const QString& property)
{
    const Result r = Call(dest, path, QStringLiteral("org.freedesktop.DBus.Properties.Get"), {interface, property});
    // A failed call and an unreadable property look the same to the caller: an empty string. The
    // error text is dropped, so use Call where it matters.
    return r.exitCode == 0 ? r.out : QString();
}

bool PropertiesRecorder::Listen(PrivateBus& bus)
{
    return bus.Connect(QStringLiteral("listener")).connect(
        QString(), QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), this, SLOT(onChanged(QString, QVariantMap, QStringList)));
}

void PropertiesRecorder::onChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    // The signal is common to all interfaces on this path, so changes of the others are left out
    // here.
    if (interface == QStringLiteral("org.mpris.MediaPlayer2.Player"))
        changes << changed;
}

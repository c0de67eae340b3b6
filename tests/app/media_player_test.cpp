// The media-player service on a session bus of the test's own, driven the
// way the desktop drives it: gdbus calls to org.mpris.MediaPlayer2.dravius.
#include "media_player_service.h"
#include "private_bus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Buttons that keep the flags as the player's do: Play starts, Pause
// toggles while started, Stop stops; each press is recorded.
struct FakePlayer {
    unsigned started = 0, paused = 0;
    QString title;
    QStringList pressed;

    // The lambdas capture this, so the player must stay at one address and outlive the service
    // that holds them. In the tests the player is a fixture member and the services are locals of
    // the test body, which go first.
    MediaTransport Transport()
    {
        MediaTransport t;
        t.play = [this] {
            pressed << QStringLiteral("Play");
            started = 1;
        };
        t.pause = [this] {
            pressed << QStringLiteral("Pause");
            // A press while stopped is recorded but changes nothing, so a test can tell a button
            // that was pressed from one that had an effect. Neither Play nor Stop writes paused,
            // so a pause outlives both.
            if (started)
                paused = !paused;
        };
        t.stop = [this] {
            pressed << QStringLiteral("Stop");
            started = 0;
        };
        // Status and title are computed at each call from the fields, so a test that writes the
        // fields directly is seen at the next read.
        t.status = [this] { return StatusOfFlags(started, paused); };
        t.title = [this] { return title; };
        t.raise = [this] { pressed << QStringLiteral("Raise"); };
        t.quit = [this] { pressed << QStringLiteral("Quit"); };
        return t;
    }
};

}  // namespace

class MediaPlayerTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. The address stays empty when the
    // daemon could not be started or ended without printing a line.
    void SetUp() override { ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start"; }

    // The connection name keys Qt's table of connections, so two services in one test need two
    // names to be two separate clients of the bus. A function that returns a value cannot use
    // ASSERT, which is why the callers check the result again before using it.
    std::unique_ptr<MediaPlayerService> Publish(const QString& connection = QStringLiteral("player"))
    {
        auto service = MediaPlayerService::Publish(bus.Connect(connection), player.Transport());
        EXPECT_TRUE(service);
        return service;
    }

    // The request comes from a gdbus child process, while the service answers on this process's
    // event loop, which the bus helper keeps running during the wait.
    PrivateBus::Result Call(const QString& method, const QStringList& args = {},
                            const QString& dest = QString::fromLatin1(MediaPlayerService::kServiceName))
    {
        return bus.Call(dest, QString::fromLatin1(MediaPlayerService::kObjectPath), method, args);
    }

    // Returns the text gdbus prints, a tuple holding a variant, such as (<'Playing'>,), or an
    // empty string when the call failed.
    QString Get(const QString& interface, const QString& property,
                const QString& dest = QString::fromLatin1(MediaPlayerService::kServiceName))
    {
        return bus.Get(dest, QString::fromLatin1(MediaPlayerService::kObjectPath), interface, property);
    }

    PrivateBus bus;
    FakePlayer player;
};

TEST_F(MediaPlayerTest, EachCallPressesTheButtonsAClickWould)
{
    struct Case {
        const char* method;
        unsigned started, paused;
        QStringList pressed;
        const char* status;  // as the bus reads it afterwards
    };
    const QString play = QStringLiteral("Play"), pause = QStringLiteral("Pause"), stop = QStringLiteral("Stop");
    // The status column follows from pressing the listed buttons on FakePlayer. From started=1
    // paused=1, PlayPause presses Pause, paused becomes 0 and the bus reads Playing; Pause from
    // the same state must press nothing, since the same toggle would resume.
    const Case cases[] = {
        {"PlayPause", 0, 0, {play}, "Playing"},
        {"PlayPause", 0, 1, {play}, "Paused"},  // Play leaves `paused` as it was
        {"PlayPause", 1, 0, {pause}, "Paused"},
        {"PlayPause", 1, 1, {pause}, "Playing"},
        {"Play", 0, 0, {play}, "Playing"},
        {"Play", 1, 0, {play}, "Playing"},
        {"Pause", 1, 0, {pause}, "Paused"},
        {"Pause", 1, 1, {}, "Paused"},  // already paused: the key does not resume
        {"Pause", 0, 0, {}, "Stopped"},
        {"Stop", 1, 0, {stop}, "Stopped"},
        {"Stop", 0, 0, {stop}, "Stopped"},  // the button itself ignores it
    };
    auto service = Publish();
    ASSERT_TRUE(service);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " from started=" + std::to_string(c.started) +
                     " paused=" + std::to_string(c.paused));
        player.started = c.started;
        player.paused = c.paused;
        player.pressed.clear();
        // The flags were just written without any button, so the service has to be told to look
        // again before a call arrives that depends on them.
        service->Refresh();
        const auto r = Call(QStringLiteral("org.mpris.MediaPlayer2.Player.") + QString::fromLatin1(c.method));
        // A failed call would make the checks below report on a press that was never asked for, so
        // the test ends here.
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The button is pressed after the answer, before the next call is
        // served.
        EXPECT_EQ(Get(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("PlaybackStatus")),
                  QStringLiteral("(<'%1'>,)").arg(QString::fromLatin1(c.status)));
        EXPECT_EQ(player.pressed, c.pressed);
    }
}

TEST_F(MediaPlayerTest, StatusAndTitleChangesAreSignalled)
{
    auto service = Publish();
    ASSERT_TRUE(service);
    PropertiesRecorder recorder;
    // Listening starts before the first change, on a connection of its own, so the signals really
    // travel through the daemon.
    ASSERT_TRUE(recorder.Listen(bus));
    // With no title set there is still a track id in the metadata, the one that stands for no
    // track.
    const QString metadata = Get(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Metadata"));
    EXPECT_TRUE(metadata.contains(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))) << metadata.toStdString();

    // A click in the window: the next refresh tells the bus.
    player.started = 1;
    // The transport only offers functions for the service to call and has no way to announce a
    // change, so Refresh is what makes the service compare.
    service->Refresh();
    // The signal is delivered by the event loop, which qWaitFor runs; a check made at once would
    // find the list empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.changes.isEmpty(); }, 10000));
    // Comparing the whole map also proves that an unchanged title is not sent along. Taking the
    // entry out leaves the list empty for the next wait.
    EXPECT_EQ(recorder.changes.takeFirst(), (QVariantMap{{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}}));

    // A title arrives (a tag, or a radio's new ICY title).
    player.title = QStringLiteral("Ёлочка «live»");
    service->Refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.changes.isEmpty(); }, 10000));
    const QVariantMap changed = recorder.changes.takeFirst();
    ASSERT_EQ(changed.keys(), QStringList{QStringLiteral("Metadata")});
    // A map nested in a received variant arrives still marshalled as a QDBusArgument, so it needs
    // qdbus_cast before its keys can be read.
    const auto sent = qdbus_cast<QVariantMap>(changed.value(QStringLiteral("Metadata")));
    EXPECT_EQ(sent.value(QStringLiteral("xesam:title")).toString(), player.title);
    EXPECT_TRUE(Get(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Metadata"))
                    .contains(QStringLiteral("'xesam:title': <'Ёлочка «live»'>")));

    // Nothing changed: nothing is sent.
    service->Refresh();
    // The value is not used. A signal sent by the refresh would reach the bus ahead of this reply,
    // and the wait inside Get runs the loop that would record it.
    Get(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity"));  // a round trip through the bus
    EXPECT_TRUE(recorder.changes.isEmpty());
}

TEST_F(MediaPlayerTest, NamesItselfAndASecondPlayerTakesAnInstanceName)
{
    auto first = Publish(QStringLiteral("first"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->ServiceName(), QString::fromLatin1(MediaPlayerService::kServiceName));
    EXPECT_EQ(Get(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity")), QStringLiteral("(<'Dravius'>,)"));
    EXPECT_EQ(Get(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("DesktopEntry")),
              QStringLiteral("(<'dravius'>,)"));
    EXPECT_EQ(Get(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("CanControl")), QStringLiteral("(<true>,)"));

    // The first service is still alive and holds the plain name, so this one has to settle for the
    // name with the suffix.
    auto second = Publish(QStringLiteral("second"));
    ASSERT_TRUE(second);
    // Both services live in this process, so the number is the test's own process id: with id 4242
    // the name ends in .instance4242.
    const QString instance = QString::fromLatin1(MediaPlayerService::kServiceName) + QStringLiteral(".instance") +
                             QString::number(QCoreApplication::applicationPid());
    EXPECT_EQ(second->ServiceName(), instance);
    // Both services drive the same FakePlayer, so it is the destination name that picks the second
    // one here.
    EXPECT_EQ(Call(QStringLiteral("org.mpris.MediaPlayer2.Raise"), {}, instance).exitCode, 0);
    EXPECT_EQ(player.pressed, QStringList{QStringLiteral("Raise")});

    // Gone from the bus with the object.
    first.reset();
    // The second service is still published, but only under its instance name: it does not take
    // over the plain name when the first one goes.
    const auto r = Call(QStringLiteral("org.mpris.MediaPlayer2.Player.Play"));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(player.pressed == QStringList{QStringLiteral("Raise")});
}

TEST(MediaPlayerWithoutBus, NoSessionBusMeansNoServiceAndNoWord)
{
    QTemporaryDir runtime;  // a runtime folder with no bus socket in it
    ASSERT_TRUE(runtime.isValid());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    // Static, because a message handler is a plain function pointer and its lambda can capture
    // nothing.
    static QStringList said;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { said << text; });
    MarkAbsentSessionBus();
    // No one asking for the session bus now may launch one: not this
    // service, nor Qt's own users of the bus.
    EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray("disabled:"));
    const QDBusConnection bus = SessionBusIfRunning();
    FakePlayer player;
    const auto service = MediaPlayerService::Publish(bus, player.Transport());
    // Asked while the handler is still installed, so a warning printed by Qt's own attempt would
    // count as a word said.
    EXPECT_FALSE(QDBusConnection::sessionBus().isConnected());
    // Put back before the remaining checks, so that later messages take their usual way.
    qInstallMessageHandler(previous);
    EXPECT_FALSE(bus.isConnected());
    EXPECT_FALSE(service);
    EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
}

TEST(MediaPlayerWithoutBus, ARunningBusIsLeftAsItIs)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // The order matters: the first pass runs with no bus file in the folder, so the variable alone
    // must be enough; the second has the file and an empty variable.
    for (const char* address : {"unix:path=/run/user/1000/bus", ""}) {
        SCOPED_TRACE(address);
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        if (!*address) {
            // The desktop's socket alone, without the variable.
            QFile socket(runtime.path() + QStringLiteral("/bus"));
            // An ordinary empty file takes the socket's place. It stays in the folder after the
            // QFile closes, until the temporary folder is removed.
            ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
        }
        MarkAbsentSessionBus();
        // In the second pass the variable must stay empty, where the test above, with no file,
        // gets disabled: instead.
        EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray(address));
    }
}

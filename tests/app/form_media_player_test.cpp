// The media-player service bound to the real window: on a private session
// bus, the window's tick carries the player's state to the desktop.
#include "form_fixture.h"
#include "media_player_binding.h"
#include "player/player_state.h"
#include "private_bus.h"

#include <QTest>

namespace {

class FormMediaPlayerTest : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
        CreateForm();
        service = PublishMediaPlayer(*Form1, bus.Connect(QStringLiteral("window")));
        ASSERT_TRUE(service);
        ASSERT_TRUE(recorder.Listen(bus));
    }
    void TearDown() override
    {
        service.reset();
        player.started = player.paused = 0;
        FormTest::TearDown();
    }

    // The next change the desktop hears, within a generous deadline.
    QVariantMap NextChange()
    {
        if (!QTest::qWaitFor([&] { return !recorder.changes.isEmpty(); }, 10000))
            return {};
        return recorder.changes.takeFirst();
    }

    PrivateBus bus;
    PropertiesRecorder recorder;
    std::unique_ptr<MediaPlayerService> service;
};

TEST_F(FormMediaPlayerTest, TheTickCarriesThePlayersFlagsToTheBus)
{
    struct Step {
        unsigned started, paused;
        const char* status;
    };
    // As Play, Pause, Pause, Stop, Pause and Play leave the flags.
    const Step steps[] = {{1, 0, "Playing"}, {1, 1, "Paused"}, {1, 0, "Playing"},
                          {0, 0, "Stopped"}, {0, 1, nullptr},  {1, 1, "Paused"}};
    for (const Step& s : steps) {
        player.started = uint8_t(s.started);
        player.paused = uint8_t(s.paused);
        if (!s.status)
            continue;  // still Stopped: nothing to tell
        SCOPED_TRACE(s.status);
        const QVariantMap change = NextChange();
        EXPECT_EQ(change.value(QStringLiteral("PlaybackStatus")).toString(), QString::fromLatin1(s.status));
    }
    EXPECT_TRUE(recorder.changes.isEmpty());
}

// gdbus calls PlayPause, Pause and Stop on the window's service as the
// desktop's media keys do: each presses the button a click would and logs
// what the click logs; the status follows.
TEST_F(FormMediaPlayerTest, BusCallsActAsTheButtonsAndTheStatusFollows)
{
    struct Step {
        const char* method;
        const char* line;  // the new last line of the log, or none
        const char* status;
    };
    const Step steps[] = {
        {"Pause", nullptr, "Stopped"},  // before any Play: nothing
        {"Stop", nullptr, "Stopped"},
        {"PlayPause", "[3] Плей", "Playing"},
        {"PlayPause", "[4] Пауза", "Paused"},
        {"Pause", nullptr, "Paused"},  // already paused: the key does not resume
        {"PlayPause", "[4] Пауза", "Playing"},
        {"Stop", "[5] Стоп", "Stopped"},
        {"Play", "[3] Плей", "Playing"},
        {"Stop", "[5] Стоп", "Stopped"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.method);
        const QStringList before = MemoLines();
        const QString service = QString::fromLatin1(MediaPlayerService::kServiceName);
        const QString path = QString::fromLatin1(MediaPlayerService::kObjectPath);
        const auto call = bus.Call(service, path, QStringLiteral("org.mpris.MediaPlayer2.Player.") + s.method);
        ASSERT_EQ(call.exitCode, 0) << call.err.toStdString();
        EXPECT_EQ(bus.Get(service, path, QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("PlaybackStatus")),
                  QStringLiteral("(<'%1'>,)").arg(QString::fromLatin1(s.status)));
        QStringList expected = before;
        if (s.line)
            expected << QString::fromUtf8(s.line);
        EXPECT_EQ(MemoLines(), expected);
    }
    // With no source, each Play's position bar refused the stream's length,
    // shown as after a click; nothing else was.
    ASSERT_EQ(boxes.size(), 2u);
    for (const MessageBoxRequest& box : boxes)
        EXPECT_EQ(box.text, QStringLiteral("Scrollbar property out of range"));
}

}  // namespace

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

}  // namespace

// The Radio command on the real window and library, against Debian's
// icecast2 on the loopback interface fed a tone by ffmpeg, heard on the
// sink; and against a port where nothing listens.
#include "player_window.h"

#include "player/player_state.h"
#include "player/radio_url.h"
#include "player/readout_text.h"
#include "tests/net/icecast_server.h"
#include "tests/net/processes.h"

#include <cmath>
#include <string>

namespace player_test {
namespace {

// The level of the last `frames` captured, in dB.
double levelDb(const Capture& c, size_t frames)
{
    const std::vector<float> tail = c.left(c.frames() - frames);
    double energy = 0;
    for (float v : tail)
        energy += double(v) * v;
    return 10 * std::log10(energy / double(tail.size()) + 1e-30);
}

class Radio : public PlayerWindow {
protected:
    void TearDown() override
    {
        PlayerWindow::TearDown();
        radioUrl = saved_;
    }
    // The build's address stands for a station; the tests' stations listen
    // where the tests start them.
    void pointAt(const std::string& url)
    {
        url_ = url;
        radioUrl = url_.c_str();
    }
    std::string url_;

private:
    const char* saved_ = radioUrl;
};

TEST_F(Radio, ConnectsPlaysAndTheEqualizerActsOnIt)
{
    dravius::test::Icecast station;
    ASSERT_TRUE(station.started()) << station.why();
    ASSERT_TRUE(station.feed(dravius::test::Icecast::kMp3Mount, 1000)) << station.why();
    pointAt(station.url());
    // A file opened earlier keeps the time read-outs live in radio mode.
    open(fixture("tone1k.mp3"));
    click(Form1->i5);
    EXPECT_EQ(logSinceStart().mid(2),
              QStringList{QStringLiteral("[201] Коннект ") + QString::fromStdString(url_) + QStringLiteral(" жми на плей")});
    EXPECT_EQ(player.radioMode, 1);
    ASSERT_NE(radioStream, 0u);

    click(Form1->i2);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Form1->Label5->Caption(), QStringLiteral("MPEG layer 3"));
    EXPECT_EQ(Form1->Label6->Caption(), QString());  // the radio has no bitrate read-out
    ASSERT_TRUE(waitSound(22050));
    const double flat = levelDb(*capture, 22050);
    // The position bar rests at 0; the elapsed time counts the radio, whose
    // length is unknown.
    ASSERT_TRUE(waitUntil([] { return Form1->Label3->Caption() != FormatClock(0); }));
    EXPECT_EQ(Form1->ScrollBar1->Position(), 0);
    EXPECT_EQ(Form1->Label4->Caption(), kClockUnknown);

    // The 1 kHz band at its top, +15 dB: the tone rises by about that.
    Form1->TrackBar6->SetPosition(0);
    ASSERT_TRUE(captureMore(44100));
    const double boosted = levelDb(*capture, 22050);
    EXPECT_NEAR(boosted - flat, 15.0, 2.0) << flat << " dB, then " << boosted << " dB";

    click(Form1->i3);
    EXPECT_TRUE(waitSilent());
}

TEST_F(Radio, FailsAgainstAClosedPortWithinTheConnectTimeout)
{
    pointAt("http://127.0.0.1:" + std::to_string(dravius::test::freePort()));
    const auto started = std::chrono::steady_clock::now();
    click(Form1->i5);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, BASS_GetConfig(BASS_CONFIG_NET_TIMEOUT) / 1000.0);
    EXPECT_EQ(logSinceStart(), QStringList{QStringLiteral("[-201] Ошибка нетрадива")});
    EXPECT_EQ(player.radioMode, 1);
    EXPECT_EQ(radioStream, 0u);
    // The transport then acts on no stream, harmlessly.
    click(Form1->i2);
    click(Form1->i3);
    click(Form1->i4);
    EXPECT_EQ(logSinceStart().mid(1),
              (QStringList{QStringLiteral("[3] Плей"), QStringLiteral("[4] Пауза"), QStringLiteral("[5] Стоп")}));
    EXPECT_EQ(Form1->Label5->Caption(), QStringLiteral("?"));
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace player_test

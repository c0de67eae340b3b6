// Open, Radio's absence, Play, Pause and Stop on the real window and
// library, heard on the sink: the log lines, the state, the read-outs and
// the sound itself.
#include "player_window.h"

#include "player/effect_chain.h"
#include "player/loop_points.h"
#include "player/player_state.h"
#include "player/readout_text.h"
#include "tests/decoders/module_fixtures.h"

#include <QFile>

#include <cmath>

namespace player_test {
namespace {

// The pitch of `samples` (44.1 kHz) from its rising zero crossings.
double pitchOf(const std::vector<float>& samples)
{
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    return crossings < 2 ? 0 : (crossings - 1) * 44100.0 / double(last - first);
}

float peakOf(const std::vector<float>& samples)
{
    float peak = 0;
    for (float v : samples)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

// A PCM WAVE of unsigned 8-bit mono samples: `bytes` long in all, at `rate`.
QString writeWave(const QString& path, uint32_t bytes, uint32_t rate)
{
    const uint32_t data = bytes - 44;
    QByteArray f;
    auto put32 = [&f](uint32_t v) { for (int i = 0; i < 4; ++i) f.append(char(v >> (8 * i))); };
    auto put16 = [&f](uint16_t v) { f.append(char(v)); f.append(char(v >> 8)); };
    f.append("RIFF");
    put32(36 + data);
    f.append("WAVEfmt ");
    put32(16); put16(1); put16(1); put32(rate); put32(rate); put16(1); put16(8);
    f.append("data");
    put32(data);
    f.append(QByteArray(int(data), char(0x80)));
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(f);
    return path;
}

TEST_F(PlayerWindow, OpenThenCancelLeavesNoSource)
{
    openCancelled();
    EXPECT_EQ(logSinceStart(), QStringList{QStringLiteral("[1] Открыть")});
    EXPECT_EQ(player.fileOpened, 0);
    EXPECT_EQ(player.radioMode, 0);
    // The tick runs on: the CPU read-out is written, the times stay blank
    // and the bar rests at 0.
    ASSERT_TRUE(waitUntil([] { return Form1->Label2->Caption().startsWith(QStringLiteral("Проц ")); }));
    runFor(0.2);
    EXPECT_EQ(Form1->Label3->Caption(), QString());
    EXPECT_EQ(Form1->Label4->Caption(), QString());
    EXPECT_EQ(Form1->ScrollBar1->Position(), 0);
}

TEST_F(PlayerWindow, PauseAndStopBeforePlayDoNothing)
{
    const QString tone = fixture("tone1k.mp3");
    open(tone);
    const QStringList before = memoLines();
    for (QWidget* command : {static_cast<QWidget*>(Form1->i3), static_cast<QWidget*>(Form1->i4)}) {
        click(command);
        EXPECT_EQ(memoLines(), before);
        EXPECT_EQ(player.started, 0);
        EXPECT_EQ(player.paused, 0);
    }
    EXPECT_EQ(BASS_ChannelIsActive(fileStream), DWORD(BASS_ACTIVE_STOPPED));
}

TEST_F(PlayerWindow, PlayWithNoSourceShowsTheBarsErrorAndAttachesNothing)
{
    click(Form1->i2);
    EXPECT_EQ(logSinceStart(), QStringList{QStringLiteral("[3] Плей")});
    EXPECT_EQ(player.started, 1);
    EXPECT_EQ(Form1->Label5->Caption(), QStringLiteral("?"));
    EXPECT_EQ(Form1->Label6->Caption(), QString());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MessageBoxRequest::Error);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Scrollbar property out of range"));
    for (HFX fx : eqFx)
        EXPECT_EQ(fx, 0u);
    EXPECT_EQ(reverbFx, 0u);
    EXPECT_EQ(Form1->ScrollBar1->Max(), 100);  // the layout's range stays
}

TEST_F(PlayerWindow, TransportPlaysPausesResumesStopsAndPlaysAgain)
{
    const QString tone = fixture("tone1k.mp3");
    open(tone);
    EXPECT_EQ(logSinceStart(), (QStringList{QStringLiteral("[1] Открыть"), QStringLiteral("[2] ") + tone + QStringLiteral(" жми на плей")}));
    EXPECT_EQ(player.fileOpened, 1);
    ASSERT_NE(fileStream, 0u);
    // Before Play: the time read-outs show the start and the length.
    ASSERT_TRUE(waitUntil([] { return !Form1->Label4->Caption().isEmpty(); }));
    EXPECT_EQ(Form1->Label3->Caption(), FormatClock(0));
    EXPECT_EQ(Form1->Label4->Caption(), FormatClock(3));

    struct Step {
        const char* name;
        TImage* TForm1::*button;
        const char* line;
        uint8_t started, paused;
        bool sounds;
    };
    const Step steps[] = {
        {"play", &TForm1::i2, "[3] Плей", 1, 0, true},
        {"pause", &TForm1::i3, "[4] Пауза", 1, 1, false},
        {"resume", &TForm1::i3, "[4] Пауза", 1, 0, true},
        {"stop", &TForm1::i4, "[5] Стоп", 0, 0, false},
        {"play again", &TForm1::i2, "[3] Плей", 1, 0, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const int lines = memoLines().size();
        click(Form1->*s.button);
        EXPECT_EQ(memoLines().mid(lines), QStringList{QString::fromUtf8(s.line)});
        EXPECT_EQ(player.started, s.started);
        EXPECT_EQ(player.paused, s.paused);
        if (!s.sounds) {
            EXPECT_TRUE(waitSilent());
            continue;
        }
        ASSERT_TRUE(waitSound(22050));
        // The tone at its pitch and level: the stream really plays, at its rate.
        const std::vector<float> heard = capture->left(capture->frames() - 22050);
        EXPECT_NEAR(pitchOf(heard), 1000.0, 5.0);
        EXPECT_NEAR(peakOf(heard), 0.5f, 0.05f);
        EXPECT_EQ(Form1->Label5->Caption(), QStringLiteral("MPEG layer 3"));
        EXPECT_EQ(Form1->Label6->Caption(), QStringLiteral("130b"));  // 48,900 bytes over 3 s
    }
}

TEST_F(PlayerWindow, PauseSilencesWithinATenthOfASecond)
{
    // The ramp names every frame it plays, so the last one heard after the
    // click tells how much still played: measured on the audio's own clock.
    const QString file = rampFile(6);
    open(file);
    click(Form1->i2);
    ASSERT_TRUE(waitSound(22050));
    const QWORD heardAtPause = BASS_ChannelGetPosition(fileStream, BASS_POS_BYTE);
    click(Form1->i3);
    ASSERT_TRUE(waitSilent(4410));
    int64_t last = -1;
    for (float v : capture->left())
        if (int64_t f = frameOf(ramp(file), v); f >= 0)
            last = f;
    ASSERT_GE(last, 0);
    const int64_t after = last - int64_t(heardAtPause / 8);
    EXPECT_LE(after, 4410) << after << " frames played after Pause";
}

TEST_F(PlayerWindow, ReadOutsNameEachFormat)
{
    const struct {
        const char* file;
        const char* type;
    } cases[] = {
        {"tagged.mp3", "MPEG layer 3"},  {"tone.mp2", "MPEG layer 2"},
        {"tone.mp1", "MPEG layer 1"},    {"stereo.ogg", "Ogg Vorbis"},
        {"tone.aiff", "Audio IFF"},      {"pcm16.wav", "PCM WAVE"},
        {"float32.wav", "Floating-point WAVE"}, {"alaw.wav", "WAVE"},
        {"ima.wav", "WAVE"},
        // The codec plug-in's own names, and the media streams' by their
        // wave format tag.
        {"tone.flac", "FLAC"},           {"tone.oga", "Ogg FLAC"},
        {"tone.opus", "Opus"},           {"tone.m4a", "Advanced Audio Coding"},
        {"tone.aac", "Advanced Audio Coding"}, {"tone.wma", "Windows Media Audio"},
    };
    const auto check = [this](const char* file, const char* type) {
        SCOPED_TRACE(file);
        open(fixture(file));
        click(Form1->i2);
        EXPECT_EQ(Form1->Label5->Caption(), QString::fromUtf8(type));
        EXPECT_TRUE(boxes.empty());
    };
    for (const auto& c : cases)
        check(c.file, c.type);
    // Each module format by the module plug-in's name for it.
    for (const auto& m : dravius::audio::test::kModuleFixtures)
        check(m.file, m.name);
}

TEST_F(PlayerWindow, BitrateIsTheAverageRate)
{
    const struct {
        uint32_t bytes, rate;
        const char* text;
    } cases[] = {
        {5000000, 15995, "128b"},  // 312.6 s
        {10000, 11062, "20000b"},  // 0.9 s: under a second, twice the size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        open(writeWave(dir.filePath(QStringLiteral("%1.wav").arg(c.bytes)), c.bytes, c.rate));
        click(Form1->i2);
        EXPECT_EQ(Form1->Label6->Caption(), QString::fromLatin1(c.text));
    }
}

TEST_F(PlayerWindow, EveryPlayAddsAChainAndALoopSync)
{
    open(fixture("tone1k.mp3"));
    click(Form1->i2);
    const std::vector<HFX> first(std::begin(eqFx), std::end(eqFx));
    const HFX firstReverb = reverbFx;
    const HSYNC firstSync = loopSync;
    for (HFX fx : first)
        ASSERT_NE(fx, 0u);
    ASSERT_NE(firstReverb, 0u);
    // Band gains and the reverb's mix come from the sliders.
    BASS_DX8_PARAMEQ band{};
    ASSERT_TRUE(BASS_FXGetParameters(eqFx[9], &band));
    EXPECT_EQ(band.fCenter, 14000.0f);
    EXPECT_EQ(band.fGain, 0.0f);
    EXPECT_EQ(eqParams.fCenter, 14000.0f);
    BASS_DX8_REVERB reverb{};
    ASSERT_TRUE(BASS_FXGetParameters(reverbFx, &reverb));
    EXPECT_EQ(reverb.fReverbMix, -96.0f);

    click(Form1->i4);
    Form1->TrackBar3->SetPosition(30);  // reaches the first chain, the newest now
    click(Form1->i2);
    EXPECT_TRUE(boxes.empty());
    for (int i = 0; i < kEqBandCount; ++i)
        EXPECT_NE(eqFx[i], first[i]);
    EXPECT_NE(loopSync, firstSync);
    // The new chain takes the sliders' positions.
    ASSERT_TRUE(BASS_FXGetParameters(eqFx[1], &band));
    EXPECT_EQ(band.fGain, -15.0f);
    // From now on the sliders reach only the new chain; the first stays on
    // the stream with the settings it had.
    Form1->TrackBar2->SetPosition(0);
    ASSERT_TRUE(BASS_FXGetParameters(eqFx[0], &band));
    EXPECT_EQ(band.fGain, 15.0f);
    ASSERT_TRUE(BASS_FXGetParameters(first[0], &band));
    EXPECT_EQ(band.fGain, 0.0f);
    EXPECT_TRUE(BASS_FXGetParameters(firstReverb, &reverb));
    EXPECT_TRUE(BASS_ChannelRemoveSync(fileStream, firstSync));  // still armed
}

}  // namespace
}  // namespace player_test

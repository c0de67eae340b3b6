// The volume, balance, band and reverb sliders of the window acting on the
// real library: the global volume, a decoding channel's pan, and a chain of
// ten bands and a reverb attached as Play attaches it.
#include "effects_window.h"

#include "event_log.h"
#include "player/effect_chain.h"
#include "player/player_state.h"

#include <cmath>
#include <utility>

namespace effects_test {
namespace {

class Sliders : public EffectsWindow {
protected:
    // The ten bands and the reverb on the file stream, as Play leaves them
    // with every slider at its start.
    void attachChain()
    {
        fileStream = constantStream();
        for (int band = 0; band < kEqBandCount; ++band) {
            eqFx[band] = BASS_ChannelSetFX(fileStream, BASS_FX_DX8_PARAMEQ, 1);
            const BASS_DX8_PARAMEQ p{kEqBands[band].center, kEqBandwidth, 0.0f};
            ASSERT_TRUE(BASS_FXSetParameters(eqFx[band], &p)) << band;
        }
        reverbFx = BASS_ChannelSetFX(fileStream, BASS_FX_DX8_REVERB, 1);
        ASSERT_NE(reverbFx, 0u);
    }
    static BASS_DX8_PARAMEQ band(int k)
    {
        BASS_DX8_PARAMEQ p{};
        EXPECT_TRUE(BASS_FXGetParameters(eqFx[k], &p));
        return p;
    }
};

// The volume is set before its line is written, and the line's code is the
// slider's position.
TEST_F(Sliders, VolumeSetsTheGlobalVolumeThenLogs)
{
    std::vector<std::pair<QString, DWORD>> lines;  // each line with the volume when it came
    EventLogSink memo = SetEventLogSink(nullptr);
    SetEventLogSink([&](const QString& line) {
        lines.emplace_back(line, BASS_GetConfig(BASS_CONFIG_GVOL_STREAM));
        memo(line);
    });
    for (int position : {70, 0, 100})
        Form1->TrackBar1->SetPosition(position);
    SetEventLogSink(memo);

    const std::vector<std::pair<QString, DWORD>> want{
        {QStringLiteral("[70] громкость"), 7000}, {QStringLiteral("[0] громкость"), 0},
        {QStringLiteral("[100] громкость"), 10000}};
    EXPECT_EQ(lines, want);
    EXPECT_EQ(MemoLines().mid(1), (QStringList{"[70] громкость", "[0] громкость", "[100] громкость"}));
}

// The balance has no handler: the next tick pans the current channel, and
// a new current channel, by position / 5.
TEST_F(Sliders, BalancePansTheCurrentChannelOnTheNextTick)
{
    fileStream = constantStream();
    radioStream = constantStream();
    const std::pair<int, float> cases[] = {{-3, -0.6f}, {-5, -1.0f}, {0, 0.0f}, {2, 0.4f}, {5, 1.0f}};
    for (auto [position, pan] : cases) {
        SCOPED_TRACE(position);
        player.radioMode = 0;
        Form1->TrackBar12->SetPosition(position);
        float before = 99, after = 99, radio = 99;
        BASS_ChannelGetAttribute(fileStream, BASS_ATTRIB_PAN, &before);
        Form1->Timer1Timer(Form1->Timer1);
        BASS_ChannelGetAttribute(fileStream, BASS_ATTRIB_PAN, &after);
        EXPECT_EQ(after, pan);
        EXPECT_NE(before, pan);  // the slider alone changes nothing

        player.radioMode = 1;
        Form1->Timer1Timer(Form1->Timer1);
        BASS_ChannelGetAttribute(radioStream, BASS_ATTRIB_PAN, &radio);
        EXPECT_EQ(radio, pan);
        // Off the far end for the next case, so its tick has something to change.
        BASS_ChannelSetAttribute(fileStream, BASS_ATTRIB_PAN, 0.9f);
    }
}

// Each band slider sets 15 - position dB on its own band and on no other;
// centres and bandwidths stay as the effects had them.
TEST_F(Sliders, EachBandSliderReachesOnlyItsOwnBand)
{
    attachChain();
    for (int k = 0; k < kEqBandCount; ++k) {
        TTrackBar* slider = Form1->*kEqBands[k].slider;
        SCOPED_TRACE(slider->objectName().toStdString());
        for (auto [position, gain] : {std::pair{0, 15.0f}, {30, -15.0f}, {22, -7.0f}, {15, 0.0f}}) {
            slider->SetPosition(position);
            for (int other = 0; other < kEqBandCount; ++other) {
                const BASS_DX8_PARAMEQ p = band(other);
                EXPECT_EQ(p.fGain, other == k ? gain : 0.0f) << "band " << other << " at " << position;
                EXPECT_EQ(p.fCenter, kEqBands[other].center);
                EXPECT_EQ(p.fBandwidth, kEqBandwidth);
            }
        }
    }
}

// fReverbMix in dB for every position, 20 ln(1 - 0.05 p) below 20 and -96
// at 20; the other three fields go back as the reverb reported them.
TEST_F(Sliders, ReverbMixForEveryPosition)
{
    attachChain();
    const BASS_DX8_REVERB start{-3.0f, -96.0f, 500.0f, 0.25f};
    ASSERT_TRUE(BASS_FXSetParameters(reverbFx, &start));
    const double mix[21] = {0.0000,   -1.0259,  -2.1072,  -3.2504,  -4.4629,  -5.7536,  -7.1335,
                            -8.6157,  -10.2165, -11.9567, -13.8629, -15.9702, -18.3258, -20.9964,
                            -24.0795, -27.7259, -32.1888, -37.9424, -46.0517, -59.9146, -96.0000};
    for (int position = 0; position <= 20; ++position) {
        Form1->TrackBar13->SetPosition(position);
        BASS_DX8_REVERB r{};
        ASSERT_TRUE(BASS_FXGetParameters(reverbFx, &r));
        EXPECT_NEAR(r.fReverbMix, mix[position], 5e-5) << position;
        EXPECT_EQ(r.fInGain, start.fInGain);
        EXPECT_EQ(r.fReverbTime, start.fReverbTime);
        EXPECT_EQ(r.fHighFreqRTRatio, start.fHighFreqRTRatio);
    }
}

}  // namespace
}  // namespace effects_test

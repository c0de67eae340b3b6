// The analyser drawn on a real 169 x 97 bitmap, from a scripted channel.
#include "alloc_count.h"
#include "vis/analyser.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

namespace {

constexpr int kW = 169, kH = 97;
constexpr QRgb kGrey = 0xff4b4b4b, kGreen = 0xff00ff00, kDarkGreen = 0xff008000;
constexpr DWORD kChannel = 0x1234;

// One library call the analyser made.
struct Call {
    const char* name;
    DWORD channel;
    DWORD length;  // ChannelGetData's request
    bool operator==(const Call& o) const
    {
        return std::strcmp(name, o.name) == 0 && channel == o.channel && length == o.length;
    }
    friend std::ostream& operator<<(std::ostream& os, const Call& c)
    {
        return os << c.name << "(" << c.channel << ", " << c.length << ")";
    }
};

// What the scripted channel answers, and what it was asked.
struct Script {
    DWORD state = BASS_ACTIVE_PLAYING;
    bool readFails = false;
    float fft[512] = {};
    std::vector<Call> calls;
} script;

DWORD scriptIsActive(DWORD channel)
{
    script.calls.push_back({"IsActive", channel, 0});
    return script.state;
}

DWORD scriptGetData(DWORD channel, void* buffer, DWORD length)
{
    script.calls.push_back({"GetData", channel, length});
    if (script.readFails)
        return DWORD(-1);
    std::memcpy(buffer, script.fft, sizeof script.fft);
    return sizeof script.fft;
}

// A magnitude that gives `level` pixels.
float magnitudeFor(int level)
{
    return (level + 0.5f) / 500.0f;
}

class Spectrum : public testing::Test {
protected:
    void SetUp() override
    {
        script = Script{};
        spectrumCalls = {scriptIsActive, scriptGetData};
        std::fill(std::begin(peakLevels), std::end(peakLevels), 0);
        std::fill(std::begin(barLevels), std::end(barLevels), 0);
        image.fill(0xffff0000);  // red: whatever a call does not paint
    }
    void TearDown() override { spectrumCalls = RealSpectrumCalls(); }

    void draw()
    {
        TCanvas canvas(image);
        DrawSpectrumOn(canvas, float(kW), float(kH), kChannel);
    }
    void setAll(float magnitude) { std::fill(std::begin(script.fft), std::end(script.fft), magnitude); }
    QRgb at(int x, int y) const { return image.pixel(x, y); }

    // Column x from top to bottom must show a peak line on row `peakRow`
    // (none when off the canvas) above a bar of `bar` pixels on the bottom.
    void expectColumn(int x, int peakRow, int bar) const
    {
        for (int y = 0; y < kH; ++y) {
            QRgb want = kGrey;
            if (y == peakRow)
                want = kDarkGreen;
            if (y >= kH - bar)
                want = kGreen;
            ASSERT_EQ(at(x, y), want) << "column " << x << ", row " << y;
        }
    }
    void expectPlainGrey() const
    {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(at(x, y), kGrey) << "at " << x << ", " << y;
    }

    QImage image{kW, kH, QImage::Format_RGB32};
};

TEST_F(Spectrum, OnlyTheBackgroundWhileTheChannelIsNotPlaying)
{
    for (DWORD state : {BASS_ACTIVE_STOPPED, BASS_ACTIVE_PAUSED, BASS_ACTIVE_STALLED}) {
        SCOPED_TRACE(state);
        peakLevels[3] = 40;
        barLevels[3] = 30;
        script.state = state;
        script.calls.clear();
        setAll(1.0f);
        image.fill(0xffff0000);
        draw();
        expectPlainGrey();
        EXPECT_EQ(peakLevels[3], 40);
        EXPECT_EQ(barLevels[3], 30);
        EXPECT_EQ(script.calls, (std::vector<Call>{{"IsActive", kChannel, 0}}));
    }
}

TEST_F(Spectrum, AFailedReadDrawsOnlyTheBackgroundAndKeepsTheLevels)
{
    peakLevels[0] = 20;
    barLevels[0] = 10;
    script.readFails = true;
    setAll(1.0f);
    draw();
    expectPlainGrey();
    EXPECT_EQ(peakLevels[0], 20);
    EXPECT_EQ(barLevels[0], 10);
    EXPECT_EQ(script.calls, (std::vector<Call>{{"IsActive", kChannel, 0}, {"GetData", kChannel, BASS_DATA_FFT1024}}));
}

// Every visible bar at one level: bars 0 .. 41 whole, bar 42 in column 168
// only, the gap columns grey.
TEST_F(Spectrum, BarsAndPeakLinesForALevel)
{
    struct Case {
        float magnitude;
        int level;
    };
    const Case cases[] = {{0.0f, 0},
                          {magnitudeFor(50), 50},
                          {0.192f, 96},
                          {5.0f, 96},
                          {-0.1003f, 50},  // magnitudes count by their size
                          {std::numeric_limits<float>::infinity(), 96},
                          {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magnitude);
        SetUp();
        setAll(c.magnitude);
        draw();
        for (int x = 0; x < kW; ++x) {
            if (x % 4 == 3)
                expectColumn(x, -1, 0);
            else
                expectColumn(x, kH - 1 - c.level, c.level);
        }
        EXPECT_EQ(peakLevels[0], c.level);
        EXPECT_EQ(barLevels[128], c.level);
    }
}

// Bar i shows bin 5 + i.
TEST_F(Spectrum, EachBarShowsItsOwnBin)
{
    script.fft[5] = magnitudeFor(10);
    script.fft[5 + 17] = magnitudeFor(60);
    script.fft[5 + 42] = magnitudeFor(80);
    draw();
    expectColumn(0, 86, 10);
    expectColumn(4 * 17 + 2, 36, 60);
    expectColumn(168, 16, 80);
    expectColumn(4, 96, 0);
    expectColumn(4 * 16, 96, 0);
}

// A level of 50 and then silence: the bar falls 5 a tick, the peak 2, each
// until it meets the level, which then holds it.
TEST_F(Spectrum, FallSequences)
{
    setAll(magnitudeFor(50));
    draw();
    setAll(0.0f);
    std::vector<int> bars{barLevels[7]}, peaks{peakLevels[7]};
    for (int tick = 0; tick < 27; ++tick) {
        draw();
        bars.push_back(barLevels[7]);
        peaks.push_back(peakLevels[7]);
        ASSERT_NO_FATAL_FAILURE(expectColumn(4 * 7 + 1, kH - 1 - peaks.back(), bars.back()));
    }
    const std::vector<int> wantBars{50, 45, 40, 35, 30, 25, 20, 15, 10, 5, 0, 0, 0, 0, 0,
                                    0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0};
    std::vector<int> wantPeaks;
    for (int p = 50; p >= 0; p -= 2)
        wantPeaks.push_back(p);
    wantPeaks.push_back(0);
    wantPeaks.push_back(0);
    EXPECT_EQ(bars, wantBars);
    EXPECT_EQ(peaks, wantPeaks);
}

// Odd levels fall below zero for one tick: a peak of 1 to -1 (off the
// canvas), a bar of 3 to -2 (nothing painted); the next silent tick brings
// both back to 0, the peak on the bottom row.
TEST_F(Spectrum, OddLevelsPassBelowZeroOnTheWayDown)
{
    peakLevels[2] = 1;
    barLevels[2] = 3;
    draw();
    EXPECT_EQ(peakLevels[2], -1);
    EXPECT_EQ(barLevels[2], -2);
    expectColumn(8, -1, 0);
    draw();
    EXPECT_EQ(peakLevels[2], 0);
    EXPECT_EQ(barLevels[2], 0);
    expectColumn(8, 96, 0);
}

// A peak of 10, a bar of 5 and a new level of 9: the peak falls to 8, the
// bar jumps to 9 and covers the peak line on row 88.
TEST_F(Spectrum, ABarAboveItsPeakCoversTheLine)
{
    peakLevels[1] = 10;
    barLevels[1] = 5;
    script.fft[6] = magnitudeFor(9);
    draw();
    EXPECT_EQ(peakLevels[1], 8);
    EXPECT_EQ(barLevels[1], 9);
    expectColumn(4, -1, 9);
    expectColumn(6, -1, 9);
}

// The bars past the right edge still follow their bins but paint nothing:
// with only bins 48 and on loud, the canvas shows no green at all.
TEST_F(Spectrum, BarsPastTheRightEdgePaintNothing)
{
    for (int bin = 5 + 43; bin < 5 + 129; ++bin)
        script.fft[bin] = 1.0f;
    draw();
    for (int x = 0; x < kW; ++x)
        expectColumn(x, x % 4 == 3 ? -1 : 96, 0);
    EXPECT_EQ(barLevels[43], 96);
    EXPECT_EQ(barLevels[128], 96);
}

TEST_F(Spectrum, ACallAllocatesNothing)
{
    setAll(magnitudeFor(70));
    script.calls.reserve(8);  // the script's own log must not allocate below
    for (DWORD state : {BASS_ACTIVE_PLAYING, BASS_ACTIVE_STOPPED}) {
        script.state = state;
        const size_t before = dravius::test::AllocationsOnThisThread();
        draw();
        EXPECT_EQ(dravius::test::AllocationsOnThisThread() - before, 0u) << "state " << state;
    }
}

}  // namespace

// The sliders and the effect boxes heard: the real window offscreen over the
// real library, playing generated files into a private PulseAudio server's
// float null sink, whose monitor the test records.
#include "player_window.h"

#include "float_wave.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace effects_test {
namespace {

constexpr double kRate = 44100;
constexpr size_t kWindow = 441;  // 10 ms
// A run of silence at least this long in a steady sound is a gap the sink
// was left with, not the sound's.
constexpr size_t kGap = 16;

// Interleaved stereo: the same sum of sines on both sides.
std::vector<float> tones(std::initializer_list<double> hz, double amplitude, double seconds)
{
    std::vector<float> s(2 * size_t(seconds * kRate));
    for (size_t n = 0; n < s.size() / 2; ++n) {
        double v = 0;
        for (double f : hz)
            v += amplitude * std::sin(2 * std::numbers::pi * f * double(n) / kRate);
        s[2 * n] = s[2 * n + 1] = float(v);
    }
    return s;
}

// A 1 kHz burst of `burstSeconds` at the start (on the left only, or on
// both sides), silence for the rest of `seconds`.
std::vector<float> burst(double seconds, double burstSeconds, bool bothSides)
{
    std::vector<float> s(2 * size_t(seconds * kRate), 0.0f);
    for (size_t n = 0; n < size_t(burstSeconds * kRate); ++n) {
        s[2 * n] = float(0.5 * std::sin(2 * std::numbers::pi * 1000 * double(n) / kRate));
        if (bothSides)
            s[2 * n + 1] = s[2 * n];
    }
    return s;
}

// One channel of interleaved stereo.
std::vector<float> side(const std::vector<float>& stereo, int channel)
{
    std::vector<float> out(stereo.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = stereo[2 * i + channel];
    return out;
}

// The amplitude of the `hz` component of x (Goertzel over all of x).
double amplitude(const std::vector<float>& x, double hz)
{
    const double w = 2 * std::numbers::pi * hz / kRate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(x.size());
}

double rms(const std::vector<float>& x, size_t from, size_t n)
{
    double e = 0;
    for (size_t i = from; i < from + n && i < x.size(); ++i)
        e += double(x[i]) * x[i];
    return std::sqrt(e / double(n));
}

// The 10 ms levels of x.
std::vector<double> envelope(const std::vector<float>& x)
{
    std::vector<double> env;
    for (size_t at = 0; at + kWindow <= x.size(); at += kWindow)
        env.push_back(rms(x, at, kWindow));
    return env;
}

double decibels(double ratio)
{
    return 20 * std::log10(ratio);
}

// The largest step from one sample to the next, leaving out the edges of
// runs of silence: a loaded machine may leave gaps in what the sink plays,
// which are no fault of the sound's, and a drag's own silences ramp down to
// steps far smaller than any click.
double largestStep(const std::vector<float>& x)
{
    std::vector<bool> edge(x.size(), false);
    for (size_t i = 0; i < x.size();) {
        size_t j = i;
        while (j < x.size() && x[j] == 0.0f)
            ++j;
        if (j - i >= kGap) {
            if (i > 0)
                edge[i] = true;
            if (j < x.size())
                edge[j] = true;
        }
        i = j == i ? i + 1 : j;
    }
    double step = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (!edge[i])
            step = std::max(step, double(std::fabs(x[i] - x[i - 1])));
    return step;
}

bool hasGap(const std::vector<float>& x)
{
    size_t run = 0;
    for (float v : x)
        if ((run = v == 0.0f ? run + 1 : 0) >= kGap)
            return true;
    return false;
}

// Where the first whole burst of x begins: its first sample past the
// quiet before it. Echoes, at a quarter of its level or less, are not
// taken for it, nor is a burst the capture began in the middle of.
size_t burstStart(const std::vector<float>& x)
{
    for (size_t p = kWindow; p < x.size(); ++p) {
        if (std::fabs(x[p]) < 0.3)
            continue;
        if (std::any_of(x.begin() + (p - kWindow), x.begin() + (p - 10), [](float v) { return std::fabs(v) > 0.2f; }))
            continue;
        while (p > 0 && std::fabs(x[p - 1]) > 0.01f)  // the sine's first samples rise from 0
            --p;
        return p;
    }
    return x.size();
}

class Heard : public player_test::PlayerWindow {
protected:
    // Opens and plays `samples` as a looping file, until the sink sounds:
    // steadily for a tone, at all for a burst.
    void play(const std::vector<float>& samples)
    {
        const bool steady = samples.size() > 2 * kWindow && samples[2 * (samples.size() / 2 - kWindow)] != 0.0f;
        const QString path = dir.filePath(QStringLiteral("heard-%1.wav").arg(files_++));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const std::vector<uint8_t> wave = dravius::audio::test::floatWave(samples);
        f.write(reinterpret_cast<const char*>(wave.data()), qint64(wave.size()));
        f.close();
        open(path);
        click(Form1->i2);
        if (steady) {
            ASSERT_TRUE(waitSound());
            return;
        }
        const size_t from = capture->frames();
        ASSERT_TRUE(waitUntil([&] {
            const std::vector<float> heard = capture->left(from);
            return std::any_of(heard.begin(), heard.end(), [](float v) { return std::fabs(v) > 0.1f; });
        }));
    }
    // The last `seconds` the sink played, once that much more than now has
    // been captured (what was changed before is heard by then).
    std::vector<float> next(double seconds)
    {
        const size_t frames = size_t(seconds * kRate);
        EXPECT_TRUE(captureMore(frames + size_t(0.3 * kRate)));
        const size_t have = capture->frames();
        return capture->stereo(have - frames);
    }
    // The last `seconds` of a steady sound, once it is heard steadily: a
    // piece of it with no gap (a loaded machine may leave some, which are
    // no fault of the sound's) whose level the piece just before it had
    // too, within 0.1 dB. What was changed before has then been heard in
    // full.
    std::vector<float> steady(double seconds)
    {
        const size_t frames = size_t(seconds * kRate);
        const auto level = [](const std::vector<float>& x) { return hasGap(x) ? 0 : rms(x, 0, x.size()); };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<float> piece = next(seconds);
        while (std::chrono::steady_clock::now() < deadline && captureMore(frames)) {
            std::vector<float> later = capture->stereo(capture->frames() - frames);
            const double was = level(piece), is = level(later);
            if (was > 0 && is > 0 && std::fabs(decibels(is / was)) < 0.1)
                return later;
            piece = std::move(later);
        }
        ADD_FAILURE() << "the sound did not settle";
        return piece;
    }

private:
    int files_ = 0;
};

// Tones at three band centres: moving one band's slider changes its own
// tone by that band's gain, within 1 dB, and leaves the others alone.
TEST_F(Heard, ABandSliderChangesItsBandByItsGain)
{
    struct Case {
        TTrackBar* Ui_TForm1::*slider;
        int position;
        double hz;
    };
    const Case cases[] = {{&Ui_TForm1::TrackBar3, 3, 170}, {&Ui_TForm1::TrackBar6, 27, 1000},
                          {&Ui_TForm1::TrackBar9, 5, 10000}};
    play(tones({170, 1000, 10000}, 0.1, 4));
    for (const Case& c : cases) {
        TTrackBar* slider = Form1->*c.slider;
        SCOPED_TRACE(slider->objectName().toStdString());
        // Half a second holds a whole number of cycles of every tone.
        const std::vector<float> before = side(steady(0.5), 0);
        slider->SetPosition(c.position);
        const std::vector<float> after = side(steady(0.5), 0);
        for (double hz : {170.0, 1000.0, 10000.0}) {
            const double change = decibels(amplitude(after, hz) / amplitude(before, hz));
            EXPECT_NEAR(change, hz == c.hz ? 15 - c.position : 0, 1.0) << hz << " Hz";
        }
        slider->SetPosition(15);
    }
}

// With the reverb slider at its start (-96 dB) a 50 ms burst stops dead;
// at 0 dB it leaves a tail that sounds through much of the second after it.
TEST_F(Heard, TheReverbSliderAtZeroAddsATail)
{
    play(burst(1.0, 0.05, true));
    // How many 10 ms pieces of one loop of the file sound at all (-60 dB).
    auto sounding = [this] {
        const std::vector<double> env = envelope(side(next(1.0), 0));
        return std::count_if(env.begin(), env.end(), [](double level) { return level > 1e-3; });
    };
    EXPECT_LE(sounding(), 7);
    Form1->TrackBar13->SetPosition(0);
    EXPECT_GE(sounding(), 25);
    Form1->TrackBar13->SetPosition(20);
    next(0.5);  // what rang on from before
    EXPECT_LE(sounding(), 7);
}

// Rotate: the two sides swing against each other, |sin| and |cos| of one
// phase, so their powers still add up to the tone's; unchecked, both sides
// are the tone again.
TEST_F(Heard, RotateSwingsTheSoundBetweenTheSides)
{
    play(tones({200}, 0.5, 2));
    const double level = rms(side(next(0.2), 0), 0, size_t(0.2 * kRate));
    Form1->CheckBox1->setChecked(true);
    const std::vector<float> swung = next(1.5);
    const std::vector<double> left = envelope(side(swung, 0)), right = envelope(side(swung, 1));
    double quietest = 1;
    for (size_t i = 0; i < left.size(); ++i) {
        EXPECT_NEAR(std::hypot(left[i], right[i]), level, 0.05 * level) << "10 ms piece " << i;
        quietest = std::min(quietest, right[i] / level);
    }
    EXPECT_LT(quietest, 0.1);  // the right side passes through silence once a half turn
    Form1->CheckBox1->setChecked(false);
    const std::vector<float> plain = next(0.3);
    EXPECT_NEAR(rms(side(plain, 0), 0, plain.size() / 2), level, 0.02 * level);
    EXPECT_NEAR(rms(side(plain, 1), 0, plain.size() / 2), level, 0.02 * level);
}

// Echo: a burst on the left comes back on the right 1200 frames later at
// half its level, then on the left at a quarter; unchecked, the right stays
// silent.
TEST_F(Heard, EchoRepeatsOnTheOtherSideAtHalfLevel)
{
    play(burst(0.5, 0.02, false));
    auto echoes = [this] {
        const std::vector<float> heard = next(0.6);
        const std::vector<float> left = side(heard, 0), right = side(heard, 1);
        const size_t start = burstStart(left);
        EXPECT_LT(start + 3600, left.size()) << "no burst heard";
        const double dry = rms(left, start, 882);
        return std::vector<double>{rms(right, start + 1200, 882) / dry, rms(left, start + 2400, 882) / dry};
    };
    const std::vector<double> off = echoes();
    EXPECT_LT(off[0], 1e-3);
    Form1->CheckBox2->setChecked(true);
    next(0.5);  // the first burst after the switch-on, and its echoes, pass
    const std::vector<double> on = echoes();
    EXPECT_NEAR(on[0], 0.5, 0.02);
    EXPECT_NEAR(on[1], 0.25, 0.02);
    Form1->CheckBox2->setChecked(false);
    next(0.2);
    EXPECT_LT(echoes()[0], 1e-3);
}

// Flanger: the tone mixed with a copy whose delay sweeps, scaled by 0.7:
// its level swings between near silence and 1.4 times its own; unchecked,
// the tone is steady again.
TEST_F(Heard, FlangerCombsTheToneAsTheDelaySweeps)
{
    play(tones({1000}, 0.5, 2));
    const double level = rms(side(next(0.2), 0), 0, size_t(0.2 * kRate));
    Form1->CheckBox3->setChecked(true);
    const std::vector<double> env = envelope(side(next(1.5), 0));
    EXPECT_GT(*std::max_element(env.begin(), env.end()), 1.3 * level);
    EXPECT_LT(*std::min_element(env.begin(), env.end()), 0.2 * level);
    Form1->CheckBox3->setChecked(false);
    const std::vector<double> plain = envelope(side(next(0.3), 0));
    EXPECT_NEAR(*std::min_element(plain.begin(), plain.end()), level, 0.02 * level);
    EXPECT_NEAR(*std::max_element(plain.begin(), plain.end()), level, 0.02 * level);
}

// The shared slot heard: echo on, then rotate on, then echo off removes the
// rotate (the slot's handle), and the echo, its box unchecked, plays on.
TEST_F(Heard, UncheckingRemovesTheEffectSwitchedOnLast)
{
    play(burst(0.5, 0.02, false));
    Form1->CheckBox2->setChecked(true);
    Form1->CheckBox1->setChecked(true);
    Form1->CheckBox2->setChecked(false);
    next(0.6);
    const std::vector<float> heard = next(0.6);
    const std::vector<float> left = side(heard, 0), right = side(heard, 1);
    const size_t start = burstStart(left);
    ASSERT_LT(start + 2400, left.size());
    // Unrotated: the burst at its own level; echoed: half of it on the right.
    EXPECT_NEAR(rms(left, start, 882), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(rms(right, start + 1200, 882) / rms(left, start, 882), 0.5, 0.02);
}

// Dragging the volume down and up again, and the balance across, makes no
// click: no step from one sample to the next is larger than the tone's own.
TEST_F(Heard, VolumeAndBalanceDragsMakeNoClick)
{
    play(tones({200}, 0.5, 2));
    const double own = largestStep(side(next(0.2), 0));
    const size_t from = capture->frames();
    // A moment at each end, to be heard; the ticks apply the balance.
    for (int position : {90, 70, 40, 10, 0, 20, 60, 100}) {
        Form1->TrackBar1->SetPosition(position);
        runFor(position == 0 ? 0.1 : 0.02);
    }
    for (int position : {-1, -3, -5, -2, 0, 3, 5, 1, 0}) {
        Form1->TrackBar12->SetPosition(position);
        runFor(std::abs(position) == 5 ? 0.15 : 0.05);
    }
    ASSERT_TRUE(captureMore(size_t(0.5 * kRate)));
    const std::vector<float> heard = capture->stereo(from);
    EXPECT_LT(largestStep(side(heard, 0)), 1.25 * own);
    EXPECT_LT(largestStep(side(heard, 1)), 1.25 * own);
    // The drags were heard: the volume reached silence, the balance a side.
    const std::vector<double> left = envelope(side(heard, 0)), right = envelope(side(heard, 1));
    EXPECT_LT(*std::min_element(left.begin(), left.end()), 0.01);
    EXPECT_LT(*std::min_element(right.begin(), right.end()), 0.01);
}

}  // namespace
}  // namespace effects_test

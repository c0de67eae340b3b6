/*
 * Checks the reverb from outside by feeding impulses, noise and tones through Reverb and measuring
 * decay time, level, clicks and silence, then from inside by comparing it with a slow
 * double-precision network. Each test builds its own Reverb, sets parameters before the first
 * block and then processes an interleaved stereo buffer in place. Where a setting changes midway,
 * runSplit makes the change at a fixed frame, so runs with different block sizes stay comparable.
 * ReferenceReverb is fed the same settings and the same split as the effect it is compared with.
 */
#include "audio/fx/reverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "audio/fx/linear_ramp.h"

#include "signal_tools.h"

namespace dravius::audio {
namespace {

using namespace test;

constexpr double kRate = 44100;

// The reverb's (all wet) impulse response, left channel.
std::vector<double> impulseResponse(const BASS_DX8_REVERB& p, double seconds) {
    Reverb fx(static_cast<uint32_t>(kRate));
    EXPECT_TRUE(fx.setParameters(&p));
    Stereo s = impulse(static_cast<size_t>(seconds * kRate));
    run(fx, s, 1024);
    return channel(s, 0);
}

// The response is taken by value and each Biquad is copied by the loop, so every stage starts with
// zero state and the caller's response stays intact for another band.
std::vector<double> filtered(std::vector<double> h, std::initializer_list<Biquad> stages) {
    for (Biquad f : stages)
        for (double& v : h) v = f(v);
    return h;
}

// Below the crossover: two low-pass sections at 1 kHz.
std::vector<double> lowBand(const std::vector<double>& h) {
    return filtered(h, {cookbookLowPass(1000, kRate), cookbookLowPass(1000, kRate)});
}
// Well above it: 10..16 kHz.
std::vector<double> highBand(const std::vector<double>& h) {
    return filtered(h, {cookbookHighPass(10000, kRate), cookbookHighPass(10000, kRate),
                        cookbookLowPass(16000, kRate), cookbookLowPass(16000, kRate)});
}

// The tail falls 60 dB in fReverbTime: over the whole band when high
// frequencies decay nearly as slowly, and below the crossover with the
// default strong damping.
TEST(Reverb, TailFallsSixtyDecibelsInTheReverbTime) {
    struct Case {
        float ms, ratio;
        bool lowBandOnly;
    } cases[] = {{300, 0.999f, false}, {1000, 0.999f, false}, {300, 0.001f, true}, {1000, 0.001f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ms << " ms, ratio " << c.ratio);
        // decayTime needs the curve down to -35 dB, and a cut-off response bends that curve early.
        // At 300 ms this records 1.05 s, in which the tail should fall far beyond that point.
        const auto h = impulseResponse({0, 0, c.ms, c.ratio}, 2.5 * c.ms / 1000 + 0.3);
        const double t = decayTime(c.lowBandOnly ? lowBand(h) : h, kRate);
        EXPECT_NEAR(t, c.ms / 1000, 0.2 * c.ms / 1000);
    }
}

// At ratio 0.1 the band above the crossover dies about ten times as fast as
// the band below it; at 0.999 about as slowly.
TEST(Reverb, HighFrequenciesDecayFasterByTheRatio) {
    struct Case {
        float ratio;
        double low, high;  // accepted range of T(high band) / T(low band)
    } cases[] = {{0.1f, 0.05, 0.2}, {0.999f, 0.8, 1.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        const auto h = impulseResponse({0, 0, 1000, c.ratio}, 2.5);
        const double lf = decayTime(lowBand(h), kRate), hf = decayTime(highBand(h), kRate);
        EXPECT_GT(hf / lf, c.low) << lf << " " << hf;
        EXPECT_LT(hf / lf, c.high) << lf << " " << hf;
    }
}

// The mix is equal-power: the level of steady noise stays about the input's
// from all wet to all dry, and at -96 dB the input passes unchanged.
TEST(Reverb, MixKeepsTheLevelAndTheBottomIsDry) {
    const Stereo in = noise(static_cast<size_t>(kRate * 2), 5);
    const auto rms = [](const Stereo& s, size_t from) {
        double e = 0;
        for (size_t n = from; n < s.size(); ++n) e += double(s[n]) * s[n];
        return std::sqrt(e / double(s.size() - from));
    };
    for (float mix : {0.0f, -1.0259f, -6.0f, -13.8629f, -59.9146f}) {
        Reverb fx(static_cast<uint32_t>(kRate));
        const BASS_DX8_REVERB p{0, mix, 1000, 0.999f};
        ASSERT_TRUE(fx.setParameters(&p));
        Stereo s = in;
        run(fx, s, 441);
        // The buffer size counts samples of both channels, so half of it is 88200 samples, or
        // 44100 frames: one second, which is one whole reverb time at the 1000 ms set above.
        const size_t settled = s.size() / 2;  // after the tail has built up
        EXPECT_NEAR(dB(rms(s, settled) / rms(in, settled)), 0.0, 3.0) << mix;
    }
    Reverb fx(static_cast<uint32_t>(kRate));
    const BASS_DX8_REVERB dry{0, -96, 3000, 0.5f};
    ASSERT_TRUE(fx.setParameters(&dry));
    Stereo s = in;
    run(fx, s, 441);
    double worst = 0;
    for (size_t n = 0; n < s.size(); ++n) worst = std::max<double>(worst, std::fabs(s[n] - in[n]));
    // The noise peaks at 0.5, so the limit is 90 dB below that peak, about 1.6e-5. It leaves room
    // for rounding but not for an audible wet part.
    EXPECT_LE(worst, std::pow(10.0, -90.0 / 20) * 0.5);
}

TEST(Reverb, DefaultsAndRanges) {
    Reverb fx(48000);
    BASS_DX8_REVERB p{};
    fx.getParameters(&p);
    EXPECT_EQ(p.fInGain, 0.0f);
    EXPECT_EQ(p.fReverbMix, 0.0f);
    EXPECT_EQ(p.fReverbTime, 1000.0f);
    EXPECT_EQ(p.fHighFreqRTRatio, 0.001f);

    // Both ends of each range are themselves accepted. The memcmp asks for the very bits that were
    // set, so getParameters may not return values recomputed from internal gains.
    const BASS_DX8_REVERB edges[] = {{-96, -96, 0.001f, 0.001f}, {0, 0, 3000, 0.999f}};
    for (const auto& e : edges) {
        EXPECT_TRUE(fx.setParameters(&e));
        fx.getParameters(&p);
        EXPECT_EQ(std::memcmp(&p, &e, sizeof p), 0);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row has exactly one bad field, so a wrong acceptance points at that field's check. The
    // NaN rows matter because NaN compares false with both limits, and a test for "too low or too
    // high" would let it through.
    const BASS_DX8_REVERB bad[] = {
        {-96.1f, 0, 1000, 0.5f}, {0.1f, 0, 1000, 0.5f},  {0, -96.1f, 1000, 0.5f}, {0, 0.1f, 1000, 0.5f},
        {0, 0, 0.0009f, 0.5f},   {0, 0, 3000.5f, 0.5f}, {0, 0, 1000, 0.0009f},   {0, 0, 1000, 0.9991f},
        {nan, 0, 1000, 0.5f},    {0, nan, 1000, 0.5f},  {0, 0, nan, 0.5f},       {0, 0, 1000, nan},
    };
    // A refused call must leave the earlier settings whole; edges[1] was the last set accepted, so
    // it has to come back after every bad row.
    for (const auto& b : bad) {
        EXPECT_FALSE(fx.setParameters(&b));
        fx.getParameters(&p);
        EXPECT_EQ(std::memcmp(&p, &edges[1], sizeof p), 0);
    }
    EXPECT_FALSE(fx.setParameters(nullptr));
}

// Moving the mix, the decay or the input gain while music plays ramps.
TEST(Reverb, ParameterJumpsDoNotClick) {
    struct Case {
        BASS_DX8_REVERB from, to;
    } cases[] = {
        {{0, -96, 1000, 0.001f}, {0, 0, 1000, 0.001f}},  {{0, 0, 1000, 0.001f}, {0, -96, 1000, 0.001f}},
        {{0, -6, 3000, 0.999f}, {0, -6, 10, 0.999f}},   {{0, -3, 1000, 0.999f}, {0, -3, 1000, 0.001f}},
        {{-40, -3, 1000, 0.5f}, {0, -3, 1000, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from.fReverbMix << "/" << c.from.fReverbTime << " -> "
                                          << c.to.fReverbMix << "/" << c.to.fReverbTime);
        Reverb fx(44100);
        ASSERT_TRUE(fx.setParameters(&c.from));
        // A low tone, so that the steady step size stays small against a click.
        Stereo s = sine(200, kRate, 88200, 0.5);
        // The change comes after one second, exactly 100 blocks of 441 frames, and leaves another
        // second for the new setting to settle before stepsAround measures the final 8820 frames.
        const size_t change = 44100;
        runSplit(fx, s, 441, change, [&] { ASSERT_TRUE(fx.setParameters(&c.to)); });
        const StepsAround steps = stepsAround(s, change, 8820);
        // The larger steady step is the yardstick because a change may make the tone louder or
        // softer; a transition may exceed it by half before it counts as a click.
        EXPECT_LE(steps.transition, 1.5 * std::max(steps.before, steps.after)) << steps.before << " " << steps.after;
    }
}

TEST(Reverb, BlockSizeDoesNotChangeTheOutput) {
    const Stereo in = noise(12000, 9);
    const BASS_DX8_REVERB first{0, -3, 800, 0.2f}, second{-6, -10, 200, 0.7f};
    const auto render = [&](size_t block) {
        Reverb fx(48000);
        fx.setParameters(&first);
        Stereo s = in;
        runSplit(fx, s, block, 4800, [&] { fx.setParameters(&second); });
        return s;
    };
    const Stereo whole = render(12000);
    // The outputs must be equal bit for bit. The sizes do not divide the 4800 frames before the
    // change evenly: with 450 the last block there has 300 frames, while the whole render uses
    // blocks of 4800 and 7200.
    for (size_t block : {1, 450, 511, 513}) EXPECT_EQ(render(block), whole) << "block " << block;
}

// Without flush-to-zero a dying tail produces no subnormal numbers, and once
// it is gone the output is exact silence (and the reverb idle).
TEST(Reverb, SilentTailHasNoSubnormals) {
    for (float ms : {10.0f, 300.0f, 3000.0f}) {
        for (float ratio : {0.001f, 0.1f, 0.999f}) {
            SCOPED_TRACE(::testing::Message() << ms << " ms " << ratio);
            Reverb fx(44100);
            const BASS_DX8_REVERB p{0, -1, ms, ratio};
            fx.setParameters(&p);
            Stereo s = noise(4410, 2);
            // The padding gives six reverb times and half a second. At 3000 ms the tail falls only
            // some 370 dB in that time, while the smallest normal float lies near -758 dB, so
            // decay alone would not reach the exact zeros demanded below.
            s.resize(2 * static_cast<size_t>(44100 * (ms / 1000 * 6 + 0.5)), 0.0f);
            run(fx, s, 441);
            for (float v : s) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL);
            EXPECT_TRUE(std::all_of(s.end() - 882, s.end(), [](float v) { return v == 0.0f; }));
        }
    }
}

// A plain reverb to hold the fast one against: the same network frame by
// frame in double precision, with the same ramps.
class ReferenceReverb {
public:
    explicit ReferenceReverb(double rate) : rate_(rate), rampFrames_(std::lround(0.02 * rate)) {
        // Lengths are rounded to whole samples and kept at one or more, because they are divisors
        // in the modulo indexing of process(). At 44100 Hz the 29.7 ms line has 1310 samples.
        const double lineMs[8] = {29.7, 33.1, 37.9, 41.3, 45.7, 50.9, 55.3, 61.7}, diffMs[4] = {1.3, 2.1, 3.4, 4.9};
        for (int i = 0; i < 8; ++i) lines_[i].assign(std::max(1L, std::lround(lineMs[i] * rate / 1000)), 0.0);
        for (int i = 0; i < 4; ++i) diff_[i].assign(std::max(1L, std::lround(diffMs[i] * rate / 1000)), 0.0);
        // The crossover is a second-order Butterworth low-pass at 4 kHz. The cap keeps the tangent
        // away from its pole at half the rate: at 4000 Hz the crossover moves to 1600 Hz, while at
        // 11025 Hz it stays at 4 kHz.
        const double k = std::tan(std::numbers::pi * std::min(4000.0, 0.4 * rate) / rate);
        const double n = 1 / (1 + std::numbers::sqrt2 * k + k * k);
        // The coefficients are rounded to float although they are stored as doubles; only the
        // signal and filter state run in full double precision.
        b0_ = float(k * k * n), a1_ = float(2 * (k * k - 1) * n), a2_ = float((1 - std::numbers::sqrt2 * k + k * k) * n);
    }

    void set(const BASS_DX8_REVERB& p, bool ramp) {
        const size_t frames = ramp ? rampFrames_ : 0;
        const double seconds = p.fReverbTime / 1000;
        const auto pass = [&](double d, double t) {
            // A signal passes a line of d samples t * rate_ / d times in t seconds, and the gains
            // must multiply to 10^-3, or -60 dB. For 1310 samples, 1 s and 44100 Hz, one pass
            // gives about 0.815.
            const double g = std::pow(10.0, -3 * d / (t * rate_));
            // Gains this small become exactly zero, as happens to the 37.9 ms line at a 10 ms
            // reverb time, where the exponent is about -11.4.
            return g < 1e-10 ? 0.0 : g;
        };
        double mean = 0;
        for (int i = 0; i < 8; ++i) {
            const double d = double(lines_[i].size());
            lf_[i].moveTo(pass(d, seconds), frames);
            hf_[i].moveTo(pass(d, seconds * p.fHighFreqRTRatio), frames);
            mean += d / 8;
        }
        // Long tails pile up more energy, so the input is turned down as the mean loop gain g
        // nears one. With a mean line of 44.45 ms the square root is about 0.96 at 1 s and 0.61 at
        // 3 s.
        const double g = std::pow(10.0, -3 * mean / (seconds * rate_));
        // The bottom of the range means a wet gain of exactly zero, not 10^-4.8, which also makes
        // the dry gain exactly one.
        const double wet = p.fReverbMix <= -96 ? 0 : std::pow(10.0, p.fReverbMix / 20);
        inGain_.moveTo(std::pow(10.0, p.fInGain / 20) * std::sqrt(2 * (1 - g * g)), frames);
        wet_.moveTo(wet, frames);
        dry_.moveTo(std::sqrt(1 - wet * wet), frames);
    }

    void process(float* s, size_t frames) {
        // One counter serves all the buffers and carries on between calls. A slot is read and then
        // overwritten at now_ modulo the buffer's length, which delays by exactly that many
        // frames.
        for (size_t f = 0; f < frames; ++f, ++now_) {
            const double gain = inGain_.next(), wet = wet_.next(), dry = dry_.next();
            // The loop gains advance here once per frame; below they are read with value(), since
            // hf_ is used twice in one expression and must not step twice.
            for (auto& r : lf_) r.next();
            for (auto& r : hf_) r.next();
            double x = (s[2 * f] + s[2 * f + 1]) * gain * 0.5 / std::sqrt(8.0);
            for (auto& d : diff_) {
                // Each stage is an all-pass, which smears the input in time without colouring it.
                // An impulse of 1 comes out as -0.6 at once, leaves 0.64 in the slot and returns
                // that after the stage's delay.
                double& slot = d[now_ % d.size()];
                const double y = slot - 0.6 * x;
                slot = x + 0.6 * y;
                x = y;
            }
            double out[8], fb[8], sum = 0, wetL = 0, wetR = 0;
            for (int i = 0; i < 8; ++i) {
                const double v = out[i] = lines_[i][now_ % lines_[i].size()];
                const double lp = b0_ * v + z1_[i];
                // The numerator is b0, 2 * b0, b0, so b0_ alone suffices. z1_ must be updated
                // first, since it needs z2_ from the previous frame.
                z1_[i] = 2 * b0_ * v - a1_ * lp + z2_[i];
                z2_[i] = b0_ * v - a2_ * lp;
                // At low frequencies lp equals v and the gain becomes lf_; well above the
                // crossover lp vanishes and hf_ remains. This split gives the two bands their
                // separate decay times.
                fb[i] = hf_[i].value() * v + (lf_[i].value() - hf_[i].value()) * lp;
                sum += fb[i];
                // The sign patterns of left and right are orthogonal over the eight lines, which
                // keeps the two channels' tails from being alike.
                wetL += (i % 2 ? -v : v);
                wetR += (i / 2 % 2 ? -v : v);
            }
            // This needs the finished sum, hence a second loop. Subtracting a quarter of the sum
            // is a reflection that keeps the total energy: a lone 1 becomes 0.75 and seven times
            // -0.25, whose squares add to 1. Loss comes only from the loop gains.
            for (int i = 0; i < 8; ++i) lines_[i][now_ % lines_[i].size()] = fb[i] - sum / 4 + (i < 4 ? x : -x);
            s[2 * f] = float(dry * s[2 * f] + wet * wetL);
            s[2 * f + 1] = float(dry * s[2 * f + 1] + wet * wetR);
        }
    }

private:
    double rate_;
    size_t rampFrames_, now_ = 0;
    std::array<std::vector<double>, 8> lines_;
    std::array<std::vector<double>, 4> diff_;
    double b0_, a1_, a2_, z1_[8] = {}, z2_[8] = {};
    LinearRamp inGain_, wet_, dry_;
    std::array<LinearRamp, 8> lf_, hf_;
};

// Random settings changed halfway, at common and very low rates: the output
// matches the plain network within float rounding, and is the same whatever
// the block size.
TEST(Reverb, MatchesThePlainNetwork) {
    std::mt19937 gen(5);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
    const auto randomSetting = [&] {
        // The exponential spreads the times evenly on a logarithmic scale from about 20 to 2981
        // ms, inside the 3000 ms limit. Braces evaluate left to right, so the draws keep a fixed
        // order.
        return BASS_DX8_REVERB{float(uniform(-12, 0)), float(uniform(-20, 0)), float(std::exp(uniform(3, 8))),
                               float(uniform(0.01, 0.99))};
    };
    for (double rate : {48000.0, 44100.0, 11025.0, 4000.0}) {
        SCOPED_TRACE(rate);
        const BASS_DX8_REVERB first = randomSetting(), second = randomSetting();
        const size_t frames = static_cast<size_t>(rate / 4), change = frames / 3;
        const Stereo in = noise(frames, 3, 0.3f);
        Stereo expected = in;
        ReferenceReverb ref(rate);
        ref.set(first, false);
        ref.process(expected.data(), change);
        // The second setting ramps over 20 ms but the first does not, so Reverb must likewise
        // apply at once what is set before any audio, and ramp what is set later.
        ref.set(second, true);
        ref.process(expected.data() + 2 * change, frames - change);

        const auto render = [&](size_t block) {
            Reverb fx(static_cast<uint32_t>(rate));
            fx.setParameters(&first);
            Stereo s = in;
            runSplit(fx, s, block, change, [&] { fx.setParameters(&second); });
            return s;
        };
        const Stereo whole = render(frames);
        double worst = 0, peak = 0;
        for (size_t i = 0; i < whole.size(); ++i) {
            worst = std::max(worst, std::fabs(double(whole[i]) - expected[i]));
            peak = std::max(peak, std::fabs(double(expected[i])));
        }
        // The tolerance is relative to the reference's peak, 120 dB below it, so loud and quiet
        // random settings are judged alike.
        EXPECT_LT(worst, 1e-6 * peak);
        for (size_t block : {1, 450, 511, 513}) EXPECT_EQ(render(block), whole) << "block " << block;
    }
}

}  // namespace
}  // namespace dravius::audio

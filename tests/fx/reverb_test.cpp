#include "audio/fx/reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

    const BASS_DX8_REVERB edges[] = {{-96, -96, 0.001f, 0.001f}, {0, 0, 3000, 0.999f}};
    for (const auto& e : edges) {
        EXPECT_TRUE(fx.setParameters(&e));
        fx.getParameters(&p);
        EXPECT_EQ(std::memcmp(&p, &e, sizeof p), 0);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const BASS_DX8_REVERB bad[] = {
        {-96.1f, 0, 1000, 0.5f}, {0.1f, 0, 1000, 0.5f},  {0, -96.1f, 1000, 0.5f}, {0, 0.1f, 1000, 0.5f},
        {0, 0, 0.0009f, 0.5f},   {0, 0, 3000.5f, 0.5f}, {0, 0, 1000, 0.0009f},   {0, 0, 1000, 0.9991f},
        {nan, 0, 1000, 0.5f},    {0, nan, 1000, 0.5f},  {0, 0, nan, 0.5f},       {0, 0, 1000, nan},
    };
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
        const size_t change = 44100;
        runSplit(fx, s, 441, change, [&] { ASSERT_TRUE(fx.setParameters(&c.to)); });
        const StepsAround steps = stepsAround(s, change, 8820);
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
            s.resize(2 * static_cast<size_t>(44100 * (ms / 1000 * 6 + 0.5)), 0.0f);
            run(fx, s, 441);
            for (float v : s) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL);
            EXPECT_TRUE(std::all_of(s.end() - 882, s.end(), [](float v) { return v == 0.0f; }));
        }
    }
}

}  // namespace
}  // namespace dravius::audio

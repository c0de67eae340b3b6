/*
 * The equaliser band is tested from outside, by setting parameters, running interleaved stereo
 * through it and measuring the result. Impulse responses are compared with the analytic peaking
 * filter, and noise is compared bit for bit with its input or with a run in other block sizes.
 * Further tests look at ramps between settings and at the decay into silence. The last test runs
 * whole cascades and compares them with ReferenceBand, a double-precision filter defined here that
 * follows the same ramps.
 */
#include "audio/fx/param_eq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "audio/fx/linear_ramp.h"

#include "signal_tools.h"

namespace dravius::audio {
namespace {

using namespace test;

constexpr double kCentres[] = {80, 170, 310, 600, 1000, 3000, 6000, 10000, 12000, 14000};

// One point of the parameter grid: sample rate and centre in Hz, gain in dB.
struct BandCase {
    double rate, centre, gain;
};

class ParamEqBands : public ::testing::TestWithParam<BandCase> {};

// The player's ten bands at bandwidth 3 and its three slider extremes: the
// centre reads the set gain, and an octave away the band follows the
// cookbook's analytic peaking response.
TEST_P(ParamEqBands, GainAtCentreAndShapeAnOctaveAway) {
    const auto [rate, centre, gain] = GetParam();
    ParamEq eq(static_cast<uint32_t>(rate));
    const BASS_DX8_PARAMEQ p{static_cast<float>(centre), 3.0f, static_cast<float>(gain)};
    ASSERT_TRUE(eq.setParameters(&p));

    // The output for an impulse is the filter's impulse response, so its DFT at one frequency
    // gives the gain there. The parameters are set before any audio runs, so the response is that
    // of a settled band, not of a ramp.
    Stereo s = impulse(1 << 15);
    eq.process(s.data(), s.size() / 2);
    const auto h = channel(s, 0);
    ASSERT_EQ(h, channel(s, 1));

    EXPECT_NEAR(dB(std::abs(dft(h, centre, rate))), gain, 0.25);
    // The record gives bandwidth in semitones and the cookbook helper takes octaves: 3 / 12 is a
    // quarter octave.
    const Biquad reference = cookbookPeaking(centre, 3.0 / 12.0, gain, rate);
    for (double hz : {centre / 2, centre * 2}) {
        // At or above half the rate there is nothing to measure: an octave over 14000 Hz is 28000
        // Hz, past the 22050 Hz limit at a rate of 44100.
        if (hz >= rate / 2) continue;
        EXPECT_NEAR(dB(std::abs(dft(h, hz, rate))), dB(reference.magnitude(hz, rate)), 0.5) << hz << " Hz";
    }
}

std::vector<BandCase> playerBands() {
    std::vector<BandCase> cases;
    for (double rate : {44100.0, 48000.0})
        for (double centre : kCentres)
            for (double gain : {-15.0, 0.0, 15.0}) cases.push_back({rate, centre, gain});
    return cases;
}
INSTANTIATE_TEST_SUITE_P(PlayerBands, ParamEqBands, ::testing::ValuesIn(playerBands()),
                         [](const auto& info) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // so the sign of the gain becomes a word, as in 44100Hz_80_cut.
                             const BandCase& c = info.param;
                             return std::to_string(int(c.rate)) + "Hz_" + std::to_string(int(c.centre)) + "_" +
                                    (c.gain < 0 ? "cut" : c.gain > 0 ? "boost" : "flat");
                         });

// Other bandwidths and a centre lowered to a third of a low rate.
TEST(ParamEq, BandwidthsAndLoweredCentreFollowTheCookbook) {
    // `designedAt` is the centre the filter really uses, the smaller of the requested one and a
    // third of the rate: 16000 Hz at a rate of 22050 becomes 7350 Hz.
    struct Case {
        double rate, centre, semitones, gain, designedAt;
    } cases[] = {
        {44100, 1000, 1, 12, 1000},  {44100, 1000, 36, -9, 1000}, {48000, 250, 12, 6, 250},
        {22050, 16000, 12, 10, 7350}, {8000, 5000, 6, -12, 8000.0 / 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre);
        ParamEq eq(static_cast<uint32_t>(c.rate));
        const BASS_DX8_PARAMEQ p{float(c.centre), float(c.semitones), float(c.gain)};
        ASSERT_TRUE(eq.setParameters(&p));
        Stereo s = impulse(1 << 15);
        eq.process(s.data(), s.size() / 2);
        const auto h = channel(s, 0);
        const Biquad reference = cookbookPeaking(c.designedAt, c.semitones / 12, c.gain, c.rate);
        for (double hz : {c.designedAt / 2, c.designedAt, c.designedAt * 1.3}) {
            if (hz >= c.rate / 2) continue;
            EXPECT_NEAR(dB(std::abs(dft(h, hz, c.rate))), dB(reference.magnitude(hz, c.rate)), 0.05) << hz;
        }
        BASS_DX8_PARAMEQ back{};
        eq.getParameters(&back);
        EXPECT_EQ(back.fCenter, p.fCenter);  // lowered inside the filter only
    }
}

// At 0 dB the band is the identity, before and after a boost has come and gone.
TEST(ParamEq, FlatBandIsBitExact) {
    ParamEq eq(44100);
    const Stereo in = noise(20000);
    Stereo s = in;
    eq.process(s.data(), 10000);
    EXPECT_TRUE(std::equal(s.begin(), s.begin() + 20000, in.begin())) << "defaults are 0 dB";

    // The flat record also moves centre and bandwidth, so the identity must follow from the zero
    // gain alone.
    const BASS_DX8_PARAMEQ boost{1000, 3, 9}, flat{250, 24, 0};
    ASSERT_TRUE(eq.setParameters(&boost));
    eq.process(s.data() + 20000, 5000);
    ASSERT_TRUE(eq.setParameters(&flat));
    // Offsets into the vectors count floats, two per frame, while process takes frames. The first
    // 15000 frames are used up, so the rest starts at float 30000; the ramp's 882 frames then take
    // 1764 floats, and the comparison starts at 31764.
    Stereo rest(in.begin() + 30000, in.end());
    eq.process(rest.data(), 441);  // the ramp back to 0 dB (20 ms)
    eq.process(rest.data() + 882, 441);
    eq.process(rest.data() + 1764, 5000 - 882);  // settled: bypassed
    EXPECT_TRUE(std::equal(rest.begin() + 1764, rest.end(), in.begin() + 31764));
}

TEST(ParamEq, DefaultsAndRanges) {
    ParamEq eq(48000);
    BASS_DX8_PARAMEQ p{};
    eq.getParameters(&p);
    EXPECT_EQ(p.fCenter, 8000.0f);
    EXPECT_EQ(p.fBandwidth, 12.0f);
    EXPECT_EQ(p.fGain, 0.0f);

    // Both ends of each range are themselves accepted, and the record must come back byte for
    // byte.
    const BASS_DX8_PARAMEQ edges[] = {{80, 1, -15}, {16000, 36, 15}};
    for (const auto& e : edges) {
        EXPECT_TRUE(eq.setParameters(&e));
        eq.getParameters(&p);
        EXPECT_EQ(std::memcmp(&p, &e, sizeof p), 0);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN makes every ordered comparison false, so a check that only asks whether a value is below
    // the minimum or above the maximum would let it through.
    const BASS_DX8_PARAMEQ bad[] = {
        {79.9f, 12, 0}, {16000.5f, 12, 0}, {1000, 0.99f, 0}, {1000, 36.1f, 0},
        {1000, 12, -15.01f}, {1000, 12, 15.01f}, {nan, 12, 0}, {1000, nan, 0}, {1000, 12, nan},
    };
    // The last record accepted above, which each refused one must leave untouched.
    const BASS_DX8_PARAMEQ before = edges[1];
    for (const auto& b : bad) {
        EXPECT_FALSE(eq.setParameters(&b)) << b.fCenter << " " << b.fBandwidth << " " << b.fGain;
        eq.getParameters(&p);
        EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
    }
    EXPECT_FALSE(eq.setParameters(nullptr));
}

// A gain, centre or bandwidth that jumps while a tone plays ramps: no
// sample-to-sample step much larger than the steady signals before and after
// it have.
TEST(ParamEq, ParameterJumpsDoNotClick) {
    struct Case {
        BASS_DX8_PARAMEQ from, to;
        double tone;  // Hz
    } cases[] = {
        {{1000, 3, 0}, {1000, 3, 15}, 1000},     {{1000, 3, 15}, {1000, 3, -15}, 1000},
        {{1000, 3, -15}, {1000, 3, 0}, 1000},    {{1000, 3, 15}, {1000, 3, -15}, 300},
        {{1000, 3, 15}, {3000, 3, 15}, 1000},    {{300, 3, 15}, {1000, 36, -15}, 1000},
        {{1000, 1, 15}, {1000, 36, 15}, 1000},   {{1000, 36, 15}, {1000, 1, 15}, 1000},
        {{80, 1, 15}, {80, 36, 15}, 80},         {{80, 3, -15}, {80, 3, 15}, 80},
    };
    const double rate = 44100;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from.fCenter << "/" << c.from.fBandwidth << "/" << c.from.fGain
                                          << " -> " << c.to.fCenter << "/" << c.to.fBandwidth << "/"
                                          << c.to.fGain << ", tone " << c.tone);
        ParamEq eq(44100);
        ASSERT_TRUE(eq.setParameters(&c.from));
        Stereo s = sine(c.tone, rate, 44100, 0.5);
        // The change comes after half a second, exactly 50 blocks of 441 frames, so the first
        // setting has settled by then.
        const size_t change = 22050;
        runSplit(eq, s, 441, change, [&] { ASSERT_TRUE(eq.setParameters(&c.to)); });
        const StepsAround steps = stepsAround(s, change, 4410);
        // A jump without a ramp steps by several times the steady step; a
        // narrow 80 Hz boost may swell slightly past its final level on its own.
        EXPECT_LE(steps.transition, 1.25 * std::max(steps.before, steps.after)) << steps.before << " " << steps.after;
    }
}

// How the mixer cuts the stream into blocks never changes the output, also
// across a parameter ramp.
TEST(ParamEq, BlockSizeDoesNotChangeTheOutput) {
    const Stereo in = noise(12000, 7);
    const BASS_DX8_PARAMEQ first{80, 3, 12}, second{6000, 8, -10};
    const auto render = [&](size_t block) {
        ParamEq eq(44100);
        eq.setParameters(&first);
        Stereo s = in;
        // The second record has to take effect at frame 4410 for each block size, though 4410 is
        // not a multiple of 450, 511 or 513; otherwise the outputs would differ by where the ramp
        // starts.
        runSplit(eq, s, block, 4410, [&] { eq.setParameters(&second); });
        return s;
    };
    const Stereo whole = render(12000);
    for (size_t block : {1, 450, 511, 513}) EXPECT_EQ(render(block), whole) << "block " << block;
}

// Without flush-to-zero a band that falls silent produces no subnormal numbers
// and settles far below anything audible.
TEST(ParamEq, SilentTailHasNoSubnormals) {
    const BASS_DX8_PARAMEQ cases[] = {{80, 3, 15}, {14000, 3, 15}, {16000, 36, -15}, {1000, 1, 15}, {6000, 36, 6}};
    for (const BASS_DX8_PARAMEQ& p : cases) {
        SCOPED_TRACE(::testing::Message() << p.fCenter << "/" << p.fBandwidth << "/" << p.fGain);
        ParamEq eq(44100);
        eq.setParameters(&p);
        Stereo s = noise(44100 * 3, 3);
        // Noise fills the first 4410 frames, a tenth of a second, and the remaining 2.9 seconds
        // are the tail.
        std::fill(s.begin() + 4410 * 2, s.end(), 0.0f);
        // The same band carries on into the second pass, so the single-frame blocks start from the
        // state the first pass left and get only silence.
        for (size_t block : {441, 1}) {
            run(eq, s, block);
            for (float v : s) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL);
            EXPECT_LT(std::fabs(s.back()), 1e-15f);
            std::fill(s.begin(), s.end(), 0.0f);  // then silence all along
        }
    }
}

// A plain band to hold the fast forms against: the TPT state-variable filter
// frame by frame, with the same 20 ms ramps of g, k and m1.
class ReferenceBand {
public:
    ReferenceBand(double rate) : rate_(rate), rampFrames_(std::lround(0.02 * rate)) {}

    // Moves the band to new parameters, over 20 ms (882 frames at 44100) when `ramp` is true, else
    // at once. Use false for the first setting, as there is no earlier sound to ramp from.
    void set(const BASS_DX8_PARAMEQ& p, bool ramp) {
        const double f = std::min<double>(p.fCenter, rate_ / 3), w0 = 2 * std::numbers::pi * f / rate_;
        // The cookbook's 1/Q for a bandwidth in octaves, corrected by w0 / sin(w0) for the
        // narrowing that the bilinear transform causes near half the rate.
        const double invQ = 2 * std::sinh(std::numbers::ln2 / 2 * p.fBandwidth / 12 * w0 / std::sin(w0));
        // `a` is the square root of the linear gain. At the centre v1 is x / k, so the output x +
        // m1 * v1 is a * a times x: for 15 dB, a = 2.371 and the gain is 5.623.
        const double a = std::pow(10.0, p.fGain / 40.0), k = invQ / a;
        // A band that is flat and stays flat jumps to its new g and k. process skips such a band
        // without advancing the ramps, so a ramp would stay stuck at its start.
        const bool flat = k * (a * a - 1) == 0 && m1_.value() == 0 && !m1_.moving();
        const size_t frames = ramp && !flat ? rampFrames_ : 0;
        g_.moveTo(std::tan(w0 / 2), frames);
        k_.moveTo(k, frames);
        m1_.moveTo(k * (a * a - 1), frames);
    }

    void process(float* s, size_t frames) {
        for (size_t i = 0; i < frames; ++i) {
            // A zero m1 alone is not enough: a ramp from cut to boost can pass through zero and
            // must keep filtering.
            if (m1_.value() == 0 && !m1_.moving()) {
                s1_[0] = s1_[1] = s2_[0] = s2_[1] = 0;  // 0 dB: passes the input, at rest
                continue;
            }
            // `kBefore` must be read before k_.next() advances the ramp, as the rescaling below
            // needs both values.
            const double kBefore = k_.value(), g = g_.next(), k = k_.next(), m1 = m1_.next();
            const double a1 = 1 / (1 + g * (g + k)), a2 = g * a1, a3 = g * a2;
            for (int c = 0; c < 2; ++c) {
                // Keeps k times each state unchanged while k ramps. If k halves, the states
                // double, so the band's contribution, which is m1 * v1 with m1 proportional to k,
                // does not jump.
                s1_[c] *= kBefore / k;
                s2_[c] *= kBefore / k;
                const double x = s[2 * i + c], v3 = x - s2_[c];
                const double v1 = a1 * s1_[c] + a2 * v3, v2 = s2_[c] + a2 * s1_[c] + a3 * v3;
                // Trapezoidal integrator update: the new state is twice the output minus the old
                // state, so v1 and v2 must be computed from the old states first.
                s1_[c] = 2 * v1 - s1_[c];
                s2_[c] = 2 * v2 - s2_[c];
                s[2 * i + c] = static_cast<float>(x + m1 * v1);
            }
        }
    }

private:
    double rate_;
    size_t rampFrames_;
    LinearRamp g_, k_, m1_;
    double s1_[2] = {0, 0}, s2_[2] = {0, 0};
};

// Random cascades of bands (some flat), run as the chain runs them, with
// some bands changed halfway: the output matches the plain filter within
// float rounding, and is the same whatever the block size.
TEST(ParamEq, CascadeMatchesThePlainFilter) {
    std::mt19937 gen(11);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
    const auto randomBand = [&] {
        const float gain = gen() % 4 == 0 ? 0.0f : static_cast<float>(uniform(-15, 15));
        // The centre is drawn evenly on a logarithmic scale, so 80 to 160 Hz is as likely as 8000
        // to 16000 Hz.
        return BASS_DX8_PARAMEQ{float(std::exp(uniform(std::log(80.0), std::log(16000.0)))),
                                float(uniform(1, 36)), gain};
    };
    for (int trial = 0; trial < 12; ++trial) {
        const double rate = trial % 2 ? 44100 : 48000;
        const size_t count = 1 + gen() % 12, frames = 6000, change = 2500;
        std::vector<BASS_DX8_PARAMEQ> first(count), second(count);
        for (size_t b = 0; b < count; ++b) {
            first[b] = randomBand();
            second[b] = gen() % 2 ? randomBand() : first[b];
        }
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << count << " bands");
        const Stereo in = noise(frames, 20 + trial, 0.3f);

        Stereo expected = in;
        std::vector<ReferenceBand> ref(count, ReferenceBand(rate));
        for (size_t b = 0; b < count; ++b) ref[b].set(first[b], false);
        // Running one band over the whole stretch before the next equals running them frame by
        // frame, since each depends only on its own state and input. The new parameters must wait
        // until all bands have reached the change.
        for (size_t b = 0; b < count; ++b) ref[b].process(expected.data(), change);
        for (size_t b = 0; b < count; ++b) ref[b].set(second[b], true);
        for (size_t b = 0; b < count; ++b) ref[b].process(expected.data() + 2 * change, frames - change);

        const auto render = [&](size_t block) {
            std::vector<std::unique_ptr<ParamEq>> bands;
            std::vector<ParamEq*> chain;
            for (size_t b = 0; b < count; ++b) {
                bands.push_back(std::make_unique<ParamEq>(static_cast<uint32_t>(rate)));
                bands.back()->setParameters(&first[b]);
                chain.push_back(bands.back().get());
            }
            Stereo s = in;
            for (size_t at = 0; at < frames;) {
                if (at == change)
                    for (size_t b = 0; b < count; ++b) bands[b]->setParameters(&second[b]);
                // Blocks are cut short at the change so that `at` lands on it exactly. With 513,
                // four blocks reach frame 2052 and the fifth has 448 frames, ending at 2500.
                const size_t n = std::min(block, (at < change ? change : frames) - at);
                ParamEq::processCascade(chain.data(), count, s.data() + 2 * at, n);
                at += n;
            }
            return s;
        };
        const Stereo whole = render(frames);
        double worst = 0;
        size_t worstAt = 0;
        for (size_t i = 0; i < whole.size(); ++i) {
            // The error is absolute for samples up to 1 and relative above that, since float
            // rounding grows with the level a cascade of boosts can reach.
            const double e = std::fabs(whole[i] - expected[i]) / std::max(1.0, std::fabs(double(expected[i])));
            if (e > worst) worst = e, worstAt = i / 2;
        }
        EXPECT_LT(worst, 1e-6) << "at frame " << worstAt;
        for (size_t block : {1, 450, 511, 513}) {
            const Stereo got = render(block);
            // Equal outputs leave `at` at the end, so the message below checks it before indexing.
            const size_t at = std::mismatch(got.begin(), got.end(), whole.begin()).first - got.begin();
            EXPECT_EQ(at, got.size()) << "block " << block << ": frame " << at / 2 << " differs by "
                                      << (at < got.size() ? got[at] - whole[at] : 0);
        }
    }
}

}  // namespace
}  // namespace dravius::audio

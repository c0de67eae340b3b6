// The three sample-level effects on blocks fed straight to their callbacks.
#include "dsp_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace dravius::effects::test {
namespace {

constexpr double kTwoPi = 6.283185307179586;

TEST(Rotate, FirstFrameAfterSwitchOnIsAtAnEighthTurn)
{
    switchOn(SampleEffect::Rotate);
    std::vector<float> frame{1.0f, 1.0f};
    process(SampleEffect::Rotate, frame, {1});
    // |sin| and |cos| of 0.78539813, the float just below pi/4, rounded to float.
    EXPECT_NEAR(frame[0], 0.70710675, 3e-8);
    EXPECT_NEAR(frame[1], 0.70710681, 3e-8);
    EXPECT_EQ(bitsOf(frame[0]), 0x3F3504F3u);
    EXPECT_EQ(bitsOf(frame[1]), 0x3F3504F4u);
}

// Past 2 pi the phase wraps once a block: it stays below 2 pi between blocks
// and the gains run on across the wrap without a jump.
TEST(Rotate, PhaseWrapsOnceABlockWithoutAJumpInTheGains)
{
    struct Case {
        const char* name;
        std::initializer_list<size_t> pattern;
    };
    const Case cases[] = {{"mixed blocks", {1, 450, 511, 513}}, {"one block past 2 pi", {190000}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        switchOn(SampleEffect::Rotate);
        std::vector<float> s(2 * 190000, 1.0f);
        DSPPROC* proc = SampleEffectCallback(SampleEffect::Rotate);
        size_t at = 0;
        for (auto size = c.pattern.begin(); at < 190000;) {
            const size_t n = std::min(*size, 190000 - at);
            proc(0, 0, s.data() + 2 * at, DWORD(8 * n), nullptr);
            at += n;
            ASSERT_GE(rotatePhase, 0.0f);
            ASSERT_LT(rotatePhase, kTwoPi);
            if (++size == c.pattern.end())
                size = c.pattern.begin();
        }
        // About 183 000 frames bring the phase from pi/4 to 2 pi.
        double worst = 0;
        for (size_t i = 1; i < 190000; ++i) {
            worst = std::max(worst, double(std::fabs(s[2 * i] - s[2 * i - 2])));
            worst = std::max(worst, double(std::fabs(s[2 * i + 1] - s[2 * i - 1])));
        }
        EXPECT_LT(worst, 3.1e-5);  // the gain's slope is at most one step a frame
        EXPECT_NEAR(s[2 * 183000], 0.00076, 2e-5);  // |sin| just short of 2 pi
    }
}

// Golden figures worked out independently (Python doubles, each stored
// result rounded to float through struct) for 300 000 frames of the busy
// signal in blocks of 1, 450, 511, 513 frames. A sine in float, a phase
// summed in float or a flanger mixed in float each change them.
TEST(SampleEffects, OutputIsBitForBitTheirArithmetic)
{
    struct Case {
        SampleEffect effect;
        uint64_t hash;
    };
    const Case cases[] = {{SampleEffect::Rotate, 0x95abb6409327ab10ull},
                          {SampleEffect::Echo, 0xc5f071bcf012a191ull},
                          {SampleEffect::Flanger, 0x99afd00be26512cfull}};
    for (const Case& c : cases) {
        SCOPED_TRACE(kEffects[int(c.effect)].name);
        switchOn(c.effect);
        std::vector<float> s = busySignal(300000);
        process(c.effect, s, {1, 450, 511, 513});
        EXPECT_EQ(bitHash(s), c.hash);
        if (c.effect == SampleEffect::Rotate) {
            EXPECT_EQ(bitsOf(rotatePhase), 0x4060cba7u);
        }
        if (c.effect == SampleEffect::Flanger) {
            EXPECT_EQ(bitsOf(flangerSweep), 0x429c4022u);
        }
    }
}

// One on the left in frame 0 comes back on alternating sides, halving,
// every 1200 frames, whatever the blocks.
TEST(Echo, ImpulseReturnsEvery1200FramesOnTheOtherSideAtHalfLevel)
{
    for (size_t block : {1, 450, 511, 513, 4000}) {
        SCOPED_TRACE(block);
        switchOn(SampleEffect::Echo);
        std::vector<float> s = impulse(4000);
        process(SampleEffect::Echo, s, {block});
        for (size_t i = 0; i < 4000; ++i) {
            float left = 0, right = 0;
            if (i == 0) left = 1.0f;
            if (i == 1200) right = 0.5f;
            if (i == 2400) left = 0.25f;
            if (i == 3600) right = 0.125f;
            ASSERT_EQ(s[2 * i], left) << "frame " << i;
            ASSERT_EQ(s[2 * i + 1], right) << "frame " << i;
        }
    }
}

TEST(Flanger, FirstFramesCarryNoDelayedSignal)
{
    switchOn(SampleEffect::Flanger);
    const std::vector<float> in = busySignal(174);
    std::vector<float> s = in;
    process(SampleEffect::Flanger, s, {1, 450, 511, 513});
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(s[i], float(0.7 * in[i])) << "sample " << i;
}

// At frame 174 the read points are 349 (still silent) and 0, so frame 0's
// input comes back weighted by the sweep's fraction, 0.348, and then, with
// the read points one further on, by 1 - 0.350.
TEST(Flanger, DelayedCopyEntersAtFrame174WithTheSweepsFraction)
{
    switchOn(SampleEffect::Flanger);
    std::vector<float> s = impulse(200, 0, 1.0f, -1.0f);
    process(SampleEffect::Flanger, s, {174, 26});
    EXPECT_EQ(s[0], 0.7f);
    for (size_t i = 1; i < 174; ++i)
        ASSERT_EQ(s[2 * i], 0.0f) << "frame " << i;
    EXPECT_NEAR(s[2 * 174] / 0.7, 0.348, 5e-4);
    EXPECT_EQ(s[2 * 174 + 1], -s[2 * 174]);  // both sides share the read points
    EXPECT_NEAR(s[2 * 175] / 0.7, 1 - 0.350, 5e-4);
    for (size_t i = 176; i < 200; ++i)
        ASSERT_EQ(s[2 * i], 0.0f) << "frame " << i;
}

// The sweep rises from 175, first turns at the update after frame 86 695 and
// then every 174 232 frames, and between frames stays within 0.00094 and
// 348.9993.
TEST(Flanger, SweepTurnsAtItsEnds)
{
    switchOn(SampleEffect::Flanger);
    std::vector<float> frame(2);
    std::vector<long> turns;
    float low = 1000, high = -1000;
    for (long n = 0; n < 440000; ++n) {
        const float before = flangerStep;
        frame[0] = frame[1] = 0.25f;
        FlangerDsp(0, 0, frame.data(), 8, nullptr);
        if ((flangerStep < 0) != (before < 0))
            turns.push_back(n);
        low = std::min(low, flangerSweep);
        high = std::max(high, flangerSweep);
    }
    EXPECT_EQ(turns, (std::vector<long>{86695, 86695 + 174232, 86695 + 2 * 174232}));
    EXPECT_NEAR(low, 0.00094, 1e-5);
    EXPECT_NEAR(high, 348.9993, 1e-4);
    EXPECT_GE(low, 0.0f);
    EXPECT_LE(high, 349.0f);
}

// Only whole frames are processed; the bytes after the last one stay as
// they were, and the effect goes on as if the block had ended there.
TEST(SampleEffects, BytesAfterTheLastWholeFrameAreLeftAlone)
{
    for (const EffectCase& e : kEffects) {
        for (DWORD extra = 0; extra < 8; ++extra) {
            for (size_t frames : {0, 1, 450, 513}) {
                SCOPED_TRACE(testing::Message() << e.name << ", " << frames << " frames + " << extra << " bytes");
                std::vector<float> whole = busySignal(frames + 1);
                std::vector<float> cut = whole;
                switchOn(e.effect);
                SampleEffectCallback(e.effect)(0, 0, whole.data(), DWORD(8 * frames), nullptr);
                const std::vector<float> tail(cut.begin() + 2 * frames, cut.end());
                switchOn(e.effect);
                SampleEffectCallback(e.effect)(0, 0, cut.data(), DWORD(8 * frames + extra), nullptr);
                EXPECT_EQ(std::memcmp(whole.data(), cut.data(), 8 * frames), 0);
                EXPECT_EQ(std::memcmp(cut.data() + 2 * frames, tail.data(), 8), 0);
            }
        }
    }
}

// Switching an effect on again starts it afresh at its next block: the echo
// and the flanger from a silent ring, the rotate from an eighth turn.
TEST(SampleEffects, SwitchingOnAgainStartsFromTheSwitchOnState)
{
    for (const EffectCase& e : kEffects) {
        SCOPED_TRACE(e.name);
        switchOn(e.effect);
        std::vector<float> fresh = impulse(3000, 0, 0.5f, -0.25f);
        process(e.effect, fresh, {511});

        std::vector<float> noise = busySignal(5000);
        process(e.effect, noise, {513});
        RequestSampleEffectReset(e.effect);
        std::vector<float> again = impulse(3000, 0, 0.5f, -0.25f);
        process(e.effect, again, {511});
        EXPECT_EQ(bitHash(again), bitHash(fresh));
    }
}

// The request itself touches no state: the callback applies it at the start
// of its next block, so a block already under way on the mixing thread runs
// to its end on the state it began with.
TEST(SampleEffects, ResetIsAppliedByTheCallbackAtItsNextBlock)
{
    switchOn(SampleEffect::Echo);
    std::vector<float> first = impulse(600);
    process(SampleEffect::Echo, first, {600});
    RequestSampleEffectReset(SampleEffect::Echo);
    EXPECT_EQ(echoPos, 600);
    EXPECT_EQ(echoRing[0][0], 1.0f);
    std::vector<float> second(2 * 1200, 0.0f);
    process(SampleEffect::Echo, second, {1200});
    EXPECT_EQ(echoPos, 0);
    EXPECT_EQ(second[2 * 600 + 1], 0.0f);  // without the reset, 0.5 came back here
}

}  // namespace
}  // namespace dravius::effects::test

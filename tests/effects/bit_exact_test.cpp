// The callbacks against the frame-by-frame form of the same arithmetic:
// every output sample and every bit of the effects' state must agree, for
// any input, any cut of the stream into blocks and any switch-on point.
#include "dsp_blocks.h"
#include "effects/rotate_gains.h"
#include "frame_by_frame.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace dravius::effects::test {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kSpecials[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                           -std::numeric_limits<float>::denorm_min(), std::bit_cast<float>(0x007fffffu),
                           std::numeric_limits<float>::min(), -std::numeric_limits<float>::min(), 1.0f, -1.0f,
                           std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 3.0e30f, kInf, -kInf,
                           std::numeric_limits<float>::quiet_NaN(), std::bit_cast<float>(0xffc01234u),
                           std::bit_cast<float>(0x7f800001u)};

// Mostly sound-like values in [-1.5, 1.5] with full mantissas; now and then a
// special value or any bit pattern at all.
class Input {
public:
    explicit Input(uint64_t seed) : rng_(seed) {}
    void fill(float* s, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            const uint64_t r = rng_();
            if (r % 1000 == 0)
                s[i] = kSpecials[(r >> 10) % std::size(kSpecials)];
            else if (r % 1000 == 1)
                s[i] = std::bit_cast<float>(uint32_t(r >> 32));
            else
                s[i] = float((double(r >> 11) * 0x1p-53 - 0.5) * 3.0);
        }
    }
    size_t below(size_t n) { return size_t(rng_() % n); }

private:
    std::mt19937_64 rng_;
};

bool sameBits(float a, float b)
{
    return bitsOf(a) == bitsOf(b);
}

std::string described(float v)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.9g (0x%08x)", double(v), unsigned(bitsOf(v)));
    return text;
}

::testing::AssertionResult sameState(SampleEffect effect, const FrameByFrameState& ref)
{
    switch (effect) {
    case SampleEffect::Rotate:
        if (!sameBits(rotatePhase, ref.rotatePhase))
            return ::testing::AssertionFailure()
                   << "rotatePhase " << described(rotatePhase) << " against " << described(ref.rotatePhase);
        break;
    case SampleEffect::Echo:
        if (echoPos != ref.echoPos || std::memcmp(echoRing, ref.echoRing, sizeof echoRing) != 0)
            return ::testing::AssertionFailure() << "echo state differs at echoPos " << echoPos;
        break;
    case SampleEffect::Flanger:
        if (flangerPos != ref.flangerPos || !sameBits(flangerSweep, ref.flangerSweep) ||
            !sameBits(flangerStep, ref.flangerStep) ||
            std::memcmp(flangerRing, ref.flangerRing, sizeof flangerRing) != 0)
            return ::testing::AssertionFailure() << "flanger state differs, sweep " << described(flangerSweep)
                                                 << " against " << described(ref.flangerSweep);
        break;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameSamples(const float* ours, const float* ref, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (!sameBits(ours[i], ref[i]))
            return ::testing::AssertionFailure()
                   << "sample " << i << ": " << described(ours[i]) << " against " << described(ref[i]);
    return ::testing::AssertionSuccess();
}

struct Pattern {
    const char* name;
    std::vector<size_t> blocks;  // frames per block, cycled; 0 = random sizes up to 5000
};
const Pattern kPatterns[] = {{"1", {1}},     {"2", {2}},       {"450", {450}},
                             {"511", {511}}, {"513", {513}},   {"4096", {4096}},
                             {"mixed", {1, 450, 2, 4096, 511, 0, 513, 3, 64, 65, 63, 1200, 1199, 350, 349}},
                             {"random", {0}}};

// Runs `frames` frames of `input` through the callback and through the
// frame-by-frame form block by block, comparing after every block. Before
// `resetsUntil`, now and then both are switched on again at a block's start.
void compareRun(SampleEffect effect, const Pattern& pattern, size_t frames, size_t resetsUntil, uint64_t seed)
{
    auto ref = std::make_unique<FrameByFrameState>();
    switchOn(effect);
    ref->reset(effect);
    DSPPROC* ours = SampleEffectCallback(effect);
    DSPPROC* theirs = frameByFrameCallback(effect);
    Input input(seed);
    std::vector<float> a, b;
    size_t next = 0;
    for (size_t at = 0; at < frames;) {
        size_t n = pattern.blocks[next++ % pattern.blocks.size()];
        if (n == 0)
            n = input.below(5001);
        n = std::min(n, frames - at);
        if (at < resetsUntil && input.below(40) == 0) {
            RequestSampleEffectReset(effect);
            ref->reset(effect);
        }
        a.resize(2 * n);
        input.fill(a.data(), a.size());
        b = a;
        ours(0, 0, a.data(), DWORD(8 * n), nullptr);
        theirs(0, 0, b.data(), DWORD(8 * n), ref.get());
        ASSERT_TRUE(sameSamples(a.data(), b.data(), a.size())) << "block at frame " << at << " of " << n;
        ASSERT_TRUE(sameState(effect, *ref)) << "after the block at frame " << at << " of " << n;
        at += n;
    }
}

// 750 000 frames: the rotate's phase goes round three times, and the last
// 450 000 frames without a switch-on take the flanger's sweep from its
// switch-on value through both turns and on round again (after its first
// turn, at frame 86 695, it comes back every 348 464 frames).
TEST(SampleEffectsBitExact, MatchTheFrameByFrameFormForAnyBlocks)
{
    for (const EffectCase& e : kEffects) {
        for (const Pattern& p : kPatterns) {
            SCOPED_TRACE(::testing::Message() << e.name << ", blocks " << p.name);
            compareRun(e.effect, p, 750000, 300000, 0x5eed0000u + uint64_t(e.effect));
            if (HasFatalFailure())
                return;
        }
    }
}

#if defined(__SSE2__)
// The mixer runs the callbacks with denormals flushed (FTZ and DAZ set).
TEST(SampleEffectsBitExact, MatchWithDenormalsFlushed)
{
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040);
    for (const EffectCase& e : kEffects) {
        SCOPED_TRACE(e.name);
        compareRun(e.effect, kPatterns[6], 300000, 150000, 0xf12u);
        if (HasFatalFailure())
            break;
    }
    _mm_setcsr(saved);
}
#endif

// The rotate from phases a block may start at: near 0, pi/2 and its
// multiples, 2 pi, where the step stops moving the phase (512) and around
// the end of the fast range; and ones no wrap gives (negative, huge, NaN).
TEST(SampleEffectsBitExact, RotateFromAnyStartingPhase)
{
    const float starts[] = {0.0f, -0.0f, 1e-30f, 1.5707963f, 1.5707964f, 3.1415925f, 3.1415927f,
                            6.2831845f, 6.2831855f, 6.2831864f, 255.99998f, 511.9999f, 512.0f, 1023.99994f, 1024.0f,
                            -0.5f, -1e-6f, 3.0e9f, kInf, std::numeric_limits<float>::quiet_NaN()};
    auto ref = std::make_unique<FrameByFrameState>();
    Input input(77);
    for (float start : starts) {
        for (size_t n : {1, 2, 450, 513, 4096}) {
            SCOPED_TRACE(::testing::Message() << "from " << start << ", " << n << " frames");
            switchOn(SampleEffect::Rotate);
            rotatePhase = start;
            ref->rotatePhase = start;
            std::vector<float> a(2 * n);
            input.fill(a.data(), a.size());
            std::vector<float> b = a;
            RotateDsp(0, 0, a.data(), DWORD(8 * n), nullptr);
            RotateFrameByFrame(0, 0, b.data(), DWORD(8 * n), ref.get());
            ASSERT_TRUE(sameSamples(a.data(), b.data(), a.size()));
            ASSERT_TRUE(sameState(SampleEffect::Rotate, *ref));
        }
    }
}

// The rotate's phases run through each binade of floats in even steps: from
// random starting phases below 1024, from ones just below each power of two
// and from the smallest floats, the phases and gains stay the frame-by-frame
// form's.
TEST(SampleEffectsBitExact, RotateAcrossEveryBinade)
{
    std::vector<float> starts;
    std::mt19937_64 rng(123);
    for (int i = 0; i < 1500; ++i)
        starts.push_back(std::bit_cast<float>(uint32_t(rng() % std::bit_cast<uint32_t>(1024.0f))));
    for (int e = -30; e <= 10; ++e)
        for (uint32_t below : {1u, 2u, 63u, 64u, 65u, 5000u})
            starts.push_back(std::bit_cast<float>(std::bit_cast<uint32_t>(std::ldexp(1.0f, e)) - below));
    auto ref = std::make_unique<FrameByFrameState>();
    Input input(5);
    std::vector<float> a(2 * 2000), b;
    for (float start : starts) {
        SCOPED_TRACE(::testing::Message() << "from " << described(start));
        switchOn(SampleEffect::Rotate);
        rotatePhase = start;
        ref->rotatePhase = start;
        input.fill(a.data(), a.size());
        b = a;
        RotateDsp(0, 0, a.data(), DWORD(4 * a.size()), nullptr);
        RotateFrameByFrame(0, 0, b.data(), DWORD(4 * b.size()), ref.get());
        ASSERT_TRUE(sameSamples(a.data(), b.data(), a.size()));
        ASSERT_TRUE(sameState(SampleEffect::Rotate, *ref));
    }
}

// The gains for any phase of the fast range, with any sample, against libm
// itself: random phases and samples, special samples at every phase.
TEST(RotateGains, EachProductIsLibmsToTheBit)
{
    Input input(4242);
    std::mt19937_64 rng(99);
    double phase[kRotateRun];
    float frames[2 * kRotateRun];
    for (int round = 0; round < 20000; ++round) {
        const int count = 1 + int(rng() % kRotateRun);
        for (int i = 0; i < count; ++i) {
            const uint32_t bits = uint32_t(rng() % std::bit_cast<uint32_t>(float(kRotateFastPhaseEnd)));
            phase[i] = std::bit_cast<float>(bits);
        }
        input.fill(frames, size_t(2 * count));
        if (round % 2)
            for (int i = 0; i < 2 * count; ++i)
                frames[i] = kSpecials[(size_t(round) + size_t(i)) % std::size(kSpecials)];
        float expected[2 * kRotateRun];
        for (int i = 0; i < count; ++i) {
            expected[2 * i] = float(frames[2 * i] * std::fabs(std::sin(phase[i])));
            expected[2 * i + 1] = float(frames[2 * i + 1] * std::fabs(std::cos(phase[i])));
        }
        applyRotateGains(frames, phase, count);
        ASSERT_TRUE(sameSamples(frames, expected, size_t(2 * count))) << "round " << round;
    }
}

// libm's |sin| and |cos| lie within the bounds for floats all over the fast
// range (every 211th; with DRAVIUS_EXHAUSTIVE=1 set, every one of them), and
// the bounds are tight enough to decide nearly every product.
TEST(RotateGains, BoundsHoldLibmsValues)
{
    const bool everyOne = std::getenv("DRAVIUS_EXHAUSTIVE") != nullptr;
    const uint32_t stride = everyOne ? 1 : 211;
    const uint32_t end = std::bit_cast<uint32_t>(float(kRotateFastPhaseEnd));
    // Separate calls, so that the compiler does not fold the pair into one
    // sincos: the callbacks may get either.
    double (*volatile sinOf)(double) = [](double x) { return std::sin(x); };
    double (*volatile cosOf)(double) = [](double x) { return std::cos(x); };
    double phase[kRotateRun], low[2 * kRotateRun], high[2 * kRotateRun];
    uint64_t checked = 0, failures = 0;
    double widest = 0;
    for (uint32_t bits = 0; bits < end;) {
        int count = 0;
        for (; count < kRotateRun && bits < end; ++count, bits = bits + stride < bits ? end : bits + stride)
            phase[count] = std::bit_cast<float>(bits);
        rotateGainBounds(phase, count, low, high);
        for (int i = 0; i < count; ++i) {
            const double gains[2][2] = {{std::fabs(sinOf(phase[i])), std::fabs(cosOf(phase[i]))},
                                        {std::fabs(std::sin(phase[i])), std::fabs(std::cos(phase[i]))}};
            for (const auto& g : gains) {
                for (int c = 0; c < 2; ++c) {
                    const bool inside = low[2 * i + c] <= g[c] && g[c] <= high[2 * i + c];
                    if (!inside && ++failures <= 5)
                        ADD_FAILURE() << "phase " << phase[i] << (c ? " cos " : " sin ") << g[c] << " outside ["
                                      << low[2 * i + c] << ", " << high[2 * i + c] << "]";
                    if (g[c] > 1e-3)
                        widest = std::max(widest, (high[2 * i + c] - low[2 * i + c]) / g[c]);
                }
            }
        }
        checked += uint64_t(count);
    }
    EXPECT_EQ(failures, 0u) << "of " << checked << " phases";
    EXPECT_LT(widest, 0x1p-37);
    if (everyOne)
        std::printf("every float phase below %g: %llu checked\n", kRotateFastPhaseEnd, (unsigned long long)checked);
}

}  // namespace
}  // namespace dravius::effects::test

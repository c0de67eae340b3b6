#include "audio/analysis/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace dravius::audio {
namespace {

constexpr size_t N = FftMagnitudes::kFrames;

// kFrames stereo frames of a sine centred on `bin`, the same on both channels
// unless `right` says otherwise.
std::vector<float> binSine(double bin, double amplitude, double rightScale = 1.0) {
    std::vector<float> s(2 * N);
    for (size_t n = 0; n < N; ++n) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * bin * double(n) / N + 0.3);
        s[2 * n] = static_cast<float>(v);
        s[2 * n + 1] = static_cast<float>(v * rightScale);
    }
    return s;
}

TEST(FftMagnitudes, SineOnABinReadsItsAmplitudeThere) {
    struct Case {
        double bin, amplitude, rightScale, expected;
    } cases[] = {
        {20, 1.0, 1.0, 1.0},    // full scale
        {20, 0.25, 1.0, 0.25},  // linear in the level
        {20, 1.0, -1.0, 0.0},   // the channels' average: opposite phases cancel
        {20, 1.0, 0.0, 0.5},    // one channel only: half
        {100, 1.0, 1.0, 1.0},   {511, 1.0, 1.0, 1.0},
    };
    FftMagnitudes fft;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "bin " << c.bin << " right x" << c.rightScale);
        const auto in = binSine(c.bin, c.amplitude, c.rightScale);
        std::vector<float> out(FftMagnitudes::kBins, -1.0f);
        fft.compute(in.data(), out.data());
        const size_t k = static_cast<size_t>(c.bin);
        EXPECT_NEAR(out[k], c.expected, 0.05 * std::max(c.expected, 0.01));
        if (c.expected > 0) {
            EXPECT_EQ(std::max_element(out.begin(), out.end()) - out.begin(), static_cast<long>(k));
        }
        for (long d : {-5L, 5L}) {
            const long j = static_cast<long>(k) + d;
            if (j >= 0 && j < static_cast<long>(FftMagnitudes::kBins)) {
                EXPECT_LT(out[j], 0.01 * c.amplitude) << j;
            }
        }
    }
}

TEST(FftMagnitudes, SilenceGivesZerosAndADcLevelReadsInBinZero) {
    FftMagnitudes fft;
    std::vector<float> in(2 * N, 0.0f), out(FftMagnitudes::kBins, -1.0f);
    fft.compute(in.data(), out.data());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));

    std::fill(in.begin(), in.end(), 0.5f);
    fft.compute(in.data(), out.data());
    EXPECT_NEAR(out[0], 0.5f, 1e-4);
    // The window's side bins hold half of the level, doubled as one-sided.
    EXPECT_NEAR(out[1], 0.5f, 1e-4);
    EXPECT_LT(*std::max_element(out.begin() + 2, out.end()), 1e-4);
}

// Several analysers live side by side (one per channel) and keep no state
// from one call to the next.
TEST(FftMagnitudes, InstancesAreIndependent) {
    FftMagnitudes a, b;
    const auto loud = binSine(30, 1.0), quiet = binSine(60, 0.1);
    std::vector<float> first(FftMagnitudes::kBins), again(FftMagnitudes::kBins), other(FftMagnitudes::kBins);
    a.compute(loud.data(), first.data());
    b.compute(quiet.data(), other.data());
    a.compute(loud.data(), again.data());
    EXPECT_EQ(first, again);
    EXPECT_NEAR(other[60], 0.1f, 0.005f);
}

}  // namespace
}  // namespace dravius::audio

#include "audio/analysis/real_fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace dravius::audio {
namespace {

// The transform by its definition, in double precision: bins 0 .. N/2.
std::vector<std::complex<double>> referenceDft(const std::vector<float>& x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> turn(n);
    for (size_t m = 0; m < n; ++m) turn[m] = std::polar(1.0, -2 * std::numbers::pi * double(m) / double(n));
    std::vector<std::complex<double>> out(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum = 0;
        for (size_t m = 0; m < n; ++m) sum += double(x[m]) * turn[(k * m) % n];
        out[k] = sum;
    }
    return out;
}

struct Signal {
    const char* name;
    std::function<float(size_t n, size_t size)> sample;
};

double sine(double cycles, size_t n, size_t size) {
    return std::sin(2 * std::numbers::pi * cycles * double(n) / double(size) + 0.4);
}

// The same sample for the same n whatever the size.
float noise(size_t n) {
    std::mt19937 gen(uint32_t(n * 2654435761u));
    return std::uniform_real_distribution<float>(-1, 1)(gen);
}

const Signal kSignals[] = {
    {"silence", [](size_t, size_t) { return 0.0f; }},
    {"DC", [](size_t, size_t) { return 0.75f; }},
    {"impulse at 0", [](size_t n, size_t) { return n == 0 ? 1.0f : 0.0f; }},
    {"impulse at 3", [](size_t n, size_t size) { return n == 3 % size ? -1.0f : 0.0f; }},
    {"Nyquist", [](size_t n, size_t) { return n % 2 ? -1.0f : 1.0f; }},
    {"sine on a bin", [](size_t n, size_t size) { return float(sine(double(size) / 8, n, size)); }},
    {"sine between bins", [](size_t n, size_t size) { return float(0.5 * sine(double(size) / 5 + 0.37, n, size)); }},
    {"two sines over DC",
     [](size_t n, size_t size) { return float(0.2 + 0.6 * sine(1, n, size) + 0.1 * sine(double(size) / 3, n, size)); }},
    {"noise", [](size_t n, size_t) { return noise(n); }},
    {"denormals",
     [](size_t n, size_t) { return float(n % 3 + 1) * 7 * std::numeric_limits<float>::denorm_min(); }},
};

// Every size from 2 to 2048 (the stages fall into radix-4 pairs with and
// without a radix-2 one left over, and the small sizes take the scalar
// paths), every kind of input: each bin within float rounding
// of the exact transform, relative to the largest; silence stays exactly 0.
TEST(RealFft, MatchesTheTransformsDefinitionForEverySizeAndInput) {
    for (size_t size = 2; size <= 2048; size *= 2) {
        RealFft fft(size);
        ASSERT_EQ(fft.size(), size);
        std::vector<std::complex<float>> out(size / 2 + 1);
        for (const Signal& s : kSignals) {
            SCOPED_TRACE(::testing::Message() << s.name << ", size " << size);
            std::vector<float> x(size);
            for (size_t n = 0; n < size; ++n) x[n] = s.sample(n, size);
            const auto want = referenceDft(x);
            std::fill(out.begin(), out.end(), std::complex<float>(NAN, NAN));
            fft.forward(x.data(), out.data());
            double peak = 0;
            for (const auto& w : want) peak = std::max(peak, std::abs(w));
            // Below the normal range a float has one fixed step, so rounding
            // adds up in absolute terms: allow a step per sample there.
            const double tolerance =
                std::max(1e-5 * peak, double(size) * std::numeric_limits<float>::denorm_min());
            double worst = 0;
            for (size_t k = 0; k < want.size(); ++k) {
                const std::complex<double> got(out[k].real(), out[k].imag());
                ASSERT_TRUE(std::isfinite(got.real()) && std::isfinite(got.imag())) << "bin " << k;
                worst = std::max(worst, std::abs(got - want[k]));
            }
            if (peak == 0) {
                EXPECT_EQ(worst, 0.0);
            } else {
                EXPECT_LE(worst, tolerance) << "peak " << peak;
            }
        }
    }
}

// Where the processor has AVX2 the transform runs a build of its code for
// it; that build must give the baseline's bits, the ones the test above
// holds to the definition wherever it runs.
TEST(RealFft, TheProcessorsBestCodeGivesTheBaselinesBits) {
    for (size_t size = 2; size <= 4096; size *= 2) {
        SCOPED_TRACE(::testing::Message() << "size " << size);
        std::vector<float> x(size);
        for (size_t n = 0; n < size; ++n) x[n] = noise(n) + 0.1f * float(sine(3.3, n, size));
        RealFft best(size), baseline(size, RealFft::Code::Baseline);
        std::vector<std::complex<float>> a(size / 2 + 1), b(size / 2 + 1);
        best.forward(x.data(), a.data());
        baseline.forward(x.data(), b.data());
        EXPECT_EQ(a, b);
    }
}

TEST(RealFft, RefusesSizesThatAreNotPowersOfTwoInRange) {
    for (size_t size : {size_t(0), size_t(1), size_t(3), size_t(6), size_t(1000), size_t(1025),
                        RealFft::kMaxSize * 2}) {
        EXPECT_THROW(RealFft{size}, std::invalid_argument) << size;
    }
}

}  // namespace
}  // namespace dravius::audio

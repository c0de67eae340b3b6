// Signals and measurements shared by the effect tests.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "audio/fx/effect.h"

namespace dravius::audio::test {

using Stereo = std::vector<float>;  // interleaved left, right

inline Stereo sine(double hz, double rate, size_t frames, double amplitude = 1.0) {
    Stereo s(2 * frames);
    for (size_t n = 0; n < frames; ++n) {
        const float v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * n / rate));
        s[2 * n] = s[2 * n + 1] = v;
    }
    return s;
}

inline Stereo noise(size_t frames, uint32_t seed = 1, float amplitude = 0.5f) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    Stereo s(2 * frames);
    for (float& v : s) v = d(gen);
    return s;
}

inline Stereo impulse(size_t frames) {
    Stereo s(2 * frames, 0.0f);
    s[0] = s[1] = 1.0f;
    return s;
}

// Runs `frames` frames at `s` through `fx` in blocks of `block` frames.
inline void run(Effect& fx, float* s, size_t frames, size_t block) {
    for (size_t at = 0; at < frames; at += block) fx.process(s + 2 * at, std::min(block, frames - at));
}
inline void run(Effect& fx, Stereo& s, size_t block) { run(fx, s.data(), s.size() / 2, block); }

// As run(), calling `between` (a parameter change) once the first `at` frames
// are through; the blocks start afresh there.
inline void runSplit(Effect& fx, Stereo& s, size_t block, size_t at, const std::function<void()>& between) {
    run(fx, s.data(), at, block);
    between();
    run(fx, s.data() + 2 * at, s.size() / 2 - at, block);
}

inline std::vector<double> channel(const Stereo& s, int c) {
    std::vector<double> out(s.size() / 2);
    for (size_t n = 0; n < out.size(); ++n) out[n] = s[2 * n + c];
    return out;
}

// The response at `hz` of a filter whose impulse response is `h`.
inline std::complex<double> dft(const std::vector<double>& h, double hz, double rate) {
    std::complex<double> sum = 0;
    const double w = -2 * std::numbers::pi * hz / rate;
    for (size_t n = 0; n < h.size(); ++n) sum += h[n] * std::polar(1.0, w * static_cast<double>(n));
    return sum;
}

inline double dB(double linear) { return 20.0 * std::log10(linear); }

// A textbook biquad (direct form I), used as a reference and for band filters.
struct Biquad {
    double b0, b1, b2, a1, a2;  // normalised by a0
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double operator()(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
    double magnitude(double hz, double rate) const {
        const auto z = std::polar(1.0, -2 * std::numbers::pi * hz / rate);
        return std::abs((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z));
    }
};

// The Audio EQ Cookbook's filters, straight from its formulas.
inline Biquad cookbookPeaking(double f0, double octaves, double gainDb, double rate) {
    const double a = std::pow(10.0, gainDb / 40), w0 = 2 * std::numbers::pi * f0 / rate;
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2 * octaves * w0 / std::sin(w0));
    const double a0 = 1 + alpha / a;
    return {(1 + alpha * a) / a0, -2 * std::cos(w0) / a0, (1 - alpha * a) / a0, -2 * std::cos(w0) / a0,
            (1 - alpha / a) / a0};
}
inline Biquad cookbookLowPass(double f0, double rate) {
    const double w0 = 2 * std::numbers::pi * f0 / rate, alpha = std::sin(w0) / (2 * std::sqrt(0.5));
    const double a0 = 1 + alpha, c = std::cos(w0);
    return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}
inline Biquad cookbookHighPass(double f0, double rate) {
    const double w0 = 2 * std::numbers::pi * f0 / rate, alpha = std::sin(w0) / (2 * std::sqrt(0.5));
    const double a0 = 1 + alpha, c = std::cos(w0);
    return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

// Decay time to -60 dB of an impulse response, from the slope of its Schroeder
// backward-integrated energy decay between -5 and -35 dB (T30 doubled), in s.
inline double decayTime(const std::vector<double>& h, double rate) {
    std::vector<double> edc(h.size());
    double acc = 0;
    for (size_t n = h.size(); n-- > 0;) edc[n] = acc += h[n] * h[n];
    const auto crossing = [&](double db) {
        const double level = edc[0] * std::pow(10.0, db / 10);
        size_t n = 0;
        while (n < edc.size() && edc[n] > level) ++n;
        return static_cast<double>(n) / rate;
    };
    return 2.0 * (crossing(-35) - crossing(-5));
}

// Largest change between neighbouring samples of channel 0 in [from, to).
inline double maxStep(const Stereo& s, size_t from, size_t to) {
    double m = 0;
    for (size_t n = from + 1; n < to; ++n) m = std::max<double>(m, std::fabs(s[2 * n] - s[2 * n - 2]));
    return m;
}

// Around a parameter change at frame `at` of a steady signal: its largest
// step in the `window` frames before the change and in the last `window`
// frames, and the largest one in the `window` frames from the change on.
struct StepsAround {
    double before, after, transition;
};
inline StepsAround stepsAround(const Stereo& s, size_t at, size_t window) {
    const size_t end = s.size() / 2;
    return {maxStep(s, at - window, at), maxStep(s, end - window, end), maxStep(s, at - 1, at + window)};
}

}  // namespace dravius::audio::test

// A 44.1 kHz stereo float WAVE file whose samples tell where they are: frame
// n holds kBase + kSpan * n / frames, so what a sink plays names the frame.
// Shared by the device tests and the output benchmark, which listen for it on
// the sink's monitor.
#pragma once

#include <cstdint>
#include <vector>

#include "float_wave.h"

namespace dravius::audio::test {

struct Ramp {
    static constexpr uint32_t kRate = 44100;
    static constexpr float kBase = 0.1f, kSpan = 0.8f;
    uint64_t frames;
    std::vector<uint8_t> file;

    explicit Ramp(uint64_t count) : frames(count) {
        std::vector<float> samples(2 * frames);
        for (uint64_t n = 0; n < frames; ++n)
            samples[2 * n] = samples[2 * n + 1] = kBase + kSpan * float(double(n) / double(frames));
        file = floatWave(samples, kRate);
    }
    // The frame a played sample names; -1 for what is not of the ramp.
    int64_t frameOf(float v) const {
        if (v < kBase - 0.001f || v > kBase + kSpan + 0.001f) return -1;
        return int64_t(double(v - kBase) / kSpan * double(frames));
    }
};

}  // namespace dravius::audio::test

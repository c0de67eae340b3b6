// A 44.1 kHz stereo float WAVE file whose samples tell where they are: frame
// n holds kBase + kSpan * n / frames, so what a sink plays names the frame.
// Shared by the device tests and the output benchmark, which listen for it on
// the sink's monitor.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace dravius::audio::test {

struct Ramp {
    static constexpr uint32_t kRate = 44100;
    static constexpr float kBase = 0.1f, kSpan = 0.8f;
    uint64_t frames;
    std::vector<uint8_t> file;

    explicit Ramp(uint64_t count) : frames(count) {
        const uint32_t data = uint32_t(frames * 8);  // stereo float frames
        auto put32 = [this](uint32_t v) { for (int i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (8 * i))); };
        auto put16 = [this](uint16_t v) { file.push_back(uint8_t(v)); file.push_back(uint8_t(v >> 8)); };
        auto tag = [this](const char* t) { file.insert(file.end(), t, t + 4); };
        tag("RIFF"); put32(36 + data); tag("WAVE");
        tag("fmt "); put32(16); put16(3); put16(2); put32(kRate); put32(kRate * 8); put16(8); put16(32);
        tag("data"); put32(data);
        file.reserve(file.size() + data);
        for (uint64_t n = 0; n < frames; ++n) {
            const float v = kBase + kSpan * float(double(n) / double(frames));
            uint8_t b[4];
            std::memcpy(b, &v, 4);
            for (int c = 0; c < 2; ++c) file.insert(file.end(), b, b + 4);
        }
    }
    // The frame a played sample names; -1 for what is not of the ramp.
    int64_t frameOf(float v) const {
        if (v < kBase - 0.001f || v > kBase + kSpan + 0.001f) return -1;
        return int64_t(double(v - kBase) / kSpan * double(frames));
    }
};

}  // namespace dravius::audio::test

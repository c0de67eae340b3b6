// A WAVE file of 32-bit float stereo frames, as the tests and benchmarks
// write their generated media: `frames` interleaved left, right.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace dravius::audio::test {

inline std::vector<uint8_t> floatWave(const std::vector<float>& frames, uint32_t rate = 44100) {
    const uint32_t data = uint32_t(frames.size() * 4);
    std::vector<uint8_t> file;
    file.reserve(44 + data);
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { file.push_back(uint8_t(v)); file.push_back(uint8_t(v >> 8)); };
    auto tag = [&](const char* t) { for (int i = 0; i < 4; ++i) file.push_back(uint8_t(t[i])); };
    tag("RIFF"); put32(36 + data); tag("WAVE");
    tag("fmt "); put32(16); put16(3); put16(2); put32(rate); put32(rate * 8); put16(8); put16(32);
    tag("data"); put32(data);
    file.resize(44 + data);
    std::memcpy(file.data() + 44, frames.data(), data);
    return file;
}

}  // namespace dravius::audio::test

// What the URL stream tests share: a library initialised on the no-sound
// device with short network timeouts, and reading a stream's tone.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/bass.h"

namespace dravius::test {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Polls `done` until it holds or a generous deadline passes.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The library on the no-sound device, with network settings short enough
// for tests; BASS_Free at the end.
class RadioTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 3000);
        BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 1000);
        BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 50);
        BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, 0);
        BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    }
    void TearDown() override { BASS_Free(); }
};

// The strongest FFT bin of a decoding stream's next `seconds` of audio.
inline int toneBin(HSTREAM h, double seconds = 0.5) {
    std::vector<float> buf(8192);
    size_t frames = 0;
    while (frames < seconds * 44100) {
        const DWORD got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * sizeof(float)));
        if (got == DWORD(-1)) return -1;
        frames += got / 8;
    }
    float fft[512];
    if (BASS_ChannelGetData(h, fft, BASS_DATA_FFT1024) == DWORD(-1)) return -1;
    int best = 1;
    for (int b = 2; b < 512; ++b)
        if (fft[b] > fft[best]) best = b;
    return best;
}

// A tag that is a list of NUL-terminated strings, as one vector.
inline std::vector<std::string> tagList(HSTREAM h, DWORD type) {
    std::vector<std::string> out;
    const char* p = static_cast<const char*>(BASS_ChannelGetTags(h, type));
    for (; p && *p; p += std::strlen(p) + 1) out.emplace_back(p);
    return out;
}

inline bool listHas(const std::vector<std::string>& list, const std::string& item) {
    for (const auto& s : list)
        if (s == item) return true;
    return false;
}

// 1 kHz at 44.1 kHz: where the fixtures' and the test stations' tone lies.
constexpr int kToneBin = 23;

}  // namespace dravius::test

// SDL2 output through the drivers that need no sound card: dummy (clocked,
// drops the sound) and disk (writes exactly what the device was given).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "audio/device/sdl_output.h"
#include "render_probe.h"

namespace dravius::audio::test {
namespace {

TEST(SdlOutput, DummyDriverOpensAndRenders) {
    ScopedEnv sdl("SDL_AUDIODRIVER", "dummy");
    for (uint32_t rate : {44100u, 48000u, 22050u}) {
        RenderProbe probe;
        SdlOutput out("", rate, probe.fn(), OutputConfig{200, 20});
        ASSERT_TRUE(pollUntil([&] { return probe.calls >= 3; })) << rate;
        EXPECT_STREQ(out.backend(), "sdl");
        EXPECT_EQ(out.rate(), rate);
        // One buffer of at most 25 ms is in flight, so changes are heard soon.
        EXPECT_GT(out.latencyFrames(), 0u);
        EXPECT_LE(out.latencyFrames(), rate * 25 / 1000) << rate;
        EXPECT_EQ(probe.minFrames, probe.maxFrames);
        EXPECT_FALSE(out.failed());
        out.flush();  // nothing to drop, must be harmless
    }
}

// What render wrote reaches the device unchanged: float, stereo, in order.
TEST(SdlOutput, DiskDriverGetsRenderedFramesVerbatim) {
    char tmpl[] = "/tmp/dravius-sdl-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string file = std::string(tmpl) + "/out.raw";
    ScopedEnv sdl("SDL_AUDIODRIVER", "disk");
    ScopedEnv path("SDL_DISKAUDIOFILE", file.c_str());
    ScopedEnv delay("SDL_DISKAUDIODELAY", "1");
    std::atomic<uint64_t> made{0};
    auto render = [&made](float* out, size_t n) {
        const uint64_t start = made.load();
        for (size_t i = 0; i < n; ++i) {
            const float v = float((start + i) % 1000) / 1000.0f;
            out[2 * i] = v;
            out[2 * i + 1] = -v;
        }
        made.store(start + n);
    };
    {
        SdlOutput out("", 44100, render, OutputConfig{});
        ASSERT_TRUE(pollUntil([&] { return made >= 4096; }));
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<float> got;
    float sample;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) got.push_back(sample);
    // SDL writes silence while the device is still paused: our frames start
    // one frame (the pattern's own zero) before the first non-zero sample.
    size_t first = 0;
    while (first < got.size() && got[first] == 0.0f) ++first;
    ASSERT_GE(first, 2u);
    ASSERT_EQ(first % 2, 0u) << "channels out of step";
    const size_t start = first - 2;
    ASSERT_GE(got.size(), start + 2 * 4096);
    for (size_t i = 0; i < 4096; ++i) {
        const float v = float(i % 1000) / 1000.0f;
        ASSERT_EQ(got[start + 2 * i], v) << "frame " << i;
        ASSERT_EQ(got[start + 2 * i + 1], -v) << "frame " << i;
    }
    unlink(file.c_str());
    rmdir(tmpl);
}

// A device whose writes fail is lost: the output says so and stays harmless.
TEST(SdlOutput, LostDeviceIsReported) {
    ScopedEnv sdl("SDL_AUDIODRIVER", "disk");
    ScopedEnv path("SDL_DISKAUDIOFILE", "/dev/full");
    ScopedEnv delay("SDL_DISKAUDIODELAY", "1");
    RenderProbe probe;
    SdlOutput out("", 44100, probe.fn(), OutputConfig{});
    ASSERT_TRUE(pollUntil([&] { return out.failed(); }));
    out.flush();
    (void)out.latencyFrames();
}

}  // namespace
}  // namespace dravius::audio::test

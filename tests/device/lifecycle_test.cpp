// Every back end: destroying an output while it renders leaves no render
// running or to come, and flush from another thread is safe meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "audio/device/null_output.h"
#include "audio/device/pulse_output.h"
#include "audio/device/sdl_output.h"
#include "pulse_server.h"
#include "render_probe.h"

namespace dravius::audio::test {
namespace {

class OutputLifecycle : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "pulse") {
            server_ = std::make_unique<PulseServer>();
            if (!server_->started()) GTEST_SKIP() << "no private PulseAudio server: " << server_->why();
        }
    }
    std::unique_ptr<Output> open(RenderFn render) {
        const OutputConfig config{200, 10};
        if (GetParam() == "none") return std::make_unique<NullOutput>(44100, render, config);
        if (GetParam() == "sdl") return std::make_unique<SdlOutput>("", 44100, render, config);
        return openPatiently([&]() -> std::unique_ptr<Output> {
            return std::make_unique<PulseOutput>(server_->address().c_str(), PulseServer::kSinkName, 44100,
                                                 render, config);
        });
    }
    ScopedEnv sdl_{"SDL_AUDIODRIVER", "dummy"};
    std::unique_ptr<PulseServer> server_;
};

// The probe dies right after the output: a render after the destructor would
// touch freed memory (AddressSanitizer) or be seen inside.
TEST_P(OutputLifecycle, DestructionLeavesNoRenderRunning) {
    for (int round = 0; round < 8; ++round) {
        auto probe = std::make_unique<RenderProbe>();
        auto out = open(probe->fn());
        const uint64_t wanted = uint64_t(round % 3);  // at once, after the first, after two
        ASSERT_TRUE(pollUntil([&] { return probe->calls >= wanted; }));
        // Destroyed on another thread than the one that opened it.
        std::thread([&out] { out.reset(); }).join();
        EXPECT_EQ(probe->inside, 0) << "round " << round;
        probe.reset();
    }
}

TEST_P(OutputLifecycle, FlushFromAnotherThreadWhileRendering) {
    RenderProbe probe;
    auto out = open(probe.fn());
    ASSERT_TRUE(pollUntil([&] { return probe.calls >= 1; }));
    std::thread flusher([&] {
        for (int i = 0; i < 200; ++i) {
            out->flush();
            (void)out->latencyFrames();
        }
    });
    flusher.join();
    const uint64_t after = probe.calls;
    EXPECT_TRUE(pollUntil([&] { return probe.calls > after + 1; })) << "rendering stopped after flushes";
    std::thread([&] { out->flush(); }).join();
    out.reset();
    EXPECT_EQ(probe.inside, 0);
}

// The heard count is read while renders come and go, and between flushes:
// it never steps back, never passes what was rendered, and moves on. Each
// render takes a millisecond, as a busy mix would, so reads often fall while
// one is under way.
TEST_P(OutputLifecycle, HeardFramesNeverStepBack) {
    RenderProbe probe;
    RenderFn quick = probe.fn();
    auto out = open([&quick](float* o, size_t n) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        quick(o, n);
        while (std::chrono::steady_clock::now() < until) {
        }
    });
    uint64_t last = 0;
    int reads = 0;
    ASSERT_TRUE(pollUntil([&] {
        const uint64_t heard = out->heardFrames();
        const uint64_t rendered = probe.frames;  // read after: it only grows
        EXPECT_GE(heard, last) << "read " << reads;
        EXPECT_LE(heard, rendered) << "read " << reads;
        last = std::max(last, heard);
        if (++reads % 100 == 0) out->flush();
        return heard >= 2 * 44100;  // two seconds heard
    }));
}

INSTANTIATE_TEST_SUITE_P(Backends, OutputLifecycle, ::testing::Values("none", "sdl", "pulse"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace dravius::audio::test

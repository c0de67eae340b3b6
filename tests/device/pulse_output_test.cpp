// PulseAudio output against a private server with a null sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/device/pulse_output.h"
#include "audio/device/sdl_output.h"
#include "audio/error.h"
#include "pulse_monitor.h"
#include "pulse_server.h"
#include "render_probe.h"

namespace dravius::audio::test {
namespace {

class PulseOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<PulseServer>();
        if (!server_->started()) GTEST_SKIP() << "no private PulseAudio server: " << server_->why();
    }
    std::unique_ptr<PulseOutput> open(RenderProbe& probe, uint32_t bufferMs, uint32_t rate = 44100) {
        return openPatiently([&] {
            return std::make_unique<PulseOutput>(server_->address().c_str(), PulseServer::kSinkName, rate,
                                                 probe.fn(), OutputConfig{bufferMs, 20});
        });
    }
    // The properties of the one stream the server plays, once it is there.
    bool onlyStreamProperties(PulseServer::Properties& props) {
        std::optional<std::vector<PulseServer::Properties>> inputs;
        if (!pollUntil([&] {
                inputs = server_->sinkInputProperties();
                return inputs && inputs->size() == 1;
            }))
            return false;
        props = inputs->front();
        return true;
    }
    std::unique_ptr<PulseServer> server_;
};

// The latency bounds hold however late this thread reads: what waits is
// never more than was rendered, nor more than our buffer and what the sink
// holds ahead of it.
TEST_F(PulseOutputTest, RendersLargePiecesWithSaneLatency) {
    for (uint32_t rate : {44100u, 48000u}) {
        RenderProbe probe;
        auto out = open(probe, 200, rate);
        EXPECT_STREQ(out->backend(), "pulse");
        // The server grants the buffer asked for and asks for it in large
        // pieces, not in small fragments.
        const uint64_t buffer = out->bufferFrames();
        EXPECT_NEAR(double(buffer), rate * 0.2, rate * 0.01) << rate;
        EXPECT_GE(out->requestFrames(), buffer / 8) << rate;
        // Playing proper: more than the first fill was rendered.
        ASSERT_TRUE(pollUntil([&] { return probe.frames > 2 * buffer; })) << rate;
        const int64_t sinkBefore = server_->sinkLatencyUsec();
        const uint64_t latency = out->latencyFrames();
        const int64_t sinkAfter = server_->sinkLatencyUsec();
        const uint64_t rendered = probe.frames;  // read after: it only grows
        EXPECT_GT(latency, 0u) << rate;
        EXPECT_LE(latency, rendered) << rate;
        const uint64_t sink = uint64_t(std::max<int64_t>({sinkBefore, sinkAfter, 0})) * rate / 1000000;
        EXPECT_LT(latency, buffer + sink + rate / 10) << rate << " Hz, the sink holding " << sink;
        EXPECT_FALSE(out->failed());
    }
}

// Until the server plays it, everything written waits: positions taken from
// the latency must not run ahead while the stream is still starting. What
// counts as heard is never more than real time since the first render could
// have played (this server's null sink starts a new stream late, so a prompt
// reading sees nearly all it rendered as latency).
TEST_F(PulseOutputTest, StartingStreamCountsAllItHoldsAsLatency) {
    RenderProbe probe;
    auto out = open(probe, 200);
    ASSERT_TRUE(pollUntil([&] { return probe.frames >= out->bufferFrames(); }));
    const uint64_t rendered = probe.frames;  // read before: the latency covers at least these
    const uint64_t latency = out->latencyFrames();
    const double played = double(monotonicNanos() - probe.firstNanos) / 1e9 * 44100;
    EXPECT_GE(double(latency) + played, double(rendered) * 0.9) << "played at most " << played;
}

// A flush drops what the server holds and the server asks for it anew at
// once: more frames arrive after it than real time since could have played,
// by half a buffer, and that excess stays (it is what the server holds).
TEST_F(PulseOutputTest, FlushAsksForTheDroppedBufferAnew) {
    RenderProbe probe;
    auto out = open(probe, 1000);
    const uint64_t buffer = out->bufferFrames();
    // The server asks for a whole buffer first: it then holds one to drop.
    ASSERT_TRUE(pollUntil([&] { return probe.frames >= buffer; }));
    for (int round = 0; round < 3; ++round) {
        const int64_t start = monotonicNanos();
        const uint64_t before = probe.frames;  // read after the clock: what came between is not counted
        out->flush();
        EXPECT_TRUE(pollUntil([&] {
            const uint64_t got = probe.frames - before;
            const double played = double(monotonicNanos() - start) / 1e9 * 44100;  // read after
            return double(got) >= played + double(buffer) / 2;
        })) << "round " << round;
    }
}

// A seek or a stop is heard whatever the buffer: the render switches level
// and flushes; the sink's monitor shows the new level playing, after each
// flush in a row. How soon is the benchmark's to show (make bench).
TEST_F(PulseOutputTest, FlushIsHeard) {
    for (uint32_t bufferMs : {200u, 1000u}) {
        Monitor monitor(server_->address());
        ASSERT_TRUE(monitor.open());
        std::atomic<float> level{0.5f};
        auto made = openPatiently([&] {
            return std::make_unique<PulseOutput>(
                server_->address().c_str(), PulseServer::kSinkName, 44100,
                [&level](float* o, size_t n) { std::fill(o, o + 2 * n, level.load()); }, OutputConfig{bufferMs, 20});
        });
        PulseOutput& out = *made;
        // Up to 30 s of listening for each event (the sink starts late).
        int pieces = 0;
        while (!holds(monitor.next(), 0.5f)) ASSERT_LT(++pieces, 3000) << bufferMs << " ms: never played";
        // Several flushes in a row, each after the previous one was heard.
        for (int round = 0; round < 4; ++round) {
            const float now = round % 2 ? 0.5f : -0.5f;
            level = now;
            out.flush();
            pieces = 0;
            while (!holds(monitor.next(), now))
                ASSERT_LT(++pieces, 3000) << bufferMs << " ms buffer, round " << round << ": the change was never heard";
        }
    }
}

// A rewrite lands exactly on the frames it replaces. Each frame carries its
// number on the left and the rendering it came from on the right: on the
// monitor every frame follows the one before it (none lost, none twice), the
// new rendering starts at a frame rendered before it was asked for, and no
// frame of the old one is heard after the first of the new. A burst of
// requests (a player setting up its chain makes about twenty) is gathered
// into one rewrite rather than one per request.
TEST_F(PulseOutputTest, RewriteReplacesTheHeldFramesInPlace) {
    server_ = std::make_unique<PulseServer>(PulseServer::SinkFormat::Float32);
    ASSERT_TRUE(server_->started()) << server_->why();
    Monitor monitor(server_->address());
    ASSERT_TRUE(monitor.open());
    constexpr uint32_t kNumbers = 1 << 20;
    constexpr float kOld = 0.25f, kNew = 0.75f;
    std::atomic<uint64_t> rendered{0};  // written on the loop thread
    std::atomic<float> version{kOld};
    auto frames = [&](float* o, uint64_t first, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            o[2 * i] = float((first + i) % kNumbers) / kNumbers;
            o[2 * i + 1] = version.load();
        }
    };
    OutputConfig config{200, 20};
    std::atomic<int> rewrites{0};
    config.rerender = [&](float* o, size_t n) {
        rewrites.fetch_add(1);
        frames(o, rendered.load() - n, n);
        return n;
    };
    auto out = openPatiently([&] {
        return std::make_unique<PulseOutput>(
            server_->address().c_str(), PulseServer::kSinkName, 44100,
            [&](float* o, size_t n) {
                frames(o, rendered.load(), n);
                rendered.fetch_add(n);
            },
            config);
    });
    std::vector<float> heard;  // from the first frame of ours on
    auto listen = [&] {
        const auto& piece = monitor.next();
        auto from = piece.begin();
        if (heard.empty()) {
            while (from != piece.end() && from[1] != kOld) from += 2;
        }
        heard.insert(heard.end(), from, piece.end());
    };
    for (int pieces = 0; heard.empty(); ++pieces) {
        ASSERT_LT(pieces, 3000) << "never played";
        listen();
    }
    for (int i = 0; i < 50; ++i) listen();
    const uint64_t asked = rendered.load();
    version = kNew;
    for (int i = 0; i < 22; ++i) {
        out->rerender();
        // As between a player's calls: the output's thread gets to run.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    for (int i = 0; i < 60; ++i) listen();  // longer than the buffer
    // One, or two should the burst be interrupted for longer than the gathering.
    EXPECT_GE(rewrites.load(), 1);
    EXPECT_LE(rewrites.load(), 2) << "each request of the burst rewrote on its own";

    const auto number = [&](size_t j) { return uint64_t(std::lround(heard[2 * j] * kNumbers)); };
    size_t firstNew = SIZE_MAX;
    for (size_t j = 0; j < heard.size() / 2; ++j) {
        if (j > 0) {
            ASSERT_EQ(number(j), (number(j - 1) + 1) % kNumbers) << "frame " << j;
        }
        if (heard[2 * j + 1] == kNew && firstNew == SIZE_MAX) firstNew = j;
        if (firstNew != SIZE_MAX) {
            ASSERT_EQ(heard[2 * j + 1], kNew) << "frame " << j;
        } else {
            ASSERT_EQ(heard[2 * j + 1], kOld) << "frame " << j;
        }
    }
    ASSERT_NE(firstNew, SIZE_MAX) << "the new rendering was never heard";
    EXPECT_LT(number(firstNew), asked % kNumbers) << "nothing held was rewritten";
}

// Asking for a rewrite never waits for the output's thread: a player calls
// it for every effect it sets up, and an effect call held up behind a render
// lets that render mix the chain half set up (a reverb attached, all wet,
// before its mix is set). Nor does asking for the heard frame, which the
// window's tick does several times every 40 ms. Asked while a render is in
// progress (the loop thread holding the loop's lock), both return; the heard
// frame counts none of the frames being rendered, and the rewrite follows
// once the render is done.
TEST_F(PulseOutputTest, AskingForARewriteOrTheHeardFrameDoesNotWaitForARender) {
    std::mutex m;
    std::condition_variable cv;
    bool hold = false, inside = false;
    std::atomic<uint64_t> renderedBefore{0};  // frames of the renders that returned
    OutputConfig config{200, 20};
    std::atomic<int> rewrites{0};
    config.rerender = [&](float*, size_t) {
        rewrites.fetch_add(1);
        return size_t(0);
    };
    auto out = openPatiently([&] {
        return std::make_unique<PulseOutput>(
            server_->address().c_str(), PulseServer::kSinkName, 44100,
            [&](float* o, size_t n) {
                std::fill(o, o + 2 * n, 0.0f);
                std::unique_lock lock(m);
                inside = true;
                cv.notify_all();
                cv.wait(lock, [&] { return !hold; });
                inside = false;
                renderedBefore.fetch_add(n);
            },
            config);
    });
    std::unique_lock lock(m);
    hold = true;
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return inside; })) << "never rendered";
    lock.unlock();
    auto asked = std::async(std::launch::async, [&] { out->rerender(); });
    const bool returned = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    auto heard = std::async(std::launch::async, [&] { return out->heardFrames(); });
    const bool answered = heard.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const uint64_t rendered = renderedBefore.load();  // the render held still runs: none added since
    lock.lock();
    hold = false;
    cv.notify_all();
    lock.unlock();
    asked.wait();
    EXPECT_TRUE(returned) << "rerender() waited for the render to end";
    EXPECT_TRUE(answered) << "heardFrames() waited for the render to end";
    EXPECT_LE(heard.get(), rendered);
    EXPECT_TRUE(pollUntil([&] { return rewrites.load() == 1; }));
}

// With a silence probe the stream is dropped once the mix is silent (the
// server then has no stream of ours), but only after every frame of sound
// rendered before was played: the monitor hears all of them, none cut off.
// A flush plays again, and so on.
TEST_F(PulseOutputTest, SilenceDropsTheStreamOnlyOnceTheSoundWasPlayed) {
    Monitor monitor(server_->address());
    ASSERT_TRUE(monitor.open());
    std::atomic<bool> sounding{false};
    std::atomic<uint64_t> soundFrames{0};
    auto render = [&](float* o, size_t n) {
        const bool on = sounding.load();
        std::fill(o, o + 2 * n, on ? 0.5f : 0.0f);
        if (on) soundFrames += n;
    };
    auto out = openPatiently([&] {
        return std::make_unique<PulseOutput>(server_->address().c_str(), PulseServer::kSinkName, 44100, render,
                                             OutputConfig{200, 20, [&] { return !sounding.load(); }});
    });
    EXPECT_TRUE(pollUntil([&] { return out->dropped(); }));
    EXPECT_EQ(server_->sinkInputs(), 0);
    for (int round = 0; round < 2; ++round) {
        sounding = true;
        out->flush();
        EXPECT_FALSE(out->dropped());
        EXPECT_EQ(server_->sinkInputs(), 1);
        uint64_t heard = 0;
        int pieces = 0;
        auto listen = [&] {
            const std::vector<float>& p = monitor.next();
            for (size_t i = 0; i < p.size(); i += 2) heard += std::abs(p[i] - 0.5f) < 0.01f;
            return heard;
        };
        while (listen() == 0) ASSERT_LT(++pieces, 3000) << "round " << round << ": never played";
        while (soundFrames < 44100 / 2) listen();  // half a second of sound
        sounding = false;
        ASSERT_TRUE(pollUntil([&] { return out->dropped(); })) << "round " << round;
        // All that was rendered plays out before the drop: listen until a
        // second of silence has followed the last of it.
        for (int quiet = 0; quiet < 100;) {
            const uint64_t before = heard;
            quiet = listen() == before ? quiet + 1 : 0;
        }
        EXPECT_NEAR(double(heard), double(soundFrames.exchange(0)), 441.0) << "round " << round;
    }
}

TEST_F(PulseOutputTest, ServerGoingAwayStopsRenderingHarmlessly) {
    RenderProbe probe;
    auto out = open(probe, 200);
    ASSERT_TRUE(pollUntil([&] { return probe.calls >= 2; }));
    server_->kill();
    ASSERT_TRUE(pollUntil([&] { return out->failed(); }));
    EXPECT_EQ(probe.inside, 0);
    EXPECT_EQ(out->latencyFrames(), 0u);
    out->flush();
    out.reset();
}

TEST_F(PulseOutputTest, UnknownSinkIsADriverError) {
    RenderProbe probe;
    try {
        PulseOutput out(server_->address().c_str(), "no_such_sink", 44100, probe.fn(), OutputConfig{});
        FAIL() << "opened a sink that does not exist";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), BASS_ERROR_DRIVER);
    }
    EXPECT_EQ(probe.calls, 0u);
}

// With a server answering, the default device and device 1 are its sinks.
// On a loaded machine the server may answer the library's quick probe too
// late, and the library then rightly goes on without it: such a try is made
// again, within a generous deadline.
// The sound panel shows the stream under the running program's name and
// icon (this test program's here, "device_tests"), as music.
TEST_F(PulseOutputTest, StreamCarriesTheProgramsNameIconAndRole) {
    RenderProbe probe;
    auto out = open(probe, 100);
    PulseServer::Properties props;
    ASSERT_TRUE(onlyStreamProperties(props)) << "the stream never reached the server";
    EXPECT_EQ(props["application.name"], "Device_tests");
    EXPECT_EQ(props["application.icon_name"], "device_tests");
    EXPECT_EQ(props["application.id"], "device_tests");
    EXPECT_EQ(props["media.role"], "music");
}

// SDL's own PulseAudio back end, the fallback's way to the same server:
// the hint gives its stream the program's name. (SDL 2.26 passes the music
// role only through its PipeWire back end.)
TEST_F(PulseOutputTest, SdlFallbackStreamCarriesTheProgramsName) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "SDL's PulseAudio back end leaks small blocks of libpulse in its own start-up";
#endif
    ScopedEnv sdl("SDL_AUDIODRIVER", "pulseaudio");
    ScopedEnv pulse("PULSE_SERVER", server_->address().c_str());
    RenderProbe probe;
    std::unique_ptr<SdlOutput> out;
    try {
        out = openPatiently([&] { return std::make_unique<SdlOutput>("", 44100, probe.fn(), OutputConfig{}); });
    } catch (const Error& e) {
        GTEST_SKIP() << "SDL has no PulseAudio back end here: " << e.what();
    }
    PulseServer::Properties props;
    ASSERT_TRUE(onlyStreamProperties(props)) << "the stream never reached the server";
    EXPECT_EQ(props["application.name"], "Device_tests");
}

TEST_F(PulseOutputTest, DeviceNumbersReachTheServer) {
    ScopedEnv env("PULSE_SERVER", server_->address().c_str());
    ScopedEnv sdl("SDL_AUDIODRIVER", "dummy");
    std::vector<DeviceInfo> devices;
    ASSERT_TRUE(pollUntil([&] {
        devices = listOutputDevices();
        return !devices.empty() && devices[0].backend == "pulse";
    })) << "the server's sinks were never listed";
    EXPECT_EQ(devices[0].id, PulseServer::kSinkName);
    EXPECT_FALSE(devices[0].name.empty());
    for (int device : {-1, 1}) {
        std::unique_ptr<RenderProbe> probe;  // a fresh one for each try, made before its output
        std::unique_ptr<Output> out;
        ASSERT_TRUE(pollUntil([&] {
            out.reset();
            probe = std::make_unique<RenderProbe>();
            out = openPatiently([&] { return openOutput(device, 44100, probe->fn(), OutputConfig{}); });
            return std::string(out->backend()) == "pulse";
        })) << device << " never opened the server's sink";
        EXPECT_TRUE(pollUntil([&] { return probe->calls >= 1; })) << device;
    }
    RenderProbe probe;
    EXPECT_THROW(openOutput(int(devices.size()) + 1, 44100, probe.fn(), OutputConfig{}), Error);
}

}  // namespace
}  // namespace dravius::audio::test

// The C API on the default device when that is a PulseAudio server (a private
// one with a null sink): a start and a seek are heard, and the position
// reports them without running ahead of what was heard. How soon they are
// heard is measured by the benchmark (make bench), not here: these run on
// loaded machines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/bass.h"
#include "pulse_monitor.h"
#include "ramp_wave.h"
#include "pulse_server.h"
#include "render_probe.h"

namespace dravius::audio::test {
namespace {

constexpr uint32_t kRate = 44100;
constexpr uint64_t kFrameBytes = 8;  // stereo float

double msSince(int64_t start) { return double(monotonicNanos() - start) / 1e6; }

// How far the position may lead real time since the action: libpulse's
// interpolated clock runs ahead of the server by tens of milliseconds on a
// loaded machine (the output then holds the heard count until it is true
// again). A position that counted what was sent rather than heard would lead
// by the whole 200 ms buffer, twice this.
constexpr uint64_t kLeadFrames = kRate / 10;

// Reads the sink's monitor on a thread of its own and keeps, for each 10 ms
// piece heard, the ramp's frame at its end, and whether sound was heard.
class Listener {
public:
    Listener(const std::string& server, const Ramp* ramp) : monitor_(server), ramp_(ramp) {
        if (monitor_.open()) thread_ = std::thread([this] { run(); });
    }
    ~Listener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool open() const { return monitor_.open(); }
    // How many pieces were heard so far: a mark for heardSince().
    size_t pieces() const {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }
    // Whether a piece heard after `mark` pieces ended on a frame in [from, to).
    bool heardSince(size_t mark, int64_t from, int64_t to) const {
        std::lock_guard lock(mutex_);
        return std::any_of(frames_.begin() + std::min(mark, frames_.size()), frames_.end(),
                           [&](int64_t f) { return f >= from && f < to; });
    }
    // Whether a sample above 0.05 was heard.
    bool heardSound() const { return sound_.load(); }

private:
    void run() {
        while (!stop_) {
            const std::vector<float>& piece = monitor_.next();
            if (std::any_of(piece.begin(), piece.end(), [](float v) { return std::abs(v) > 0.05f; })) sound_ = true;
            const int64_t frame = ramp_ ? ramp_->frameOf(piece[piece.size() - 2]) : -1;
            std::lock_guard lock(mutex_);
            frames_.push_back(frame);
        }
    }
    Monitor monitor_;
    const Ramp* ramp_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> sound_{false};
    mutable std::mutex mutex_;
    std::vector<int64_t> frames_;  // listener thread appends, the test's reads; under mutex_
    std::thread thread_;  // last: starts once the rest is made
};

// Each test listens first, waits until the sink renders only a little ahead
// (an idle null sink has rendered up to two seconds of silence, which no
// stream joining it can rewind; a desktop server's sink is suspended instead),
// then opens the default device.
class PulseApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<PulseServer>();
        if (!server_->started()) GTEST_SKIP() << "no private PulseAudio server: " << server_->why();
        env_ = std::make_unique<ScopedEnv>("PULSE_SERVER", server_->address().c_str());
    }
    void TearDown() override { BASS_Free(); }
    void listenAndInit(const Listener& listener) {
        ASSERT_TRUE(listener.open());
        ASSERT_TRUE(pollUntil([&] {
            const int64_t usec = server_->sinkLatencyUsec();
            return usec >= 0 && usec < 30000;
        })) << "the sink never settled";
        // On a loaded machine the server may answer the library's quick
        // probe too late, and the library then rightly plays through SDL
        // instead: such a try is made again, within a generous deadline.
        ASSERT_TRUE(pollUntil([&] {
            if (!BASS_Init(-1, kRate, 0, nullptr, nullptr)) return false;
            if (server_->sinkInputs() > 0) return true;
            BASS_Free();
            return false;
        })) << "the default device never played into the server: " << BASS_ErrorGetCode();
    }
    std::unique_ptr<PulseServer> server_;
    std::unique_ptr<ScopedEnv> env_;
    ScopedEnv sdl_{"SDL_AUDIODRIVER", "dummy"};
    // What the streams read, on their decoding threads, until TearDown's BASS_Free.
    double phase_ = 0;
    std::unique_ptr<Ramp> ramp_;
};

// A 440 Hz tone at half scale.
DWORD tone(HSTREAM, void* buffer, DWORD length, void* user) {
    auto* phase = static_cast<double*>(user);
    auto* out = static_cast<float*>(buffer);
    const DWORD frames = length / kFrameBytes;
    for (DWORD i = 0; i < frames; ++i) {
        out[2 * i] = out[2 * i + 1] = float(0.5 * std::sin(*phase));
        *phase += 2 * M_PI * 440.0 / kRate;
    }
    return frames * kFrameBytes;
}

// The output was filled with silence since Init: Play must not wait behind
// it. The position counts what was heard, not what was sent: never more than
// the time since Play (and a margin), however late this thread reads it.
TEST_F(PulseApiTest, FirstPlayIsHeardAndCounted) {
    Listener listener(server_->address(), nullptr);
    listenAndInit(listener);
    const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, &tone, &phase_);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    const int64_t start = monotonicNanos();
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(pollUntil([&] {
        const QWORD pos = BASS_ChannelGetPosition(h, BASS_POS_BYTE) / kFrameBytes;
        EXPECT_LE(pos, uint64_t(msSince(start) * kRate / 1000) + kLeadFrames);
        return pos > kRate / 5;
    })) << "the position never moved on";
    EXPECT_TRUE(pollUntil([&] { return listener.heardSound(); })) << "the tone was never heard";
}

// Forward and back: the position reads the target at once, moves on from it
// no faster than real time, and the sink plays the target's frames next.
TEST_F(PulseApiTest, SeekIsHeardAndCountedFromTheTarget) {
    // Long enough that a slow machine never plays through a target by itself.
    ramp_ = std::make_unique<Ramp>(20 * kRate);
    const Ramp& ramp = *ramp_;
    Listener listener(server_->address(), &ramp);
    listenAndInit(listener);
    const HSTREAM h = BASS_StreamCreateFile(TRUE, ramp.file.data(), 0, ramp.file.size(), BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(pollUntil([&] { return listener.heardSince(0, 0, int64_t(ramp.frames)); }));
    for (double seconds : {10.0, 4.0, 14.0}) {
        const uint64_t target = uint64_t(seconds * kRate);
        const size_t mark = listener.pieces();
        const int64_t start = monotonicNanos();
        ASSERT_TRUE(BASS_ChannelSetPosition(h, target * kFrameBytes, BASS_POS_BYTE));
        ASSERT_TRUE(pollUntil([&] {
            const QWORD pos = BASS_ChannelGetPosition(h, BASS_POS_BYTE) / kFrameBytes;
            EXPECT_GE(pos, target) << seconds << " s";
            EXPECT_LE(pos, target + uint64_t(msSince(start) * kRate / 1000) + kLeadFrames) << seconds << " s";
            return pos > target;
        })) << seconds << " s: the position never moved on";
        // A piece ends at most 10 ms of frames into the target, plus what
        // the monitor reads ahead; the frames before the seek are far off.
        EXPECT_TRUE(pollUntil([&] { return listener.heardSince(mark, int64_t(target), int64_t(target + kRate / 5)); }))
            << seconds << " s: the target's frames were never heard";
    }
}

}  // namespace
}  // namespace dravius::audio::test

// Playing on the no-sound device (device 0), whose mixer runs in real time:
// transport states and positions, positions against a steady clock, seeks,
// the end and loop wraps as heard, syncs as heard and as mixed, the chain
// while playing, CPU load and FFT data.
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "support.h"

namespace dravius::audio::test {
namespace {

// A DSP that keeps the source frame index of everything the mixer processed.
struct Tap {
    std::mutex mutex;
    std::vector<uint64_t> frames;
    std::atomic<uint64_t> calls{0};
    std::atomic<std::thread::id> thread{};

    static void proc(HDSP, DWORD, void* buffer, DWORD length, void* user) {
        auto& t = *static_cast<Tap*>(user);
        const float* f = static_cast<const float*>(buffer);
        {
            std::lock_guard lock(t.mutex);
            for (DWORD i = 0; i < length / 8; ++i) t.frames.push_back(frameIndex(f[2 * i], f[2 * i + 1]));
        }
        t.thread.store(std::this_thread::get_id());
        t.calls.fetch_add(1);
    }
    std::vector<uint64_t> snapshot() {
        std::lock_guard lock(mutex);
        return frames;
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
};

QWORD position(HSTREAM h) { return BASS_ChannelGetPosition(h, BASS_POS_BYTE); }
double heardSeconds(HSTREAM h) { return BASS_ChannelBytes2Seconds(h, position(h)); }

class Playback : public LibraryTest {
protected:
    void TearDown() override {
        for (HSTREAM h : made_) BASS_StreamFree(h);
    }
    HSTREAM make(uint64_t frames, DWORD flags, uint32_t rate = kRate) {
        const HSTREAM h = signalStream(frames, flags, rate);
        EXPECT_NE(h, 0u);
        made_.push_back(h);
        return h;
    }
    // Lets the device play on until `clock` (a playing stream) is `seconds`
    // further: real time observed, not slept.
    void letPlay(HSTREAM clock, double seconds) {
        const QWORD from = position(clock);
        const QWORD bytes = BASS_ChannelSeconds2Bytes(clock, seconds);
        ASSERT_TRUE(waitFor([&] { return position(clock) >= from + bytes; }));
    }
    // State the callbacks use lives as long as the fixture, whose TearDown
    // frees the streams first, even when a test stops early.
    template <class T>
    T& keep() {
        auto p = std::make_shared<T>();
        kept_.push_back(p);
        return *p;
    }
    std::vector<std::shared_ptr<void>> kept_;
    std::vector<HSTREAM> made_;
};

double clockSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A heard position against the steady clock read right after it: a reading
// this thread took late only seems further behind the clock.
struct Reading {
    double heard = 0, clock = 0;  // seconds
    double behind() const { return clock - heard; }
};

// Of the readings over `window` seconds, the one least behind the clock: the
// one this thread took promptly, when the device had just moved on.
Reading leastBehind(HSTREAM h, double window) {
    Reading best{0, 0};
    bool any = false;
    const double end = clockSeconds() + window;
    EXPECT_TRUE(waitFor([&] {
        const double heard = BASS_ChannelBytes2Seconds(h, position(h));
        const Reading r{heard, clockSeconds()};
        if (!any || r.behind() < best.behind()) best = r;
        any = true;
        return r.clock >= end;
    }));
    return best;
}

// Over three seconds the heard position keeps pace with the steady clock.
// Each end of the span is the promptest reading of half a second, so a busy
// machine that delays this thread (or the start of playing) does not count.
TEST_F(Playback, PositionAdvancesInRealTime) {
    for (uint32_t rate : {kRate, 48000u}) {  // the second one is resampled to the device
        SCOPED_TRACE(rate);
        const HSTREAM h = make(uint64_t(rate) * 120, BASS_SAMPLE_FLOAT, rate);
        ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
        EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PLAYING));
        ASSERT_TRUE(waitFor([&] { return position(h) > 0; }));
        const Reading first = leastBehind(h, 0.5);
        ASSERT_TRUE(waitFor([&] { return clockSeconds() >= first.clock + 2.5; }));
        const Reading last = leastBehind(h, 0.5);
        const double speed = (last.heard - first.heard) / (last.clock - first.clock);
        EXPECT_NEAR(speed, 1.0, 0.05) << "seconds of audio heard per second";
        BASS_ChannelStop(h);
    }
}

TEST_F(Playback, PauseStopAndPlayKeepOrResetThePosition) {
    const HSTREAM clock = make(kRate * 600, BASS_SAMPLE_FLOAT);
    const HSTREAM h = make(kRate * 600, 0);
    ASSERT_TRUE(BASS_ChannelPlay(clock, FALSE));
    EXPECT_FALSE(BASS_ChannelPause(h));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    letPlay(clock, 0.3);

    ASSERT_TRUE(BASS_ChannelPause(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PAUSED));
    EXPECT_FALSE(BASS_ChannelPause(h));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    const QWORD paused = position(h);
    EXPECT_GT(paused, 0u);
    EXPECT_EQ(paused % 4, 0u);
    letPlay(clock, 0.2);
    EXPECT_EQ(position(h), paused);

    // Resuming continues from there, and moves on no further than the clock
    // stream, which plays on the same device, did meanwhile.
    const double clockAtResume = heardSeconds(clock);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    EXPECT_GE(position(h), paused);
    letPlay(clock, 0.2);
    const QWORD resumed = position(h);
    EXPECT_GT(resumed, paused + BASS_ChannelSeconds2Bytes(h, 0.1));
    EXPECT_LE(BASS_ChannelBytes2Seconds(h, resumed - paused), heardSeconds(clock) - clockAtResume + 0.05);

    // Stop keeps the position; Play resumes there; Play(TRUE) restarts.
    ASSERT_TRUE(BASS_ChannelStop(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_STOPPED));
    const QWORD stopped = position(h);
    EXPECT_GE(stopped, resumed);
    letPlay(clock, 0.1);
    EXPECT_EQ(position(h), stopped);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    letPlay(clock, 0.1);
    EXPECT_GT(position(h), stopped);
    // Restarted: no further from the start than the clock moved since.
    const double clockAtRestart = heardSeconds(clock);
    ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
    const double restarted = heardSeconds(h);
    EXPECT_LE(restarted, heardSeconds(clock) - clockAtRestart + 0.05);
    letPlay(clock, 0.1);
    const double later = heardSeconds(h);
    EXPECT_GT(later, restarted);
    EXPECT_LE(later, heardSeconds(clock) - clockAtRestart + 0.05);
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PLAYING));
}

// The frames the tap saw from `at` on, counting on from it, after the first
// `skip` it had seen; 0 when `at` never came.
uint64_t runFrom(const std::vector<uint64_t>& frames, size_t skip, uint64_t at) {
    auto it = std::find(frames.begin() + std::min(skip, frames.size()), frames.end(), at);
    uint64_t run = 0;
    while (it != frames.end() && *it == at + run) ++it, ++run;
    return run;
}

// The heard position reads the target at once and then runs no further
// ahead of it than the mixer has processed from it (the tap, read after it);
// the mixer's output jumped to exactly that frame and runs on from it.
TEST_F(Playback, SeekIsHeardFromItsFrame) {
    const HSTREAM h = make(kRate * 60, BASS_SAMPLE_FLOAT);
    Tap& tap = keep<Tap>();
    BASS_ChannelSetDSP(h, Tap::proc, &tap, 0);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(waitFor([&] { return position(h) > 0; }));
    const uint64_t frame = 441000;
    const QWORD target = frame * 8 + 5;  // inside a frame: its start
    const size_t before = tap.size();  // read before the seek: all that follows may be the target's
    ASSERT_TRUE(BASS_ChannelSetPosition(h, target, BASS_POS_BYTE));
    auto checkHeard = [&](const char* when) {
        const QWORD pos = position(h);
        const uint64_t mixed = runFrom(tap.snapshot(), before, frame);  // read after
        EXPECT_GE(pos, frame * 8) << when;
        EXPECT_LE(pos, (frame + mixed) * 8) << when << ": heard more than was mixed from the target";
    };
    checkHeard("right after the seek");
    ASSERT_TRUE(waitFor([&] { return position(h) > frame * 8 + 8000; }));
    checkHeard("playing on");
    const auto frames = tap.snapshot();
    auto at = std::find(frames.begin() + before, frames.end(), frame);
    ASSERT_NE(at, frames.end());
    for (auto it = at; it != frames.end(); ++it) ASSERT_EQ(*it, frame + uint64_t(it - at));
    EXPECT_FALSE(BASS_ChannelSetPosition(h, QWORD(kRate) * 61 * 8, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
}


// A drag of the position bar while paused: quick seeks, then Play. The
// first frame the chain gives after the resume is the last seek's, exactly,
// and it runs on from there. Each round the reverb, all wet since it was
// set, is turned dry while paused: that change lands at the resume instead
// of fading the first milliseconds of the new sound in from the old mix.
TEST_F(Playback, DragWhilePausedResumesExactlyAtTheLastSeek) {
    const HSTREAM h = make(kRate * 120, BASS_SAMPLE_FLOAT);
    const HSTREAM clock = make(kRate * 600, BASS_SAMPLE_FLOAT);
    Tap& tap = keep<Tap>();
    Tap& clockTap = keep<Tap>();
    BASS_ChannelSetDSP(h, Tap::proc, &tap, -1);  // after the reverb
    BASS_ChannelSetDSP(clock, Tap::proc, &clockTap, 0);
    ASSERT_TRUE(BASS_ChannelPlay(clock, FALSE));
    const BASS_DX8_REVERB dry{0, -96, 1000, 0.001f};
    for (uint64_t round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const HFX reverb = BASS_ChannelSetFX(h, BASS_FX_DX8_REVERB, 0);
        ASSERT_NE(reverb, 0u);
        const size_t before = tap.size();
        ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
        ASSERT_TRUE(waitFor([&] { return tap.size() > before; }));
        ASSERT_TRUE(BASS_ChannelPause(h));
        // A block the mixer began before the pause has ended once the clock
        // stream has gone through two more.
        const uint64_t calls = clockTap.calls.load();
        ASSERT_TRUE(waitFor([&] { return clockTap.calls.load() >= calls + 2; }));
        ASSERT_TRUE(BASS_FXSetParameters(reverb, &dry));
        const size_t paused = tap.size();
        uint64_t last = 0;
        for (uint64_t step = 1; step <= 4; ++step) {
            last = step * 500000 + round * 1001;
            ASSERT_TRUE(BASS_ChannelSetPosition(h, last * 8, BASS_POS_BYTE));
        }
        ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
        ASSERT_TRUE(waitFor([&] { return tap.size() >= paused + 2000; }));
        const auto frames = tap.snapshot();
        for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(frames[paused + i], last + i) << "frame " << i << " after the resume";
        ASSERT_TRUE(BASS_ChannelRemoveFX(h, reverb));
    }
}

struct Heard {
    std::atomic<int> calls{0};
    std::atomic<std::thread::id> thread{};
    std::atomic<QWORD> positionThen{0};
    HSTREAM channel = 0;
    static void proc(HSYNC, DWORD channel, DWORD, void* user) {
        auto& h = *static_cast<Heard*>(user);
        h.thread.store(std::this_thread::get_id());
        h.positionThen.store(BASS_ChannelGetPosition(channel, BASS_POS_BYTE));
        h.calls.fetch_add(1);
    }
};

TEST_F(Playback, StreamEndsWhenItsLastFrameIsHeard) {
    const HSTREAM h = make(kRate / 4, BASS_SAMPLE_FLOAT);
    Heard& end = keep<Heard>();
    Tap& tap = keep<Tap>();
    BASS_ChannelSetDSP(h, Tap::proc, &tap, 0);
    ASSERT_TRUE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, Heard::proc, &end));
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(waitFor([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
    EXPECT_EQ(position(h), QWORD(kRate / 4) * 8);
    ASSERT_TRUE(waitFor([&] { return end.calls.load() == 1; }));
    // Called on a library thread, not the mixer's, once the end was heard.
    EXPECT_NE(end.thread.load(), tap.thread.load());
    EXPECT_NE(end.thread.load(), std::this_thread::get_id());
    EXPECT_GE(end.positionThen.load(), QWORD(kRate / 4) * 8 - BASS_ChannelSeconds2Bytes(h, 0.03));
    // Play after the end starts again from the beginning: the first frame
    // the mixer processes next is frame 0.
    const size_t before = tap.size();
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    const QWORD restarted = position(h);
    EXPECT_TRUE(restarted < QWORD(kRate / 4) * 8 || end.calls.load() == 2) << "still at the end";
    ASSERT_TRUE(waitFor([&] { return tap.size() > before; }));
    EXPECT_EQ(tap.snapshot()[before], 0u);
    ASSERT_TRUE(waitFor([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
    ASSERT_TRUE(waitFor([&] { return end.calls.load() == 2; }));
}

TEST_F(Playback, PositionSyncIsCalledWhenItsFrameIsHeard) {
    const HSTREAM h = make(kRate * 10, BASS_SAMPLE_FLOAT);
    Heard& heard = keep<Heard>();
    const QWORD at = BASS_ChannelSeconds2Bytes(h, 0.25);
    ASSERT_TRUE(BASS_ChannelSetSync(h, BASS_SYNC_POS, at, Heard::proc, &heard));
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(waitFor([&] { return heard.calls.load() == 1; }));
    // Not before it is heard, and not at some later event (the end is 10 s
    // off; the sync's thread may be slow on a busy machine).
    EXPECT_GE(heard.positionThen.load(), at);
    EXPECT_LT(heard.positionThen.load(), at + BASS_ChannelSeconds2Bytes(h, 3.0));
}

TEST_F(Playback, LoopWrapsWithoutAGapAndTheSyncsHearIt) {
    const uint64_t length = 3000;
    const HSTREAM h = make(length, BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP);
    Tap& tap = keep<Tap>();
    Heard& wraps = keep<Heard>();
    BASS_ChannelSetDSP(h, Tap::proc, &tap, 0);
    BASS_ChannelSetSync(h, BASS_SYNC_END, 0, Heard::proc, &wraps);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(waitFor([&] { return tap.size() > 10 * length && wraps.calls.load() >= 5; }));
    const auto frames = tap.snapshot();
    for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i], i % length) << "processed frame " << i;
    EXPECT_LT(position(h), length * 8);
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PLAYING));
}

TEST_F(Playback, MixtimeLoopIsSeamlessWhilePlaying) {
    const uint64_t a = 5000, b = 12345;
    const HSTREAM h = make(kRate * 10, BASS_SAMPLE_FLOAT);
    Tap& tap = keep<Tap>();
    SeekBack& loop = keep<SeekBack>();
    loop.to = a * 8;
    BASS_ChannelSetDSP(h, Tap::proc, &tap, 0);
    ASSERT_TRUE(BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME, b * 8, SeekBack::proc, &loop));
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(waitFor([&] { return loop.calls.load() >= 4; }));
    const auto frames = tap.snapshot();
    ASSERT_GE(frames.size(), b + 3 * (b - a));
    for (size_t i = 0; i < frames.size(); ++i) {
        const uint64_t want = i < b ? i : a + (i - b) % (b - a);
        ASSERT_EQ(frames[i], want) << "processed frame " << i;
    }
    // And the heard position stays inside the loop.
    EXPECT_LE(position(h), b * 8);
}

TEST_F(Playback, ChainChangesTakeEffectWhilePlaying) {
    const HSTREAM h = make(kRate * 60, BASS_SAMPLE_FLOAT);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    Tap& tap = keep<Tap>();
    const HDSP dsp = BASS_ChannelSetDSP(h, Tap::proc, &tap, 0);
    ASSERT_TRUE(waitFor([&] { return tap.calls.load() > 0; }));
    ASSERT_TRUE(BASS_ChannelRemoveDSP(h, dsp));
    const uint64_t calls = tap.calls.load();
    letPlay(h, 0.1);
    EXPECT_EQ(tap.calls.load(), calls);
    // Freeing the stream while a DSP runs: it is not called after StreamFree returns.
    Tap& second = keep<Tap>();
    BASS_ChannelSetDSP(h, Tap::proc, &second, 0);
    ASSERT_TRUE(waitFor([&] { return second.calls.load() > 0; }));
    const HSTREAM clock = make(kRate * 60, BASS_SAMPLE_FLOAT);
    BASS_ChannelPlay(clock, FALSE);
    ASSERT_TRUE(BASS_StreamFree(h));
    const uint64_t after = second.calls.load();
    letPlay(clock, 0.1);
    EXPECT_EQ(second.calls.load(), after);
}

void CALLBACK_busy(HDSP, DWORD, void*, DWORD, void*) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
    while (std::chrono::steady_clock::now() < until) {
    }
}

TEST_F(Playback, CpuCountsTheTimeSpentMixing) {
    const HSTREAM h = make(kRate * 60, BASS_SAMPLE_FLOAT);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    letPlay(h, 0.5);
    const float idle = BASS_GetCPU();
    EXPECT_GE(idle, 0.0f);
    EXPECT_LT(idle, 20.0f);
    // A DSP that takes 3 ms of every 10 ms block shows as about 30%.
    BASS_ChannelSetDSP(h, CALLBACK_busy, nullptr, 0);
    letPlay(h, 2.0);
    const float busy = BASS_GetCPU();
    EXPECT_GT(busy, 15.0f);
    EXPECT_LT(busy, 95.0f);
}

TEST_F(Playback, FftIsOfWhatIsHeardAndOnlyWhilePlaying) {
    Sine& sine = keep<Sine>();
    sine.step = 2 * M_PI * 20 / 1024;
    const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, Sine::proc, &sine);
    made_.push_back(h);
    float fft[512] = {-5};
    EXPECT_EQ(BASS_ChannelGetData(h, fft, BASS_DATA_FFT1024), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_EQ(fft[0], -5);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(waitFor([&] { return position(h) > 2048 * 8; }));
    ASSERT_EQ(BASS_ChannelGetData(h, fft, BASS_DATA_FFT1024), 2048u);
    EXPECT_NEAR(fft[20], 1.0, 0.05);
    EXPECT_LT(fft[15], 0.01);
    EXPECT_LT(fft[25], 0.01);
    ASSERT_TRUE(BASS_ChannelPause(h));
    fft[0] = -5;
    EXPECT_EQ(BASS_ChannelGetData(h, fft, BASS_DATA_FFT1024), DWORD(-1));
    EXPECT_EQ(fft[0], -5);
}

TEST_F(Playback, FilesPlayThroughTheDecodingThread) {
    const std::string path = std::string(DRAVIUS_FIXTURES) + "/stereo.ogg";
    const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    made_.push_back(h);
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_OGG));
    EXPECT_STREQ(info.filename, path.c_str());
    FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_END), QWORD(size));
    const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    ASSERT_NE(length, QWORD(-1));
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(waitFor([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }, 30));
    EXPECT_EQ(position(h), length);
    EXPECT_GT(BASS_StreamGetFilePosition(h, BASS_FILEPOS_CURRENT), 0u);
}

TEST_F(Playback, AttributesAreCheckedAndKept) {
    const HSTREAM h = make(kRate, BASS_SAMPLE_FLOAT);
    float v = 0;
    ASSERT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &v));
    EXPECT_EQ(v, 1.0f);
    ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_PAN, -0.6f));
    ASSERT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_PAN, &v));
    EXPECT_EQ(v, -0.6f);
    for (float bad : {-1.01f, 1.01f, NAN}) {
        EXPECT_FALSE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_PAN, bad));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    }
    EXPECT_FALSE(BASS_ChannelSetAttribute(h, 99, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    ASSERT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_PAN, &v));
    EXPECT_EQ(v, -0.6f);
}

}  // namespace
}  // namespace dravius::audio::test

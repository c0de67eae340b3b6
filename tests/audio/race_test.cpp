// Sets and removals racing the mixer, seeks from syncs on the mixing thread,
// and the library freed while its threads are busy, for the ThreadSanitizer
// build: callbacks never run after their removal (or BASS_Free) returns,
// nothing deadlocks, and callbacks may change their own channel from the
// mixing thread.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "support.h"

namespace dravius::audio::test {
namespace {

struct Guarded {
    std::atomic<bool> removed{false};  // set once RemoveDSP (or StreamFree) has returned
    std::atomic<int> lateCalls{0};
    std::atomic<uint64_t> calls{0};
    static void proc(HDSP, DWORD, void* buffer, DWORD length, void* user) {
        auto& g = *static_cast<Guarded*>(user);
        if (g.removed.load()) g.lateCalls.fetch_add(1);
        auto* f = static_cast<float*>(buffer);
        for (DWORD i = 0; i < length / 4; ++i) f[i] *= 0.999f;
        g.calls.fetch_add(1);
    }
};

// A DSP that removes itself from inside its own call, on the mixing thread.
struct SelfRemoving {
    std::atomic<HDSP> handle{0};
    std::atomic<int> calls{0};
    std::atomic<bool> removeOk{false};
    static void proc(HDSP h, DWORD channel, void*, DWORD, void* user) {
        auto& s = *static_cast<SelfRemoving*>(user);
        if (s.calls.fetch_add(1) == 0) s.removeOk.store(BASS_ChannelRemoveDSP(channel, h) == TRUE);
    }
};

// Frees its own channel from a MIXTIME sync, on the mixing thread.
struct FreeSelf {
    std::atomic<int> calls{0};
    std::atomic<bool> freed{false};
    static void proc(HSYNC, DWORD channel, DWORD, void* user) {
        auto& f = *static_cast<FreeSelf*>(user);
        f.freed.store(BASS_StreamFree(channel) == TRUE);
        f.calls.fetch_add(1);
    }
};

// Frees a stream when the test leaves its scope, early or not; declared after
// the state its callbacks use, so it goes first.
struct Owned {
    HSTREAM h;
    ~Owned() { BASS_StreamFree(h); }
};

using Races = LibraryTest;

TEST_F(Races, ChainAndSyncChangesRaceTheMixer) {
    SeekBack loop;
    std::vector<std::unique_ptr<Guarded>> dsps;
    const HSTREAM h = signalStream(kRate * 2, BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP);
    Owned owned{h};
    loop.to = 1000 * 8;
    ASSERT_TRUE(BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 9000 * 8, SeekBack::proc, &loop));
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    std::mt19937 random(7);
    for (int i = 0; i < 60; ++i) {
        auto g = std::make_unique<Guarded>();
        const HDSP dsp = BASS_ChannelSetDSP(h, Guarded::proc, g.get(), i % 5 - 2);
        ASSERT_NE(dsp, 0u);
        const HFX fx = BASS_ChannelSetFX(h, i % 2 ? BASS_FX_DX8_PARAMEQ : BASS_FX_DX8_REVERB, i % 3);
        ASSERT_NE(fx, 0u);
        const HSYNC sync = BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME, QWORD(random() % 8000) * 8,
                                               SeekBack::proc, &loop);
        ASSERT_TRUE(waitFor([&] { return g->calls.load() > 0; }));
        loop.to = QWORD(random() % 8000) * 8;
        BASS_ChannelSetPosition(h, QWORD(random() % 8000) * 8, BASS_POS_BYTE);
        BASS_ChannelSetAttribute(h, BASS_ATTRIB_PAN, float(i % 3) - 1.0f);
        BASS_ChannelGetPosition(h, BASS_POS_BYTE);
        float fft[512];
        BASS_ChannelGetData(h, fft, BASS_DATA_FFT1024);
        ASSERT_TRUE(BASS_ChannelRemoveDSP(h, dsp));
        g->removed = true;
        ASSERT_TRUE(BASS_ChannelRemoveFX(h, fx));
        ASSERT_TRUE(BASS_ChannelRemoveSync(h, sync));
        if (i % 10 == 9) BASS_ChannelPause(h), BASS_ChannelPlay(h, FALSE);
        dsps.push_back(std::move(g));
    }
    // Let the mixer run over the removed ones a while longer.
    const int seeks = loop.calls.load();
    ASSERT_TRUE(waitFor([&] { return loop.calls.load() > seeks + 3; }));
    for (const auto& g : dsps) EXPECT_EQ(g->lateCalls.load(), 0);
    // Still playing (stalled a moment, perhaps, after so many seeks).
    EXPECT_NE(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_STOPPED));
}

TEST_F(Races, CallbacksChangeTheirOwnChannelOnTheMixingThread) {
    SelfRemoving self;
    Guarded after;
    const HSTREAM h = signalStream(kRate * 60, BASS_SAMPLE_FLOAT);
    Owned owned{h};
    self.handle = BASS_ChannelSetDSP(h, SelfRemoving::proc, &self, 0);
    BASS_ChannelSetDSP(h, Guarded::proc, &after, -1);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(waitFor([&] { return after.calls.load() > 5; }));
    EXPECT_TRUE(self.removeOk.load());
    EXPECT_EQ(self.calls.load(), 1);
}

// The threads this process runs now.
size_t threadCount() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.is_directory();
    return n;
}

TEST_F(Races, AStreamFreedFromItsOwnSyncStopsThere) {
    FreeSelf self;
    Guarded dsp;
    const size_t threads = threadCount();
    const HSTREAM h = signalStream(kRate * 60, BASS_SAMPLE_FLOAT);
    Owned owned{h};  // (freed by its sync already when all goes well)
    BASS_ChannelSetDSP(h, Guarded::proc, &dsp, 0);
    ASSERT_TRUE(BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 3000 * 8, FreeSelf::proc, &self));
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(waitFor([&] { return self.calls.load() == 1; }));
    EXPECT_TRUE(self.freed.load());
    dsp.removed = true;
    // The mixer's list that still held the stream is freed off the mixing
    // thread, and with the stream goes its decoding thread.
    EXPECT_TRUE(waitFor([&] { return threadCount() <= threads; }));
    const Owned clock{signalStream(kRate * 60, BASS_SAMPLE_FLOAT)};
    BASS_ChannelPlay(clock.h, FALSE);
    ASSERT_TRUE(waitFor([&] { return BASS_ChannelGetPosition(clock.h, BASS_POS_BYTE) > 8 * 4000; }));
    EXPECT_EQ(dsp.lateCalls.load(), 0);
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(Races, FreeingAPlayingStreamStopsItsCallbacks) {
    for (int round = 0; round < 10; ++round) {
        Guarded dsp;
        SeekBack loop;
        const HSTREAM h = signalStream(kRate * 60, BASS_SAMPLE_FLOAT | (round % 2 ? 0 : BASS_SAMPLE_LOOP));
        Owned owned{h};  // (freed on purpose below)
        loop.to = 0;
        BASS_ChannelSetDSP(h, Guarded::proc, &dsp, 0);
        BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 2000 * 8, SeekBack::proc, &loop);
        ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
        ASSERT_TRUE(waitFor([&] { return dsp.calls.load() > 0; }));
        ASSERT_TRUE(BASS_StreamFree(h));
        dsp.removed = true;
        const int seeks = loop.calls.load();
        // Another stream's progress shows the mixer went on.
        const Owned clock{signalStream(kRate * 60, BASS_SAMPLE_FLOAT)};
        BASS_ChannelPlay(clock.h, FALSE);
        ASSERT_TRUE(waitFor([&] { return BASS_ChannelGetPosition(clock.h, BASS_POS_BYTE) > 8 * 1000; }));
        EXPECT_EQ(dsp.lateCalls.load(), 0);
        EXPECT_EQ(loop.calls.load(), seeks);
    }
}

// Counts a callback's calls, and those that came after `over` was set.
struct Calls {
    std::atomic<bool> over{false};
    std::atomic<int> calls{0};
    std::atomic<int> late{0};
    void count() {
        if (over.load()) late.fetch_add(1);
        calls.fetch_add(1);
    }
    static void sync(HSYNC, DWORD, DWORD, void* user) { static_cast<Calls*>(user)->count(); }
    static void dsp(HDSP, DWORD, void*, DWORD, void* user) { static_cast<Calls*>(user)->count(); }
};

// A DSP that, once `hold` is set, keeps the mixing thread inside it until
// `release` is.
struct Gate {
    std::atomic<bool> hold{false};
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    static void dsp(HDSP, DWORD, void*, DWORD, void* user) {
        auto& g = *static_cast<Gate*>(user);
        if (g.hold.load() && !g.inside.exchange(true))
            while (!g.release.load()) std::this_thread::yield();
    }
};

// Each removal (and a seek, and the stream's free) from an interface thread
// while the mixing thread is held inside a DSP of the same channel, with the
// other callbacks of that channel waiting behind it in the same block: the
// call returns once the mixer goes on, and what it removed is never called
// after it returned.
TEST_F(Races, RemovalsWhileTheMixerIsInsideTheCallbacks) {
    enum class Op { RemoveDSP, RemoveFX, RemoveSync, SetPosition, StreamFree };
    for (Op op : {Op::RemoveDSP, Op::RemoveFX, Op::RemoveSync, Op::SetPosition, Op::StreamFree}) {
        SCOPED_TRACE(int(op));
        Gate gate;
        Calls dsp, sync;
        // Shorter than a block, looping: its sync fires in every block.
        const HSTREAM h = signalStream(1000, BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP);
        Owned owned{h};
        ASSERT_NE(BASS_ChannelSetDSP(h, Gate::dsp, &gate, 10), 0u);
        const HDSP d = BASS_ChannelSetDSP(h, Calls::dsp, &dsp, 0);
        const HFX fx = BASS_ChannelSetFX(h, BASS_FX_DX8_REVERB, 5);
        const HSYNC s = BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 500 * 8, Calls::sync, &sync);
        ASSERT_TRUE(d && fx && s);
        ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
        ASSERT_TRUE(waitFor([&] { return dsp.calls.load() > 0 && sync.calls.load() > 0; }));
        gate.hold = true;
        ASSERT_TRUE(waitFor([&] { return gate.inside.load(); }));
        std::atomic<bool> calling{false}, ok{false};
        std::thread ui([&] {
            calling = true;
            // Each removed callback is marked over as soon as its call returned.
            switch (op) {
                case Op::RemoveDSP: ok = BASS_ChannelRemoveDSP(h, d), dsp.over = true; break;
                case Op::RemoveFX: ok = BASS_ChannelRemoveFX(h, fx); break;
                case Op::RemoveSync: ok = BASS_ChannelRemoveSync(h, s), sync.over = true; break;
                case Op::SetPosition: ok = BASS_ChannelSetPosition(h, 100 * 8, BASS_POS_BYTE); break;
                case Op::StreamFree: ok = BASS_StreamFree(h), dsp.over = sync.over = true; break;
            }
        });
        ASSERT_TRUE(waitFor([&] { return calling.load(); }));
        gate.release = true;
        ui.join();
        EXPECT_TRUE(ok.load());
        // The mixer has gone on a while: another stream moved on.
        const Owned clock{signalStream(kRate * 60, BASS_SAMPLE_FLOAT)};
        BASS_ChannelPlay(clock.h, FALSE);
        ASSERT_TRUE(waitFor([&] { return BASS_ChannelGetPosition(clock.h, BASS_POS_BYTE) > 8 * 4000; }));
        EXPECT_EQ(dsp.late.load(), 0);
        EXPECT_EQ(sync.late.load(), 0);
    }
}

// A user stream whose read, once `hold` is set, stays inside the procedure
// until the test has begun freeing the library, and then goes on asking the
// library about its own channel for a while, as a slow source that polls it would.
struct SlowSource {
    std::atomic<HSTREAM> handle{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> inside{false};
    std::atomic<bool> freeing{false};
    Calls reads;
    static DWORD proc(HSTREAM, void* buffer, DWORD length, void* user) {
        auto& s = *static_cast<SlowSource*>(user);
        s.reads.count();
        if (s.hold.load() && !s.inside.exchange(true)) {
            while (!s.freeing.load()) std::this_thread::yield();
            for (int i = 0; i < 200; ++i) {
                BASS_ChannelIsActive(s.handle);
                BASS_ChannelGetPosition(s.handle, BASS_POS_BYTE);
            }
        }
        std::memset(buffer, 0, length);
        return length;
    }
};

// Inits and frees the library itself, round after round, apart from the
// shared one of the other suites; a short output buffer so that syncs are
// heard soon after they are mixed.
class Teardown : public ::testing::Test {
protected:
    void SetUp() override {
        BASS_Free();  // whatever an earlier suite left initialised
        bufferMs_ = BASS_GetConfig(BASS_CONFIG_BUFFER);
        ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_BUFFER, 100));
    }
    void TearDown() override {
        BASS_Free();
        BASS_SetConfig(BASS_CONFIG_BUFFER, bufferMs_);
    }
    DWORD bufferMs_ = 0;
};

TEST_F(Teardown, FreeWhileHeardSyncsFire) {
    Calls ends, positions;
    for (int round = 0; round < 30; ++round) {
        ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
        // Mixed first: its DSP holds the mixing thread until the test is
        // about to free, so that the rest of that block, the syncs below
        // included, is mixed while BASS_Free runs.
        Gate gate;
        const HSTREAM gated = signalStream(kRate * 60, BASS_SAMPLE_FLOAT);
        ASSERT_NE(BASS_ChannelSetDSP(gated, Gate::dsp, &gate, 0), 0u);
        ASSERT_TRUE(BASS_ChannelPlay(gated, FALSE));
        // Shorter than a block: every block the mixer renders wraps it
        // several times and queues both syncs for the sync thread each time.
        const HSTREAM h = signalStream(128, BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP);
        ASSERT_TRUE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, Calls::sync, &ends));
        ASSERT_TRUE(BASS_ChannelSetSync(h, BASS_SYNC_POS, 100 * 8, Calls::sync, &positions));
        ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
        if (round == 0) {  // they are called, once heard
            ASSERT_TRUE(waitFor([&] { return ends.calls.load() > 0 && positions.calls.load() > 0; }));
        }
        gate.hold = true;
        ASSERT_TRUE(waitFor([&] { return gate.inside.load(); }));
        gate.release = true;
        ASSERT_TRUE(BASS_Free());
        ends.over = positions.over = true;
        EXPECT_FALSE(BASS_ChannelIsActive(h));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
        EXPECT_EQ(ends.late.load(), 0);
        EXPECT_EQ(positions.late.load(), 0);
        ends.over = positions.over = false;
    }
}

TEST_F(Teardown, FreeWhileADecodingThreadIsInsideARead) {
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
        SlowSource source;
        Calls ends;
        const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, SlowSource::proc, &source);
        ASSERT_NE(h, 0u);
        source.handle = h;
        // A second stream whose syncs keep the sync thread busy meanwhile.
        const HSTREAM loop = signalStream(128, BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP);
        ASSERT_TRUE(BASS_ChannelSetSync(loop, BASS_SYNC_END, 0, Calls::sync, &ends));
        ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
        ASSERT_TRUE(BASS_ChannelPlay(loop, FALSE));
        source.hold = true;
        ASSERT_TRUE(waitFor([&] { return source.inside.load(); }));
        source.freeing = true;
        ASSERT_TRUE(BASS_Free());
        source.reads.over = ends.over = true;
        EXPECT_EQ(source.reads.late.load(), 0);
        EXPECT_EQ(ends.late.load(), 0);
        EXPECT_FALSE(BASS_ChannelIsActive(h));
    }
}

}  // namespace
}  // namespace dravius::audio::test

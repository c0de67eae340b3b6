// Every function given 0, a freed handle or a handle of another kind fails
// with BASS_ERROR_HANDLE, returns its failure value, and leaves live handles
// alone.
#include <algorithm>
#include <functional>

#include "support.h"

namespace dravius::audio::test {
namespace {

// Two tables of lambdas drive the checks: one puts the bad value where the channel goes, the other
// where a sync, DSP, effect or plug-in goes. The fixture builds a live stream with handles of its
// own and a second set that is already freed, and expectFails runs one table row with one bad
// value against them. The live stream stays parked at one position, which no table row may move.
// The empty callbacks only supply valid function pointers.
void CALLBACK_noSync(HSYNC, DWORD, DWORD, void*) {}
void CALLBACK_noDsp(HDSP, DWORD, void*, DWORD, void*) {}

// One table row. The name goes into the failure trace, and the live stream serves rows that need a
// second, valid handle; the others ignore it.
struct Call {
    const char* name;
    // Calls the function with `bad` where a handle goes; true when it
    // returned the function's failure value.
    std::function<bool(DWORD bad, HSTREAM live)> failed;
};

// The table is a function-local static, built on the first call, so the returned reference stays
// valid for the whole run.
const std::vector<Call>& channelCalls() {
    static const std::vector<Call> calls = {
        {"StreamFree", [](DWORD h, HSTREAM) { return BASS_StreamFree(h) == FALSE; }},
        {"StreamGetFilePosition",
         [](DWORD h, HSTREAM) { return BASS_StreamGetFilePosition(h, BASS_FILEPOS_END) == QWORD(-1); }},
        {"ChannelPlay", [](DWORD h, HSTREAM) { return BASS_ChannelPlay(h, FALSE) == FALSE; }},
        {"ChannelPause", [](DWORD h, HSTREAM) { return BASS_ChannelPause(h) == FALSE; }},
        {"ChannelStop", [](DWORD h, HSTREAM) { return BASS_ChannelStop(h) == FALSE; }},
        {"ChannelIsActive", [](DWORD h, HSTREAM) { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }},
        {"ChannelGetInfo",
         [](DWORD h, HSTREAM) {
             BASS_CHANNELINFO info{};
             // A marker value: finding it unchanged shows that the failed call did not write to
             // the caller's struct.
             info.freq = 12345;
             return BASS_ChannelGetInfo(h, &info) == FALSE && info.freq == 12345;
         }},
        {"ChannelGetTags", [](DWORD h, HSTREAM) { return BASS_ChannelGetTags(h, BASS_TAG_WAVEFORMAT) == nullptr; }},
        {"ChannelGetLength", [](DWORD h, HSTREAM) { return BASS_ChannelGetLength(h, BASS_POS_BYTE) == QWORD(-1); }},
        {"ChannelGetPosition",
         [](DWORD h, HSTREAM) { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) == QWORD(-1); }},
        {"ChannelSetPosition", [](DWORD h, HSTREAM) { return BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE) == FALSE; }},
        {"ChannelBytes2Seconds", [](DWORD h, HSTREAM) { return BASS_ChannelBytes2Seconds(h, 800) < 0; }},
        {"ChannelSeconds2Bytes", [](DWORD h, HSTREAM) { return BASS_ChannelSeconds2Bytes(h, 1.0) == QWORD(-1); }},
        {"ChannelSetAttribute",
         [](DWORD h, HSTREAM) { return BASS_ChannelSetAttribute(h, BASS_ATTRIB_PAN, 0.5f) == FALSE; }},
        {"ChannelGetAttribute",
         [](DWORD h, HSTREAM) {
             // A marker again, and a value the call would not leave there if it filled in a volume
             // before checking the handle.
             float v = 7;
             return BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &v) == FALSE && v == 7;
         }},
        {"ChannelGetData",
         [](DWORD h, HSTREAM) {
             // Only the first element is a marker; a read that wrote anything would start there.
             float buf[512] = {3};
             return BASS_ChannelGetData(h, buf, 64) == DWORD(-1) && buf[0] == 3;
         }},
        {"ChannelGetData FFT",
         [](DWORD h, HSTREAM) {
             // An FFT of 1024 frames yields 512 floats, so the buffer has room for the full result
             // even if the call were to succeed by mistake.
             float buf[512] = {3};
             return BASS_ChannelGetData(h, buf, BASS_DATA_FFT1024) == DWORD(-1) && buf[0] == 3;
         }},
        {"ChannelSetSync",
         [](DWORD h, HSTREAM) { return BASS_ChannelSetSync(h, BASS_SYNC_POS, 0, CALLBACK_noSync, nullptr) == 0; }},
        {"ChannelSetDSP", [](DWORD h, HSTREAM) { return BASS_ChannelSetDSP(h, CALLBACK_noDsp, nullptr, 0) == 0; }},
        {"ChannelSetFX", [](DWORD h, HSTREAM) { return BASS_ChannelSetFX(h, BASS_FX_DX8_PARAMEQ, 0) == 0; }},
        // The channel is bad here, the sync/DSP/effect a live one of `live`.
        {"ChannelRemoveSync",
         [](DWORD h, HSTREAM live) {
             // The setter has to come first: expectFails looks at the error code of the last call,
             // which must be the removal.
             const HSYNC s = BASS_ChannelSetSync(live, BASS_SYNC_END, 0, CALLBACK_noSync, nullptr);
             return BASS_ChannelRemoveSync(h, s) == FALSE;  // (s goes with `live`)
         }},
        {"ChannelRemoveDSP",
         [](DWORD h, HSTREAM live) {
             // Since the removal must fail, every run of this row leaves one more DSP on the live
             // stream until TearDown frees it.
             const HDSP d = BASS_ChannelSetDSP(live, CALLBACK_noDsp, nullptr, 0);
             return BASS_ChannelRemoveDSP(h, d) == FALSE;
         }},
        {"ChannelRemoveFX",
         [](DWORD h, HSTREAM live) {
             // The effect is real, so a failure here can only be blamed on the channel handle.
             const HFX f = BASS_ChannelSetFX(live, BASS_FX_DX8_REVERB, 0);
             return BASS_ChannelRemoveFX(h, f) == FALSE;
         }},
    };
    return calls;
}

// Functions whose second handle (sync, DSP, effect, plug-in) is the bad one.
const std::vector<Call>& subHandleCalls() {
    // These rows get a good channel where the function takes one, so only the second handle can
    // cause the failure.
    static const std::vector<Call> calls = {
        {"ChannelRemoveSync", [](DWORD h, HSTREAM live) { return BASS_ChannelRemoveSync(live, h) == FALSE; }},
        {"ChannelRemoveDSP", [](DWORD h, HSTREAM live) { return BASS_ChannelRemoveDSP(live, h) == FALSE; }},
        {"ChannelRemoveFX", [](DWORD h, HSTREAM live) { return BASS_ChannelRemoveFX(live, h) == FALSE; }},
        {"FXGetParameters",
         [](DWORD h, HSTREAM) {
             // The 1 in the first field is the marker checked after the call; the values need not
             // be usable settings, since they are only there to be overwritten.
             BASS_DX8_PARAMEQ p{1, 2, 3};
             return BASS_FXGetParameters(h, &p) == FALSE && p.fCenter == 1;
         }},
        {"FXSetParameters",
         [](DWORD h, HSTREAM) {
             // Usable settings, so that the call cannot fail over its parameters and hide a handle
             // that was accepted.
             BASS_DX8_PARAMEQ p{1000, 12, 0};
             return BASS_FXSetParameters(h, &p) == FALSE;
         }},
        {"PluginGetInfo", [](DWORD h, HSTREAM) { return BASS_PluginGetInfo(h) == nullptr; }},
    };
    return calls;
}

// Holds one handle of each kind that is still live and one of each that was valid once, so the
// tests can mix them freely.
class Handles : public LibraryTest {
protected:
    // A failed ASSERT here makes the test body be skipped, so the tests may rely on every handle
    // being nonzero.
    void SetUp() override {
        // Float stereo takes 8 bytes a frame, so the position set below, 800, is frame 100.
        live_ = signalStream(44100, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        ASSERT_NE(live_, 0u);
        // A position to check that failures leave the live stream alone.
        ASSERT_TRUE(BASS_ChannelSetPosition(live_, 800, BASS_POS_BYTE));

        // The doomed stream needs its sync, DSP and effect before it is freed; afterwards no
        // handle could be set on it.
        const HSTREAM doomed = signalStream(100, BASS_STREAM_DECODE);
        const HSYNC doomedSync = BASS_ChannelSetSync(doomed, BASS_SYNC_END, 0, CALLBACK_noSync, nullptr);
        const HDSP doomedDsp = BASS_ChannelSetDSP(doomed, CALLBACK_noDsp, nullptr, 0);
        const HFX doomedFx = BASS_ChannelSetFX(doomed, BASS_FX_DX8_PARAMEQ, 0);
        ASSERT_TRUE(doomedSync && doomedDsp && doomedFx);
        ASSERT_TRUE(BASS_StreamFree(doomed));
        freedStream_ = doomed;
        // Freeing a stream frees what was set on it.
        freedSubs_ = {doomedSync, doomedDsp, doomedFx};

        sync_ = BASS_ChannelSetSync(live_, BASS_SYNC_END, 0, CALLBACK_noSync, nullptr);
        dsp_ = BASS_ChannelSetDSP(live_, CALLBACK_noDsp, nullptr, 0);
        fx_ = BASS_ChannelSetFX(live_, BASS_FX_DX8_PARAMEQ, 0);
        ASSERT_TRUE(sync_ && dsp_ && fx_);
    }
    // Also releases the sync, DSP and effect set on the stream, including those that table rows
    // added.
    void TearDown() override { BASS_StreamFree(live_); }

    // The order matters: the error code is read straight after the call under test, before the
    // position query can replace it.
    void expectFails(const Call& call, DWORD bad, const char* what) {
        SCOPED_TRACE(std::string(call.name) + " with " + what);
        EXPECT_TRUE(call.failed(bad, live_));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
        EXPECT_EQ(BASS_ChannelGetPosition(live_, BASS_POS_BYTE), 800u);
    }

    HSTREAM live_ = 0;
    HSTREAM freedStream_ = 0;
    // Sync, DSP and effect handles that died with their stream and were never removed one by one.
    std::vector<DWORD> freedSubs_;
    HSYNC sync_ = 0;
    HDSP dsp_ = 0;
    HFX fx_ = 0;
};

TEST_F(Handles, ChannelFunctionsRejectZeroFreedAndOtherKinds) {
    for (const Call& call : channelCalls()) {
        // Six bad values per function: zero, a stale handle of the right kind, three live handles
        // of the wrong kind, and a number that was never handed out.
        expectFails(call, 0, "0");
        expectFails(call, freedStream_, "a freed stream");
        expectFails(call, sync_, "a sync handle");
        expectFails(call, dsp_, "a DSP handle");
        expectFails(call, fx_, "an effect handle");
        expectFails(call, 0xFFFFFFFFu, "all bits set");
    }
}

TEST_F(Handles, SubHandleFunctionsRejectZeroFreedAndOtherKinds) {
    for (const Call& call : subHandleCalls()) {
        expectFails(call, 0, "0");
        // The live stream is a valid handle, but of a kind that none of these functions accepts in
        // this place.
        expectFails(call, live_, "a stream handle");
        for (DWORD freed : freedSubs_) expectFails(call, freed, "a handle freed with its stream");
    }
    // A handle of the right kind that belongs to another channel.
    const HSTREAM other = signalStream(100, BASS_STREAM_DECODE);
    // These are live and of the right kind, so a lookup by handle alone would find them; only a
    // check of the owning channel rejects them.
    const HSYNC otherSync = BASS_ChannelSetSync(other, BASS_SYNC_END, 0, CALLBACK_noSync, nullptr);
    const HDSP otherDsp = BASS_ChannelSetDSP(other, CALLBACK_noDsp, nullptr, 0);
    const HFX otherFx = BASS_ChannelSetFX(other, BASS_FX_DX8_REVERB, 0);
    EXPECT_FALSE(BASS_ChannelRemoveSync(live_, otherSync));
    EXPECT_FALSE(BASS_ChannelRemoveDSP(live_, otherDsp));
    EXPECT_FALSE(BASS_ChannelRemoveFX(live_, otherFx));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // Removal through the owner still works, which shows that the refused calls did not take
    // anything off the other channel.
    EXPECT_TRUE(BASS_ChannelRemoveSync(other, otherSync));
    EXPECT_TRUE(BASS_ChannelRemoveDSP(other, otherDsp));
    EXPECT_TRUE(BASS_ChannelRemoveFX(other, otherFx));
    BASS_StreamFree(other);
}

TEST_F(Handles, FreeingTwiceAndFreeingZeroAreHarmless) {
    EXPECT_FALSE(BASS_StreamFree(0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // SetUp has already freed this one, so this is the second free of the same handle.
    EXPECT_FALSE(BASS_StreamFree(freedStream_));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ChannelGetPosition(live_, BASS_POS_BYTE), 800u);
}

TEST_F(Handles, AreNeverReusedAndCarryTheirKind) {
    // Starts with eight handles, both live and freed, so a new stream may not match any handle of
    // any kind.
    std::vector<DWORD> seen = {live_, freedStream_, sync_, dsp_, fx_};
    seen.insert(seen.end(), freedSubs_.begin(), freedSubs_.end());
    // Each stream is freed before the next is made, which gives a scheme that recycles slots every
    // chance to return an old value.
    for (int i = 0; i < 50; ++i) {
        const HSTREAM h = signalStream(10, BASS_STREAM_DECODE);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), h), 0) << "handle " << h << " came back";
        // Freed handles stay in the list, so each new one is compared with all before it.
        seen.push_back(h);
        BASS_StreamFree(h);
    }
    // Wrong-kind handles are recognised by their tag, not by luck.
    EXPECT_NE(live_ >> 28, sync_ >> 28);
    // The kind is in the top four bits. DSPs and effects need different ones even though both sit
    // in the same chain, or each removal function would take the other's handles.
    EXPECT_NE(dsp_ >> 28, fx_ >> 28);
}

}  // namespace
}  // namespace dravius::audio::test

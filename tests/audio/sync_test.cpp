// Syncs on decoding channels, where every sync is called as the position is
// processed: POS and END, ONETIME, a MIXTIME loop that seeks back and is
// seamless to the sample, syncs passed again after a seek back or a wrap.
#include <cstring>

#include "support.h"

namespace dravius::audio::test {
namespace {

struct Log {
    std::vector<std::pair<HSYNC, uint64_t>> fired;  // sync, processing position (frames) when called
    HSTREAM channel = 0;
    DWORD bpf = 8;
};

void CALLBACK_record(HSYNC sync, DWORD channel, DWORD, void* user) {
    auto& log = *static_cast<Log*>(user);
    EXPECT_EQ(channel, log.channel);
    log.fired.emplace_back(sync, BASS_ChannelGetPosition(channel, BASS_POS_BYTE) / log.bpf);
}

// The player's loop: back to A, or to 0 when A is refused.
struct Loop {
    QWORD a = 0;  // bytes
    int calls = 0;
};
void CALLBACK_loopBack(HSYNC, DWORD channel, DWORD, void* user) {
    auto& loop = *static_cast<Loop*>(user);
    ++loop.calls;
    if (!BASS_ChannelSetPosition(channel, loop.a, BASS_POS_BYTE)) BASS_ChannelSetPosition(channel, 0, BASS_POS_BYTE);
}

using Syncs = LibraryTest;

TEST_F(Syncs, MixtimeSeekBackLoopsSeamlesslyToTheSample) {
    constexpr uint64_t kA = 1000, kB = 3001, kLength = 5000;
    for (DWORD piece : {1u, 450u, 511u, 513u, 4096u}) {
        for (DWORD format : {DWORD(0), DWORD(BASS_SAMPLE_FLOAT)}) {
            SCOPED_TRACE(testing::Message() << piece << " frames a read, format " << format);
            const DWORD bpf = format ? 8 : 4;
            const HSTREAM h = signalStream(kLength, BASS_STREAM_DECODE | format);
            Loop loop{kA * bpf};
            ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME, kB * bpf, CALLBACK_loopBack, &loop), 0u);
            const size_t total = kB + 4 * (kB - kA) + 17;
            const auto out = readAll(h, piece * bpf, total * bpf);
            const auto idx = format ? indicesFloat(out) : indices16(out);
            ASSERT_GE(idx.size(), total);
            // 0 .. B-1, then A .. B-1 again and again: nothing missing, nothing doubled.
            for (size_t i = 0; i < idx.size(); ++i) {
                const uint64_t want = i < kB ? i : kA + (i - kB) % (kB - kA);
                ASSERT_EQ(idx[i], want) << "output frame " << i;
            }
            // Called each time B was reached, i.e. after each last frame before it.
            EXPECT_EQ(loop.calls, int(1 + (idx.size() - kB) / (kB - kA)));
            BASS_StreamFree(h);
        }
    }
}

TEST_F(Syncs, LoopFallsBackToTheStartWhenItsTargetIsRefused) {
    const HSTREAM h = signalStream(4000, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    Loop loop{QWORD(999999) * 8};  // beyond the end
    BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 2000 * 8, CALLBACK_loopBack, &loop);
    const auto idx = indicesFloat(readAll(h, 513 * 8, 4500 * 8));
    ASSERT_GE(idx.size(), 4500u);
    for (size_t i = 0; i < idx.size(); ++i) ASSERT_EQ(idx[i], i % 2000) << i;
}

TEST_F(Syncs, ALoopOfZeroLengthDoesNotSpin) {
    // A and B at the same frame: the sync moves the channel to where it is,
    // which must not fire it again on the spot.
    const HSTREAM h = signalStream(3000, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP);
    Loop loop{1000 * 8};
    BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 1000 * 8, CALLBACK_loopBack, &loop);
    const auto idx = indicesFloat(readAll(h, 450 * 8, 7000 * 8));
    for (size_t i = 0; i < idx.size(); ++i) ASSERT_EQ(idx[i], i % 3000) << i;
    EXPECT_EQ(loop.calls, 3);
}

TEST_F(Syncs, PosAndEndFireWherePlaybackReachesThem) {
    for (DWORD mixtime : {0u, BASS_SYNC_MIXTIME}) {
        SCOPED_TRACE(mixtime);
        const HSTREAM h = signalStream(2000, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        Log log{{}, h, 8};
        const HSYNC pos = BASS_ChannelSetSync(h, BASS_SYNC_POS | mixtime, 777 * 8 + 5, CALLBACK_record, &log);
        const HSYNC end = BASS_ChannelSetSync(h, BASS_SYNC_END | mixtime, 0, CALLBACK_record, &log);
        ASSERT_TRUE(pos && end);
        readAll(h, 1000 * 8);
        ASSERT_EQ(log.fired.size(), 2u);
        EXPECT_EQ(log.fired[0], std::make_pair(pos, uint64_t(777)));  // a position inside a frame: its start
        EXPECT_EQ(log.fired[1], std::make_pair(end, uint64_t(2000)));
        BASS_StreamFree(h);
    }
}

TEST_F(Syncs, PassedAgainAfterASeekBackAndAfterAWrap) {
    const HSTREAM h = signalStream(1000, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP);
    Log log{{}, h, 8};
    std::vector<uint8_t> buf(8 * 450);
    ASSERT_EQ(BASS_ChannelGetData(h, buf.data(), 8 * 450), 8u * 450);
    // Set behind the position: nothing now, then each time playback passes it.
    const HSYNC behind = BASS_ChannelSetSync(h, BASS_SYNC_POS, 300 * 8, CALLBACK_record, &log);
    const HSYNC at = BASS_ChannelSetSync(h, BASS_SYNC_POS, 450 * 8, CALLBACK_record, &log);
    const HSYNC end = BASS_ChannelSetSync(h, BASS_SYNC_END, 0, CALLBACK_record, &log);
    ASSERT_EQ(BASS_ChannelGetData(h, buf.data(), 8 * 450), 8u * 450);  // 450..899
    EXPECT_TRUE(log.fired.empty());
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 100 * 8, BASS_POS_BYTE));   // back to 100
    ASSERT_EQ(BASS_ChannelGetData(h, buf.data(), 8 * 450), 8u * 450);  // 100..549
    ASSERT_EQ(log.fired.size(), 2u);
    EXPECT_EQ(log.fired[0], std::make_pair(behind, uint64_t(300)));
    EXPECT_EQ(log.fired[1], std::make_pair(at, uint64_t(450)));
    log.fired.clear();
    readAll(h, 8 * 511, 8 * (450 + 560));  // 550..999, wrap, 0..571
    ASSERT_EQ(log.fired.size(), 3u);
    EXPECT_EQ(log.fired[0], std::make_pair(end, uint64_t(0)));  // at the wrap: the position is 0 again
    EXPECT_EQ(log.fired[1], std::make_pair(behind, uint64_t(300)));
    EXPECT_EQ(log.fired[2], std::make_pair(at, uint64_t(450)));
    BASS_StreamFree(h);
}

TEST_F(Syncs, OnetimeFiresOnceAndRemovedSyncsNotAtAll) {
    const HSTREAM h = signalStream(500, BASS_STREAM_DECODE | BASS_SAMPLE_LOOP);
    Log log{{}, h, 4};
    const HSYNC once = BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_ONETIME, 100 * 4, CALLBACK_record, &log);
    const HSYNC removed = BASS_ChannelSetSync(h, BASS_SYNC_END, 0, CALLBACK_record, &log);
    const HSYNC endOnce = BASS_ChannelSetSync(h, BASS_SYNC_END | BASS_SYNC_ONETIME | BASS_SYNC_MIXTIME, 0,
                                              CALLBACK_record, &log);
    ASSERT_TRUE(BASS_ChannelRemoveSync(h, removed));
    EXPECT_FALSE(BASS_ChannelRemoveSync(h, removed));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    readAll(h, 4 * 513, 4 * 2600);  // five times round
    ASSERT_EQ(log.fired.size(), 2u);
    EXPECT_EQ(log.fired[0].first, once);
    EXPECT_EQ(log.fired[1].first, endOnce);
    BASS_StreamFree(h);
}

TEST_F(Syncs, BadTypesAndCallbacksAreRefused) {
    const HSTREAM h = signalStream(500, BASS_STREAM_DECODE);
    EXPECT_EQ(BASS_ChannelSetSync(h, 1, 0, CALLBACK_record, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    EXPECT_EQ(BASS_ChannelSetSync(h, BASS_SYNC_POS, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    BASS_StreamFree(h);
}

}  // namespace
}  // namespace dravius::audio::test

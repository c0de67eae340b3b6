// URL streams over a bad network: a stall plays silence as STALLED and
// resumes by itself; a dropped connection heals on the same handle with the
// same DSPs and syncs, or ends cleanly after the last try; a free cancels
// a download at any stage at once and leaves nothing behind.
#include <gtest/gtest.h>
#include <dirent.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "tests/net/fault_server.h"
#include "tests/net/radio_support.h"

namespace dravius::test {
namespace {

// No Content-Length, so the body runs until the connection closes, as a live station's does.
const std::string kMpegHead = head("HTTP/1.0 200 OK", {"Content-Type: audio/mpeg"});
constexpr size_t kBytesPerSecond = 128000 / 8;  // radio.mp3

void countCall(HSYNC, DWORD, DWORD, void* user) { ++*static_cast<std::atomic<int>*>(user); }
// Counts sample frames, taking 8 bytes for each: two channels of 32-bit float. It is right only
// for a stereo channel that hands its DSPs floats, so 16384 bytes count as 2048 frames.
void countFrames(HDSP, DWORD, void*, DWORD length, void* user) {
    *static_cast<std::atomic<uint64_t>*>(user) += length / 8;
}

// Reads a decoding channel until `done` or its end; false at its end.
bool readUntil(HSTREAM h, const std::function<bool()>& done) {
    std::vector<float> buf(4096);
    // `done` is asked before each read, so nothing more is read once it holds. A failed read also
    // ends the polling with true, which is why `done` is asked once more: that tells a goal
    // reached from a stream that ended.
    return eventually([&] {
               return done() || BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4)) == DWORD(-1);
           }, std::chrono::seconds(60)) && done();
}

TEST_F(RadioTest, StallPlaysSilenceThenResumesByItself) {
    FaultServer server;
    server.on("/open", [](FaultServer::Conn& c) {
        if (!c.send(kMpegHead)) return;
        Station s(c, fixture("radio.mp3"));
        // One second of audio, then nothing until the test opens the gate, with the connection
        // left open.
        if (!s.send(kBytesPerSecond) || !c.waitGate()) return;
        // 4096 bytes every 100 ms are 40960 a second, over twice what playback uses, so the buffer
        // can fill again after the stall.
        s.forever(4096, 100);
    });
    BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, 60000);  // a stall, not a reason to reconnect
    const HSTREAM h = BASS_StreamCreateURL(server.url("/open").c_str(), 0, 0, nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(eventually([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STALLED; }));
    server.openGate();
    ASSERT_TRUE(eventually([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING; }));
    // Still a single request: the stream went on over the connection it had.
    EXPECT_EQ(server.hits("/open"), 1);
}

TEST_F(RadioTest, DroppedConnectionHealsOnTheSameHandle) {
    FaultServer server;
    // Atomic because each connection's script runs on a thread of its own.
    std::atomic<int> connection{0};
    server.on("/open", [&](FaultServer::Conn& c) {
        const bool first = connection++ == 0;
        if (!c.send(kMpegHead)) return;
        Station s(c, fixture("radio.mp3"));
        // 32000 bytes, about two seconds. The script then returns, and that closes the connection.
        if (first) s.send(2 * kBytesPerSecond);  // then close mid-stream
        else s.forever();
    });
    // Float samples are what countFrames relies on for its 8 bytes a frame.
    const HSTREAM h = BASS_StreamCreateURL(server.url("/open").c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                           nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    std::atomic<uint64_t> dspFrames{0};
    std::atomic<int> ends{0};
    ASSERT_NE(BASS_ChannelSetDSP(h, countFrames, &dspFrames, 0), 0u);
    ASSERT_NE(BASS_ChannelSetFX(h, BASS_FX_DX8_PARAMEQ, 1), 0u);
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, countCall, &ends), 0u);
    // Twice what the first connection held: only a reconnect gives it.
    ASSERT_TRUE(readUntil(h, [&] { return dspFrames.load() > 4 * 44100; }));
    EXPECT_EQ(server.hits("/open"), 2);
    // The drop must not show as an end: the sync set before it stays silent while the stream
    // heals.
    EXPECT_EQ(ends.load(), 0);
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PLAYING));
    // The position has to go on counting across the reconnect; one that restarted at zero would
    // fall behind the frames the DSP has seen.
    EXPECT_GE(BASS_ChannelGetPosition(h, BASS_POS_BYTE), dspFrames.load() * 8);
    EXPECT_NEAR(toneBin(h), kToneBin, 1);
}

void noteEnd(const void* buffer, DWORD length, void* user) {
    // Only the call with no buffer and no length marks the end of the download; calls that bring
    // data are passed over.
    if (!buffer && length == 0) ++*static_cast<std::atomic<int>*>(user);
}

TEST_F(RadioTest, ServerKeptDownEndsCleanlyAfterTheLastTry) {
    FaultServer server;
    server.on("/open", [&](FaultServer::Conn& c) {
        if (c.send(kMpegHead)) Station(c, fixture("radio.mp3")).send(kBytesPerSecond);
    });
    std::atomic<int> downloadEnds{0};
    // Looping is accepted and changes nothing: a live stream never wraps.
    const HSTREAM h = BASS_StreamCreateURL(server.url("/open").c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_LOOP,
                                           noteEnd, &downloadEnds);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    // Done only once the stream is open: the port then refuses connections, so every later try
    // fails.
    server.down();
    std::atomic<int> ends{0};
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, countCall, &ends), 0u);
    const auto t0 = Clock::now();
    std::vector<char> buf(16384);
    DWORD got = 0;
    // The waits between tries add up to 23.5 s, so 90 s leaves ample room. The failing read is the
    // last BASS call before the error code is asked for, as another call would replace the code.
    ASSERT_TRUE(eventually([&] { return (got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size()))) == DWORD(-1); },
                           std::chrono::seconds(90)));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_EQ(ends.load(), 1);
    EXPECT_EQ(downloadEnds.load(), 1);
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_STOPPED));
    // Six tries after 0.5, 1, 2, 4, 8 and 8 s.
    EXPECT_GT(msSince(t0), 20000);
}

TEST_F(RadioTest, DataThatStopsIsAReasonToReconnect) {
    FaultServer server;
    std::atomic<int> connection{0};
    server.on("/open", [&](FaultServer::Conn& c) {
        const bool first = connection++ == 0;
        if (!c.send(kMpegHead)) return;
        Station s(c, fixture("radio.mp3"));
        // The first connection gives one second of audio and is then held open in silence. No
        // close ever tells the client, so only its read timeout can make it try again.
        if (!first) s.forever();
        else if (s.send(kBytesPerSecond)) c.waitGate();  // then silence on an open connection
    });
    BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, 500);
    const HSTREAM h = BASS_StreamCreateURL(server.url("/open").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    std::vector<char> buf(16384);
    QWORD got = 0;
    // Without the float flag a stereo frame is 4 bytes, so this is 529200 bytes or three seconds,
    // where the first connection held only one.
    ASSERT_TRUE(readUntil(h, [&] { return (got = BASS_ChannelGetPosition(h, BASS_POS_BYTE)) > 3 * 44100 * 4; }));
    EXPECT_EQ(server.hits("/open"), 2);
}

TEST_F(RadioTest, HealingGoesOnToThePlaylistsOtherEntries) {
    FaultServer server;
    std::atomic<int> first{0};
    server.on("/list.pls", [&](FaultServer::Conn& c) {
        // Both entries are full addresses on this server, /a first, so the opening plays /a and
        // leaves /b in reserve.
        const std::string body = "[playlist]\nFile1=" + server.url("/a") + "\nFile2=" + server.url("/b") + "\n";
        c.send(head("HTTP/1.0 200 OK", {"Content-Type: audio/x-scpls", "Content-Length: " + std::to_string(body.size())}) +
               body);
    });
    server.on("/a", [&](FaultServer::Conn& c) {
        if (first++ > 0) {  // gone for good after the first connection
            c.send(head("HTTP/1.0 503 Service Unavailable", {"Content-Length: 0"}));
            return;
        }
        if (c.send(kMpegHead)) Station(c, fixture("radio.mp3")).send(kBytesPerSecond);
    });
    server.on("/b", [](FaultServer::Conn& c) {
        if (c.send(kMpegHead)) Station(c, fixture("radio.mp3")).forever();
    });
    const HSTREAM h = BASS_StreamCreateURL(server.url("/list.pls").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    // Three seconds of audio, of which /a gave only one: the rest can come from /b alone.
    ASSERT_TRUE(readUntil(h, [&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) > 3 * 44100 * 4; }));
    EXPECT_EQ(server.hits("/a"), 2);  // the same address first
    EXPECT_EQ(server.hits("/b"), 1);
}

// Freeing a stream whose server dropped it, while it reconnects: to a server
// that takes the connection and says nothing, or in the back-off between
// refused tries.
struct FreeCase {
    const char* name;
    // Picks the moment of the free: true waits for the lost connection with the port refusing,
    // false waits for the reconnect's request to reach the server.
    bool serverDown;
};
// Test names show the case's name, not its bytes.
void PrintTo(const FreeCase& c, std::ostream* os) { *os << c.name; }

class FreeWhileHealing : public RadioTest, public ::testing::WithParamInterface<FreeCase> {};

TEST_P(FreeWhileHealing, ReturnsWithin200Ms) {
    FaultServer server;
    std::atomic<int> connection{0};
    server.on("/open", [&](FaultServer::Conn& c) {
        if (connection++ > 0) {
            c.waitGate();  // the reconnect gets no answer
            return;
        }
        if (c.send(kMpegHead)) Station(c, fixture("radio.mp3")).send(kBytesPerSecond);
    });
    const HSTREAM h = BASS_StreamCreateURL(server.url("/open").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    if (GetParam().serverDown) {
        server.down();
        // Zero means that the stream has noticed the loss; freeing it earlier would only test a
        // stream that is still downloading.
        ASSERT_TRUE(eventually([&] { return BASS_StreamGetFilePosition(h, BASS_FILEPOS_CONNECTED) == 0; }));
    } else {
        // The second request has arrived and its script sits at the gate, so the client is now
        // waiting for an answer.
        ASSERT_TRUE(server.awaitHits("/open", 2));
    }
    const auto t0 = Clock::now();
    EXPECT_TRUE(BASS_StreamFree(h));
    // Shorter than the first back-off of half a second, so the free has to interrupt the wait and
    // cannot just sit it out.
    EXPECT_LT(msSince(t0), 200);
}

INSTANTIATE_TEST_SUITE_P(Fault, FreeWhileHealing,
                         ::testing::Values(FreeCase{"Connecting", false}, FreeCase{"BackingOff", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RadioTest, FreeingTheLibraryCancelsAStreamStillConnecting) {
    FaultServer server;
    server.on("/open", [](FaultServer::Conn& c) { c.waitGate(); });
    // Far longer than the limits below, so a timeout cannot be what ends the opening.
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 20000);
    // Starts at a value that is not zero, so the zero checked at the end must have come from the
    // call.
    std::atomic<HSTREAM> made{1};
    std::atomic<int> error{0};
    std::atomic<bool> returned{false};
    std::thread opener([&] {
        made = BASS_StreamCreateURL(server.url("/open").c_str(), 0, 0, nullptr, nullptr);
        // Asked on this thread because BASS keeps its error code per thread; the test's own thread
        // would see a different one.
        error = BASS_ErrorGetCode();
        returned = true;
    });
    // Once the request has been seen, the opener is inside BASS_StreamCreateURL and waits for an
    // answer that won't come.
    ASSERT_TRUE(server.awaitHits("/open", 1));
    const auto t0 = Clock::now();
    EXPECT_TRUE(BASS_Free());
    EXPECT_TRUE(eventually([&] { return returned.load(); }, std::chrono::seconds(5)));
    EXPECT_LT(msSince(t0), 200);
    opener.join();
    EXPECT_EQ(made.load(), 0u);
    EXPECT_EQ(error.load(), BASS_ERROR_INIT);
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));  // for TearDown
}

// Counts the "." and ".." entries too, and for /proc/self/fd the descriptor opendir itself uses.
// These extras are the same each time, so counts can be compared with each other but are not exact
// totals. A directory that can't be opened gives 0.
size_t entries(const char* dir) {
    size_t n = 0;
    if (DIR* d = opendir(dir)) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

size_t residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    size_t value = 0;
    while (status >> key) {
        // The kernel gives this figure in kB, so "VmRSS: 51200 kB" returns 51200. For other keys
        // the rest of the line is skipped, and 0 is returned when the key never turns up.
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

TEST_F(RadioTest, ConnectFreeCyclesLeaveNothingBehind) {
    FaultServer server;
    server.on("/open", [](FaultServer::Conn& c) {
        // The interval announced here and the one given to Station must be equal, or the client
        // would look for metadata blocks in the wrong places.
        if (c.send(head("ICY 200 OK", {"icy-metaint: 8192", "content-type: audio/mpeg"})))
            Station(c, fixture("radio.mp3"), 8192, [] { return std::string("StreamTitle='Cycle';"); }).forever();
    });
    // An ASSERT inside the lambda leaves only the lambda, so after a failed cycle the loops below
    // still go on.
    auto cycle = [&](DWORD flags) {
        const HSTREAM h = BASS_StreamCreateURL(server.url("/open").c_str(), 0, flags, nullptr, nullptr);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        if (!(flags & BASS_STREAM_DECODE)) BASS_ChannelPlay(h, FALSE);
        ASSERT_TRUE(BASS_StreamFree(h));
    };
    for (int i = 0; i < 10; ++i) cycle(i % 2 ? BASS_STREAM_DECODE : 0);  // warm-up: lazily made things
    // Measured after ten cycles, five of each kind, so that what is made once and kept doesn't
    // count as a leak.
    const size_t threads = entries("/proc/self/task"), fds = entries("/proc/self/fd"), rss = residentKiB();
    // A hundred playing and a hundred decoding cycles. Spread over them, the 8 MiB allowed below
    // is about 41 KiB a cycle, so a stream's buffers left behind each time would soon exceed it.
    for (int i = 0; i < 200; ++i) cycle(i % 2 ? BASS_STREAM_DECODE : 0);
    // The server's side of each connection ends when it sees the close.
    EXPECT_TRUE(eventually([&] { return entries("/proc/self/task") <= threads; })) << entries("/proc/self/task");
    EXPECT_TRUE(eventually([&] { return entries("/proc/self/fd") <= fds; })) << entries("/proc/self/fd");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (A sanitizer keeps freed memory back on purpose; there LeakSanitizer
    // stands in for this.)
    EXPECT_LT(residentKiB(), rss + 8 * 1024);
#else
    (void)rss;
#endif
}

}  // namespace
}  // namespace dravius::test

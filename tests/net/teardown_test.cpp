// BASS_Free with everything at once: file streams playing with syncs being
// mixed and heard, a radio station playing (its download and decoding
// threads busy) and another one still connecting. Free returns promptly, the
// connecting call fails with BASS_ERROR_INIT, and no callback runs after Free
// returned; ThreadSanitizer watches the whole teardown (label "threads").
#include <atomic>
#include <string>
#include <thread>

#include "radio_support.h"
#include "tests/net/fault_server.h"

namespace dravius::test {
namespace {

struct Counted {
    std::atomic<bool> over{false};
    std::atomic<int> calls{0};
    std::atomic<int> late{0};
    static void sync(HSYNC, DWORD, DWORD, void* user) {
        auto& c = *static_cast<Counted*>(user);
        if (c.over.load()) c.late.fetch_add(1);
        c.calls.fetch_add(1);
    }
};

using Teardown = RadioTest;

TEST_F(Teardown, FreeWhileStreamsPlaySyncsFireAndARadioConnects) {
    const std::string wav = std::string(DRAVIUS_FIXTURES) + "/pcm16.wav";
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) SetUp();
        FaultServer server;
        server.on("/live", [](FaultServer::Conn& c) {
            if (!c.send(head("ICY 200 OK", {"icy-metaint: 8192", "Content-Type: audio/mpeg"}))) return;
            Station(c, fixture("radio.mp3"), 8192, [] { return std::string("StreamTitle='Live';"); }).forever();
        });
        server.on("/slow", [](FaultServer::Conn& c) { c.waitGate(); });
        Counted heard, mixed, meta;
        const HSTREAM file = BASS_StreamCreateFile(FALSE, wav.c_str(), 0, 0, BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP);
        ASSERT_NE(file, 0u);
        ASSERT_TRUE(BASS_ChannelSetSync(file, BASS_SYNC_END, 0, Counted::sync, &heard));
        ASSERT_TRUE(BASS_ChannelSetSync(file, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 400 * 4, Counted::sync, &mixed));
        ASSERT_TRUE(BASS_ChannelPlay(file, FALSE));
        const HSTREAM live = BASS_StreamCreateURL(server.url("/live").c_str(), 0, 0, nullptr, nullptr);
        ASSERT_NE(live, 0u) << BASS_ErrorGetCode();
        ASSERT_TRUE(BASS_ChannelSetSync(live, BASS_SYNC_META, 0, Counted::sync, &meta));
        ASSERT_TRUE(BASS_ChannelPlay(live, FALSE));
        std::atomic<HSTREAM> made{1};
        std::atomic<int> error{0};
        std::thread opener([&] {
            made = BASS_StreamCreateURL(server.url("/slow").c_str(), 0, 0, nullptr, nullptr);
            error = BASS_ErrorGetCode();
        });
        ASSERT_TRUE(server.awaitHits("/slow", 1));
        ASSERT_TRUE(eventually([&] { return heard.calls.load() > 0 && mixed.calls.load() > 0; }));
        const auto t0 = Clock::now();
        EXPECT_TRUE(BASS_Free());
        heard.over = mixed.over = meta.over = true;
        EXPECT_LT(msSince(t0), 500);
        opener.join();
        EXPECT_EQ(made.load(), 0u);
        EXPECT_EQ(error.load(), BASS_ERROR_INIT);
        EXPECT_EQ(BASS_ChannelIsActive(live), DWORD(BASS_ACTIVE_STOPPED));
        EXPECT_EQ(heard.late.load() + mixed.late.load() + meta.late.load(), 0);
    }
    SetUp();  // for TearDown
}

}  // namespace
}  // namespace dravius::test

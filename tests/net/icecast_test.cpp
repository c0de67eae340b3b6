// URL streams from Debian's icecast2, fed by Debian's ffmpeg: the player's
// address form (no path) plays the MP3 mount, an Ogg Vorbis mount plays, the
// tone is the source's, and the titles the source sets come as META syncs.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>

#include "tests/net/icecast_server.h"
#include "tests/net/radio_support.h"

namespace dravius::test {
namespace {

class IcecastTest : public RadioTest {
protected:
    void SetUp() override {
        RadioTest::SetUp();
        ASSERT_TRUE(icecast_.started()) << icecast_.why();
    }
    // As a member, the server is up before SetUp runs and is stopped only after TearDown has
    // called BASS_Free, so the library lets go of its streams first.
    Icecast icecast_;
};

// The count is atomic because BASS may call a sync from a thread of its own while the test reads
// it; user must outlive the stream's syncs.
void countSync(HSYNC, DWORD, DWORD, void* user) { ++*static_cast<std::atomic<int>*>(user); }

std::string lower(std::string s) {
    // tolower is undefined for negative values, which a plain char can hold, hence the cast.
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST_F(IcecastTest, Mp3MountPlaysAtTheBareAddressWithItsTitles) {
    ASSERT_TRUE(icecast_.feed(Icecast::kMp3Mount, 1000)) << icecast_.why();
    const HSTREAM h = BASS_StreamCreateURL(icecast_.url().c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                           nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_MP3));
    EXPECT_NEAR(toneBin(h), kToneBin, 1);
    const auto headers = tagList(h, BASS_TAG_HTTP);
    ASSERT_FALSE(headers.empty());
    EXPECT_EQ(headers[0].rfind("HTTP/1.", 0), 0u);

    std::atomic<int> fired{0};
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, countSync, &fired), 0u);
    std::vector<float> buf(4096);
    for (const std::string title : {"First title", "Second title"}) {
        // Read before the title is set, so a sync that fires at once still counts as new.
        const int before = fired.load();
        ASSERT_TRUE(icecast_.setTitle(Icecast::kMp3Mount, title));
        // A decoding stream moves on only when it is read, so the wait itself pulls audio. Both
        // the sync and the text are required; the closing quote and semicolon make the whole title
        // match.
        ASSERT_TRUE(eventually([&] {
            BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4));
            const char* meta = static_cast<const char*>(BASS_ChannelGetTags(h, BASS_TAG_META));
            return fired.load() > before && meta && std::string(meta).find("StreamTitle='" + title + "';") != std::string::npos;
        })) << title;
    }
}

TEST_F(IcecastTest, OggMountPlaysWithItsComments) {
    ASSERT_TRUE(icecast_.feed(Icecast::kOggMount, 2000, "Ogg tone")) << icecast_.why();
    const HSTREAM h = BASS_StreamCreateURL(icecast_.url(Icecast::kOggMount).c_str(), 0,
                                           BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_OGG));
    EXPECT_EQ(info.freq, 44100u);
    // The FFT covers 1024 samples, so a bin is 44100 / 1024 = 43.07 Hz wide and 2000 / 43.07 =
    // 46.4 falls in bin 46.
    EXPECT_NEAR(toneBin(h), 46, 1);  // 2 kHz
    bool titled = false;
    for (const auto& comment : tagList(h, BASS_TAG_OGG)) titled = titled || lower(comment) == "title=ogg tone";
    EXPECT_TRUE(titled);
}

TEST_F(IcecastTest, PlaysOnTheDeviceAndSurvivesARestart) {
    ASSERT_TRUE(icecast_.feed(Icecast::kMp3Mount, 1000)) << icecast_.why();
    // Without BASS_STREAM_DECODE the device pulls the audio, so the position advances without
    // reads from the test.
    const HSTREAM h = BASS_StreamCreateURL(icecast_.url().c_str(), 0, 0, nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    icecast_.stop();
    // The loss must be seen before the restart; otherwise the later wait for 1 could be met by the
    // old connection.
    ASSERT_TRUE(eventually([&] { return BASS_StreamGetFilePosition(h, BASS_FILEPOS_CONNECTED) == 0; }));
    ASSERT_TRUE(icecast_.start()) << icecast_.why();
    ASSERT_TRUE(icecast_.feed(Icecast::kMp3Mount, 1000)) << icecast_.why();
    ASSERT_TRUE(eventually([&] { return BASS_StreamGetFilePosition(h, BASS_FILEPOS_CONNECTED) == 1; }));
    // Taken after the reconnection, so the audio counted below is played from here on. 44100 * 4
    // is 176400 bytes, one second of 16-bit stereo at 44.1 kHz.
    const QWORD at = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
    ASSERT_TRUE(eventually([&] {
        return BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING && BASS_ChannelGetPosition(h, BASS_POS_BYTE) > at + 44100 * 4;
    }));
}

}  // namespace
}  // namespace dravius::test

// The library as a whole: version, Init/Free and their errors, the
// configuration options, the last-error code per thread.
#include <string>
#include <thread>

#include "audio/guard.h"

#include "support.h"

namespace dravius::audio::test {
namespace {

TEST(Library, VersionIs24) { EXPECT_EQ(BASS_GetVersion() >> 16, 0x0204u); }

TEST(Library, InitFreeLifecycle) {
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_EQ(BASS_StreamCreate(kRate, 2, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_Init(-2, kRate, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);

    ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    EXPECT_FALSE(BASS_Init(0, kRate, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);

    // Free stops everything and frees every handle.
    const HSTREAM playing = signalStream(kRate * 60, BASS_SAMPLE_FLOAT);
    const HSTREAM decoding = signalStream(kRate, BASS_STREAM_DECODE);
    ASSERT_TRUE(BASS_ChannelPlay(playing, FALSE));
    ASSERT_TRUE(BASS_Free());
    EXPECT_EQ(BASS_ChannelIsActive(playing), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ChannelGetPosition(decoding, BASS_POS_BYTE), QWORD(-1));

    // And the library starts again, with new handles.
    ASSERT_TRUE(BASS_Init(0, 48000, 0, nullptr, nullptr));
    const HSTREAM again = signalStream(kRate, BASS_STREAM_DECODE);
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, playing);
    EXPECT_NE(again, decoding);
    EXPECT_TRUE(BASS_Free());
}

TEST(Library, LastErrorIsPerThread) {
    ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
    EXPECT_FALSE(BASS_ChannelPlay(0, FALSE));
    int other = -100;
    std::thread([&] {
        BASS_GetConfig(BASS_CONFIG_GVOL_STREAM);
        other = BASS_ErrorGetCode();
    }).join();
    EXPECT_EQ(other, BASS_OK);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    BASS_Free();
}

// The failure text lives in a fixed buffer of each thread (511 bytes and
// the terminator): a longer text is cut, never inside a UTF-8 character.
TEST(Library, FailureTextIsCutBeforeAHalfCharacter) {
    const std::string ya = "\xD1\x8F";         // я, two bytes
    const std::string euro = "\xE2\x82\xAC";  // €, three bytes
    struct Case {
        std::string why, kept;
    };
    const Case cases[] = {
        {"", ""},
        {"short", "short"},
        {std::string(511, 'a'), std::string(511, 'a')},
        {std::string(600, 'a'), std::string(511, 'a')},
        {std::string(509, 'a') + ya + "b", std::string(509, 'a') + ya},  // ends exactly at the end
        {std::string(510, 'a') + ya, std::string(510, 'a')},             // its second byte would not fit
        {std::string(509, 'a') + euro, std::string(509, 'a')},
        {std::string(510, 'a') + euro + "b", std::string(510, 'a')},
    };
    for (const Case& c : cases) {
        setLastFailure(BASS_ERROR_FILEFORM, c.why.c_str());
        EXPECT_EQ(BASS_ErrorGetText(), c.kept) << c.why.size() << " bytes";
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    }
    setLastFailure(BASS_OK, nullptr);
    EXPECT_STREQ(BASS_ErrorGetText(), "");
}

struct ConfigCase {
    DWORD option;
    DWORD good;      // accepted and read back
    DWORD tooLarge;  // refused with BASS_ERROR_ILLPARAM, value kept
};

TEST(Library, ConfigOptionsKeepTheirRanges) {
    const ConfigCase cases[] = {
        {BASS_CONFIG_GVOL_STREAM, 7000, 10001},
        {BASS_CONFIG_NET_PLAYLIST, 2, 3},
        {BASS_CONFIG_BUFFER, 300, 5001},
        {BASS_CONFIG_UPDATEPERIOD, 20, 101},
        {BASS_CONFIG_NET_TIMEOUT, 700, 600001},
        {BASS_CONFIG_NET_BUFFER, 1500, 60001},
        {BASS_CONFIG_NET_PREBUF, 40, 101},
        {BASS_CONFIG_NET_READTIMEOUT, 2500, 600001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        ASSERT_TRUE(BASS_SetConfig(c.option, c.good));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
        EXPECT_EQ(BASS_GetConfig(c.option), c.good);
        EXPECT_FALSE(BASS_SetConfig(c.option, c.tooLarge));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
        EXPECT_EQ(BASS_GetConfig(c.option), c.good);
    }
    EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, 0));
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_GVOL_STREAM), 0u);
    EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, 10000));

    for (DWORD unknown : {DWORD(3), DWORD(4), DWORD(6), DWORD(13), DWORD(22), DWORD(0x10000), DWORD(0xFFFFFFFF)}) {
        SCOPED_TRACE(unknown);
        EXPECT_FALSE(BASS_SetConfig(unknown, 1));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
        EXPECT_EQ(BASS_GetConfig(unknown), DWORD(-1));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    }
}

TEST(Library, PluginListsTheModuleFormats) {
    ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
    // The module plug-in's handle is what a module stream reports; reach it
    // through a module fixture.
    const std::string path = std::string(DRAVIUS_FIXTURES) + "/tone.xm";
    const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    ASSERT_NE(info.plugin, 0u);
    const BASS_PLUGININFO* plugin = BASS_PluginGetInfo(info.plugin);
    ASSERT_NE(plugin, nullptr);
    bool named = false;
    for (DWORD i = 0; i < plugin->formatc; ++i)
        if (plugin->formats[i].ctype == info.ctype) named = plugin->formats[i].name && plugin->formats[i].name[0];
    EXPECT_TRUE(named) << "no format entry names ctype " << info.ctype;
    EXPECT_EQ(BASS_PluginGetInfo(h), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // A WAVE file is decoded by the library itself: no plug-in.
    const std::string wav = std::string(DRAVIUS_FIXTURES) + "/pcm16.wav";
    const HSTREAM w = BASS_StreamCreateFile(FALSE, wav.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_TRUE(BASS_ChannelGetInfo(w, &info));
    EXPECT_EQ(info.plugin, 0u);
    BASS_Free();
}

}  // namespace
}  // namespace dravius::audio::test

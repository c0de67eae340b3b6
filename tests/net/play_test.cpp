// URL streams that must play from the tests' own fault server: Shoutcast and
// Icecast answers, playlists (whose local and foreign entries are passed
// over), redirect chains, lying Content-Types and streams joined mid-frame.
#include <gtest/gtest.h>

#include <mutex>
#include <random>

#include "tests/net/fault_server.h"
#include "tests/net/radio_support.h"

namespace dravius::test {
namespace {

using Script = FaultServer::Script;

// Builds the whole answer head up front and returns a script that sends it and then streams audio.
// metaint only tells the Station where to insert metadata; the client learns it from an
// icy-metaint line in headers, so a caller has to give the same number in both places.
Script station(std::string status, std::vector<std::string> headers, std::string audio, uint32_t metaint = 0,
               std::string meta = "", bool chunked = false, size_t startAt = 0) {
    std::string h = status + "\r\n";
    for (const auto& line : headers) h += line + "\r\n";
    h += "\r\n";
    // Captures by value, since the script runs after station() has returned and its parameters are
    // gone.
    return [=](FaultServer::Conn& c) {
        if (!c.send(h)) return;
        // An empty meta gives an empty function rather than one returning empty strings; otherwise
        // the same title is supplied each time it is asked for.
        Station s(c, audio, metaint, meta.empty() ? std::function<std::string()>() : [meta] { return meta; });
        // Both fields have to be set before forever(), which does the sending.
        s.chunked = chunked;
        s.at = startAt;
        s.forever();
    };
}

Script page(std::string type, std::string body) {
    return [=](FaultServer::Conn& c) {
        // The length is taken from the body itself, so the client can tell where the playlist ends
        // without waiting for the connection to close.
        c.send(head("HTTP/1.1 200 OK", {"Content-Type: " + type, "Content-Length: " + std::to_string(body.size())}) +
               body);
    };
}

// An entry the player must pass over. A file has no ICY or HTTP status line, so the status check
// in Plays would tell if it had been opened instead of the station.
std::string localFile() { return std::string("file://") + DRAVIUS_FIXTURES + "/radio.mp3"; }

struct PlayCase {
    const char* name;
    // Registers the case's paths on a server that is already running, because the playlists and
    // redirects need its URL, which is known only then.
    std::function<void(FaultServer&)> serve;  // "/open" is what the stream opens
    DWORD ctype;
    const char* statusTag;  // the first string of BASS_TAG_ICY or BASS_TAG_HTTP
    DWORD statusTagType;
    const char* meta;       // BASS_TAG_META, or nullptr for none
};
// Test names show the case's name, not its bytes.
void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }

const std::string kMpegType = "Content-Type: audio/mpeg";

// One row for each kind of answer. The lambdas run inside the test, not when the table is built,
// so the fixtures are read only for a case that runs.
const PlayCase kPlayCases[] = {
    {"ShoutcastV1",
     [](FaultServer& s) {
         // 8192 appears twice on purpose: the header tells the client where to cut, the argument
         // tells the Station where to insert. If they differed, metadata would be decoded as
         // audio.
         s.on("/open", station("ICY 200 OK", {"icy-name: Fault FM", "icy-metaint: 8192", kMpegType},
                               fixture("radio.mp3"), 8192, "StreamTitle='Fault title';StreamUrl='';"));
     },
     BASS_CTYPE_STREAM_MP3, "ICY 200 OK", BASS_TAG_ICY, "StreamTitle='Fault title';StreamUrl='';"},
    {"ShoutcastV2",
     [](FaultServer& s) {
         // The same metadata scheme behind an ordinary HTTP status line, so the status is expected
         // under BASS_TAG_HTTP although the stream carries titles.
         s.on("/open", station("HTTP/1.1 200 OK", {"icy-metaint: 16000", kMpegType, "icy-br: 128"},
                               fixture("radio.mp3"), 16000, "StreamTitle='Second version';"));
     },
     BASS_CTYPE_STREAM_MP3, "HTTP/1.1 200 OK", BASS_TAG_HTTP, "StreamTitle='Second version';"},
    {"IcecastChunked",
     [](FaultServer& s) {
         // No icy-metaint is announced and metaint is 0, so no title may appear; the chunk framing
         // has to be removed before the audio is decoded.
         s.on("/open", station("HTTP/1.1 200 OK", {kMpegType, "Transfer-Encoding: chunked"}, fixture("radio.mp3"),
                               0, "", true));
     },
     BASS_CTYPE_STREAM_MP3, "HTTP/1.1 200 OK", BASS_TAG_HTTP, nullptr},
    {"JoinedMidFrame",
     [](FaultServer& s) {
         // Starts at byte 1001 of the fixture, so the stream does not open with its first frame
         // and the decoder has to find the next one itself.
         s.on("/open", station("HTTP/1.0 200 OK", {kMpegType}, fixture("radio.mp3"), 0, "", false, 1001));
     },
     BASS_CTYPE_STREAM_MP3, "HTTP/1.0 200 OK", BASS_TAG_HTTP, nullptr},
    {"AacStation",
     [](FaultServer& s) {
         // AAC is expected to be decoded through Media Foundation, hence BASS_CTYPE_STREAM_MF,
         // with the titles cut out just as for MP3.
         s.on("/open", station("ICY 200 OK", {"icy-metaint: 8192", "Content-Type: audio/aac"}, fixture("radio.aac"),
                               8192, "StreamTitle='AAC title';"));
     },
     BASS_CTYPE_STREAM_MF, "ICY 200 OK", BASS_TAG_ICY, "StreamTitle='AAC title';"},
    {"AacPlusJoinedMidFrame",
     [](FaultServer& s) {
         s.on("/open", station("HTTP/1.0 200 OK", {"Content-Type: audio/aacp"}, fixture("radio.aac"), 0, "", false, 1001));
     },
     BASS_CTYPE_STREAM_MF, "HTTP/1.0 200 OK", BASS_TAG_HTTP, nullptr},
    {"OggCalledMpeg",
     [](FaultServer& s) { s.on("/open", station("HTTP/1.0 200 OK", {kMpegType}, fixture("radio.ogg"))); },
     BASS_CTYPE_STREAM_OGG, "HTTP/1.0 200 OK", BASS_TAG_HTTP, nullptr},
    {"MpegCalledOgg",
     [](FaultServer& s) {
         // The reverse of the case above: the expected ctype follows the bytes sent, not the
         // Content-Type.
         s.on("/open", station("HTTP/1.0 200 OK", {"Content-Type: application/ogg"}, fixture("radio.mp3")));
     },
     BASS_CTYPE_STREAM_MP3, "HTTP/1.0 200 OK", BASS_TAG_HTTP, nullptr},
    {"RedirectChainOfThree",
     [](FaultServer& s) {
         // Goes /open, /hop2, /hop3, /radio, which is three redirects. The middle one gives only a
         // path, so it must be resolved against the URL that answered.
         s.on("/open", redirect(s.url("/hop2")));
         s.on("/hop2", redirect("/hop3"));
         s.on("/hop3", redirect(s.url("/radio")));
         s.on("/radio", station("HTTP/1.0 200 OK", {kMpegType}, fixture("radio.mp3")));
     },
     BASS_CTYPE_STREAM_MP3, "HTTP/1.0 200 OK", BASS_TAG_HTTP, nullptr},
    {"RedirectsIcyHeadersStayBehind",
     [](FaultServer& s) {
         // Were the redirect's metaint taken for the answer's, the audio
         // would be cut up every 7 bytes.
         s.on("/open", redirect(s.url("/radio"), "icy-metaint: 7"));
         // Announces no metaint of its own, so the case also expects no BASS_TAG_META.
         s.on("/radio", station("HTTP/1.0 200 OK", {kMpegType}, fixture("radio.mp3")));
     },
     BASS_CTYPE_STREAM_MP3, "HTTP/1.0 200 OK", BASS_TAG_HTTP, nullptr},
    {"PlsWithLocalFileFirst",
     [](FaultServer& s) {
         // File1 is the local file and File2 the station, so the stream opens only if the first
         // entry is skipped and the list is read further.
         s.on("/open", page("audio/x-scpls", "[playlist]\nNumberOfEntries=2\nFile1=" + localFile() +
                                                 "\nTitle1=Local\nFile2=" + s.url("/radio") + "\nVersion=2\n"));
         s.on("/radio", station("ICY 200 OK", {kMpegType}, fixture("radio.mp3")));
     },
     BASS_CTYPE_STREAM_MP3, "ICY 200 OK", BASS_TAG_ICY, nullptr},
    {"M3uWithLocalFileFirst",
     [](FaultServer& s) {
         s.on("/open", page("audio/x-mpegurl", "#EXTM3U\n#EXTINF:-1,Local\n" + localFile() + "\n" +
                                                   std::string(DRAVIUS_FIXTURES) + "/radio.mp3\n" + s.url("/radio") +
                                                   "\n"));
         s.on("/radio", station("HTTP/1.0 200 OK", {kMpegType}, fixture("radio.mp3")));
     },
     BASS_CTYPE_STREAM_MP3, "HTTP/1.0 200 OK", BASS_TAG_HTTP, nullptr},
    {"PlaylistEntryThatFailsIsPassed",
     [](FaultServer& s) {
         // No script is registered for /missing, so the first entry cannot give a stream and the
         // second has to be tried.
         s.on("/open", page("audio/x-mpegurl", s.url("/missing") + "\n" + s.url("/radio") + "\n"));
         s.on("/radio", station("HTTP/1.0 200 OK", {kMpegType}, fixture("radio.mp3")));
     },
     BASS_CTYPE_STREAM_MP3, "HTTP/1.0 200 OK", BASS_TAG_HTTP, nullptr},
    {"XspfNestedInPls",
     [](FaultServer& s) {
         // Sent as text/plain from a path without an extension, so only the [playlist] line shows
         // what it is.
         s.on("/open", page("text/plain", "[playlist]\nFile1=" + s.url("/list.xspf") + "\n"));
         s.on("/list.xspf", page("application/xspf+xml",
                                 "<?xml version=\"1.0\"?><playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">"
                                 "<trackList><track><location>" + localFile() + "</location></track>"
                                 "<track><location>" + s.url("/radio") + "</location></track></trackList></playlist>"));
         s.on("/radio", station("HTTP/1.0 200 OK", {kMpegType}, fixture("radio.mp3")));
     },
     BASS_CTYPE_STREAM_MP3, "HTTP/1.0 200 OK", BASS_TAG_HTTP, nullptr},
    {"PlaylistsNestedThreeDeep",
     [](FaultServer& s) {
         // Three lists, /open, /list2 and /list3, alternate between PLS and M3U before the
         // station, so the format has to be detected afresh at each level.
         s.on("/open", page("audio/x-scpls", "[playlist]\nFile1=" + s.url("/list2") + "\n"));
         s.on("/list2", page("audio/x-mpegurl", s.url("/list3") + "\n"));
         s.on("/list3", page("audio/x-scpls", "[playlist]\nFile1=" + s.url("/radio") + "\n"));
         s.on("/radio", station("HTTP/1.0 200 OK", {kMpegType}, fixture("radio.mp3")));
     },
     BASS_CTYPE_STREAM_MP3, "HTTP/1.0 200 OK", BASS_TAG_HTTP, nullptr},
    {"Asx",
     [](FaultServer& s) {
         // The first entry uses the mms scheme and has to be passed over for the http one.
         s.on("/open", page("video/x-ms-asf", "<asx version=\"3.0\"><entry><ref href=\"mms://127.0.0.1/x\"/></entry>"
                                             "<entry><ref href=\"" + s.url("/radio") + "\"/></entry></asx>"));
         s.on("/radio", station("HTTP/1.0 200 OK", {kMpegType}, fixture("radio.mp3")));
     },
     BASS_CTYPE_STREAM_MP3, "HTTP/1.0 200 OK", BASS_TAG_HTTP, nullptr},
};

class Plays : public RadioTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(Plays, WithTheRightTypeToneAndTags) {
    const PlayCase& c = GetParam();
    // Local to the test, so it outlives the stream freed on the last line; an early return from an
    // ASSERT leaves that stream to BASS_Free in TearDown.
    FaultServer server;
    c.serve(server);
    const HSTREAM h = BASS_StreamCreateURL(server.url("/open").c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                           nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.ctype, c.ctype);
    EXPECT_EQ(info.freq, 44100u);
    // All bits set is BASS's error value for a length: a station has no end, so none may be
    // reported.
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), ~QWORD(0));
    const auto status = tagList(h, c.statusTagType);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status[0], c.statusTag);
    // The status line belongs to one tag type only, so the other list must be empty.
    EXPECT_TRUE(tagList(h, c.statusTagType == BASS_TAG_ICY ? BASS_TAG_HTTP : BASS_TAG_ICY).empty());
    // Decodes at least half a second, 22050 frames, before the FFT. A read error gives -1, which
    // fails the comparison too.
    const int bin = toneBin(h);
    EXPECT_NEAR(bin, kToneBin, 1);
    const char* meta = static_cast<const char*>(BASS_ChannelGetTags(h, BASS_TAG_META));
    if (c.meta) {
        ASSERT_NE(meta, nullptr);
        EXPECT_STREQ(meta, c.meta);
    } else {
        EXPECT_EQ(meta, nullptr);
    }
    // A frame is two float channels, 8 bytes, so the position must fall on a whole frame.
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE) % 8, 0u);
    EXPECT_GT(BASS_StreamGetFilePosition(h, BASS_FILEPOS_DOWNLOAD), 0u);
    EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_CONNECTED), 1u);
    EXPECT_TRUE(BASS_StreamFree(h));
}

// The names become part of the test names, so they must be unique and contain only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Fault, Plays, ::testing::ValuesIn(kPlayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- titles -----------------------------------------------------------------------------

void countSync(HSYNC, DWORD, DWORD, void* user) { ++*static_cast<std::atomic<int>*>(user); }

// What a stream's DOWNLOADPROC was given, on the download thread.
struct Downloaded {
    // Guards bytes, which the download thread appends to while the test may read it.
    std::mutex mutex;
    std::string bytes;
    static void proc(const void* buffer, DWORD length, void* user) {
        auto* self = static_cast<Downloaded*>(user);
        std::lock_guard lock(self->mutex);
        // A call with a null buffer carries no data; BASS makes one when the download ends.
        if (buffer) self->bytes.append(static_cast<const char*>(buffer), length);
    }
};

TEST_F(RadioTest, IcyTitleChangesFireMetaSyncs) {
    FaultServer server;
    server.on("/open", [](FaultServer::Conn& c) {
        if (!c.send(head("ICY 200 OK", {"icy-metaint: 4000", "content-type: audio/mpeg"}))) return;
        int block = 0;
        // A new title every 8 blocks (about 2 s of audio); empty blocks between.
        Station s(c, fixture("radio.mp3"), 4000, [&] {
            const int n = block++;
            // Block 0 gives Song 0, blocks 1 to 7 are empty, block 8 gives Song 1. An empty block
            // means the title is unchanged and must not fire a sync.
            return n % 8 == 0 ? "StreamTitle='Song " + std::to_string(n / 8) + "';" : std::string();
        });
        // In pieces of random sizes, so metadata falls anywhere in what the
        // client receives at once.
        std::mt19937 rng(3);
        // Sizes run from 1 to 6000 bytes around a metaint of 4000, so a piece may hold no
        // metadata, part of it or a whole block. The fixed seed repeats the same sizes in each
        // run.
        while (s.send(1 + rng() % 6000)) {
        }
    });
    Downloaded downloaded;
    const HSTREAM h =
        BASS_StreamCreateURL(server.url("/open").c_str(), 0, BASS_STREAM_DECODE, &Downloaded::proc, &downloaded);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    std::atomic<int> fired{0};
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, countSync, &fired), 0u);
    std::vector<char> buf(65536);
    ASSERT_TRUE(eventually([&] {
        BASS_ChannelGetData(h, buf.data(), DWORD(buf.size()));
        return fired.load() >= 2;
    }));
    const std::string meta = static_cast<const char*>(BASS_ChannelGetTags(h, BASS_TAG_META));
    EXPECT_EQ(meta.rfind("StreamTitle='Song ", 0), 0u) << meta;
    // After two syncs the current title must have moved on from the first.
    EXPECT_NE(meta, "StreamTitle='Song 0';");
    // The download callback sees the audio exactly, the metadata taken out.
    EXPECT_TRUE(BASS_StreamFree(h));
    const std::string audio = fixture("radio.mp3");
    std::lock_guard lock(downloaded.mutex);
    // More than three copies of the fixture, so the comparison covers many metadata blocks and the
    // joins between copies.
    ASSERT_GT(downloaded.bytes.size(), 3 * audio.size());
    // Compares one copy at a time, the last cut to what arrived: with a 1000-byte fixture and 3500
    // bytes received, it checks at 0, 1000, 2000 and then 500 bytes at 3000.
    for (size_t at = 0; at < downloaded.bytes.size(); at += audio.size())
        ASSERT_EQ(downloaded.bytes.compare(at, audio.size(), audio, 0, std::min(audio.size(), downloaded.bytes.size() - at)), 0)
            << "at byte " << at;
}

TEST_F(RadioTest, NewOggLinkBringsItsCommentsAndAMetaSync) {
    FaultServer server;
    server.on("/open", [](FaultServer::Conn& c) {
        if (!c.send(head("HTTP/1.0 200 OK", {"Content-Type: application/ogg"}))) return;
        Station(c, fixture("radio.ogg")).forever();
    });
    const HSTREAM h = BASS_StreamCreateURL(server.url("/open").c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                           nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    // The first link's comments must be there as soon as the stream is created, before the test
    // reads any audio.
    EXPECT_TRUE(listHas(tagList(h, BASS_TAG_OGG), "title=First title"));
    std::atomic<int> fired{0};
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, countSync, &fired), 0u);
    std::vector<float> buf(4096);
    // Stops at the first sync, while the second link is current; the station repeats the fixture,
    // so reading on could bring the first title back.
    ASSERT_TRUE(eventually([&] {
        BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4));
        return fired.load() >= 1;
    }));
    EXPECT_TRUE(listHas(tagList(h, BASS_TAG_OGG), "title=Second title"));
    // Decoding has to carry on across the link change, not only the tags.
    EXPECT_NEAR(toneBin(h), kToneBin, 1);
}

}  // namespace
}  // namespace dravius::test

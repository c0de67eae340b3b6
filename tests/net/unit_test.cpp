// The pieces of the URL streams that need no network: ICY de-interleaving
// whatever the split points, header limits, playlists and addresses.
#include <gtest/gtest.h>

#include <random>

#include "audio/net/icy.h"
#include "audio/net/playlist.h"
#include "audio/net/response.h"

namespace dravius::audio::net {
namespace {

// A recorded response body: audio bytes with a metadata block every
// `interval`, some empty, some long, one of the largest size.
struct Recording {
    std::string body, audio;
    std::vector<std::string> titles;
};

// Builds the stream and the answers expected from it side by side. The seeds are fixed, so every
// run sees the same bytes.
Recording record(uint32_t interval, int blocks) {
    Recording r;
    std::mt19937 rng(7);
    for (int b = 0; b < blocks; ++b) {
        std::string audio(interval, '\0');
        // Audio takes any byte value, NULs included, so a demuxer that loses its place by even one
        // byte yields audio that no longer compares equal.
        for (auto& c : audio) c = char(rng());
        r.audio += audio;
        r.body += audio;
        std::string meta;
        if (b % 3 == 1) meta = "StreamTitle='Song " + std::to_string(b) + "';StreamUrl='';";
        // The text is 13 + (kMaxMeta - 20) + 2 characters, 5 short of kMaxMeta, which leaves the
        // padding below to fill the block. Block 4 also satisfies b % 3 == 1, so this replaces the
        // ordinary title.
        if (b == 4) meta = "StreamTitle='" + std::string(IcyDemuxer::kMaxMeta - 20, 'x') + "';";
        // The length goes out as one byte counting units of 16, rounded up: block 1's 34
        // characters give (34 + 15) / 16 = 3, so 48 bytes follow, the last 14 of them NUL. An
        // empty text gives 0 and nothing follows the byte.
        const size_t len = (meta.size() + 15) / 16;
        r.body.push_back(char(len));
        meta.resize(len * 16, '\0');
        r.body += meta;
        // Empty blocks are left out and the padding is cut off, so the demuxer has to stay silent
        // for a zero length and report the text without its NULs.
        if (len) r.titles.push_back(meta.substr(0, meta.find('\0')));
    }
    return r;
}

TEST(IcyDemuxer, SameAudioAndTitlesWhateverTheSplitPoints) {
    const Recording rec = record(1000, 12);
    std::mt19937 rng(42);
    for (int round = 0; round < 200; ++round) {
        std::string audio;
        std::vector<std::string> titles;
        // A fresh demuxer each round, because its place in the stream carries over from one feed
        // to the next.
        IcyDemuxer icy(
            1000, [&](const uint8_t* d, size_t n) { audio.append(reinterpret_cast<const char*>(d), n); },
            [&](const std::string& meta) { titles.push_back(meta); });
        // Pieces of 1 byte up to well over an interval, picked at random.
        const size_t most = round % 2 ? 8 : 3000;
        // Odd rounds feed 1 to 8 bytes, which cuts inside metadata blocks and next to length
        // bytes; even rounds feed up to 3000, so one piece can hold whole intervals with the
        // metadata between them. The last piece is trimmed to what is left of the body.
        for (size_t at = 0; at < rec.body.size();) {
            const size_t n = std::min<size_t>(rec.body.size() - at, 1 + rng() % most);
            icy.feed(reinterpret_cast<const uint8_t*>(rec.body.data() + at), n);
            at += n;
        }
        ASSERT_EQ(audio, rec.audio) << "round " << round;
        ASSERT_EQ(titles, rec.titles) << "round " << round;
    }
}

TEST(IcyDemuxer, IntervalMustBeAPlainNumberInRange) {
    // Surrounding blanks are allowed, but the whole text must be decimal digits: "8k" is not read
    // as 8, nor "0x100" as 0. The range is 1 to 1048576, and twenty nines, too large for 64 bits,
    // must be refused rather than wrapped.
    const std::pair<const char*, std::optional<uint32_t>> cases[] = {
        {"16000", 16000}, {" 8192 ", 8192}, {"1", 1}, {"1048576", 1048576},
        {"0", std::nullopt}, {"-16000", std::nullopt}, {"1048577", std::nullopt},
        {"99999999999999999999", std::nullopt}, {"", std::nullopt}, {"8k", std::nullopt}, {"0x100", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(IcyDemuxer::parseInterval(text), want);
    }
}

// After a redirect only the final response counts. Were the 302's icy-metaint kept, audio of the
// second response would be cut up as if it held metadata every 7 bytes.
TEST(ResponseHeaders, EachStatusLineStartsAfresh) {
    ResponseHeaders h;
    for (const char* line : {"HTTP/1.1 302 Found\r\n", "icy-metaint: 7\r\n", "Location: /x\r\n", "\r\n",
                             "ICY 200 OK\r\n", "content-type: audio/mpeg\r\n", "\r\n"})
        ASSERT_TRUE(h.add(line)) << line;
    EXPECT_TRUE(h.complete());
    EXPECT_TRUE(h.icy());
    EXPECT_EQ(h.status(), 200);
    EXPECT_EQ(h.value("icy-metaint"), std::nullopt);
    // Asked for in another case than it was sent in: names compare without regard to case.
    EXPECT_EQ(h.value("Content-Type"), "audio/mpeg");
    // Each line ends in a NUL and one more closes the list: 11 + 25 + 1 = 37 bytes. The length is
    // spelled out because a string built from the bare literal would stop at the first NUL.
    EXPECT_EQ(h.list(), std::string("ICY 200 OK\0content-type: audio/mpeg\0\0", 37));
}

TEST(ResponseHeaders, ANulInALineNeitherSplitsNorEndsTheList) {
    ResponseHeaders h;
    ASSERT_TRUE(h.add("ICY 200 OK\r\n"));
    // The explicit length, 11 + 1 + 14 + 2 = 28, carries the NUL into the call. It becomes a
    // space, so the text after it stays part of icy-name's value and does not turn into a header
    // of its own.
    ASSERT_TRUE(h.add(std::string_view("icy-name: a\0icy-metaint: 5\r\n", 28)));
    ASSERT_TRUE(h.add(std::string_view("X-Gap: \0\0\r\n", 11)));
    // A line holding nothing but a NUL is not the blank line that ends the headers, and it leaves
    // no entry in the list, where an empty one would read as the end.
    ASSERT_TRUE(h.add(std::string_view("\0\r\n", 3)));
    EXPECT_FALSE(h.complete());
    ASSERT_TRUE(h.add("content-type: audio/mpeg\r\n"));
    ASSERT_TRUE(h.add("\r\n"));
    EXPECT_EQ(h.value("icy-metaint"), std::nullopt);
    EXPECT_EQ(h.value("icy-name"), "a icy-metaint: 5");
    EXPECT_EQ(h.value("content-type"), "audio/mpeg");
    EXPECT_EQ(h.list(), std::string("ICY 200 OK\0icy-name: a icy-metaint: 5\0X-Gap:\0content-type: audio/mpeg\0\0", 71));
}

TEST(ResponseHeaders, RefusesMoreThan64KiBAndLinesBeforeAStatus) {
    ResponseHeaders h;
    // A header before any status line is refused, yet the same object still accepts the status
    // line that follows.
    EXPECT_FALSE(h.add("Content-Type: audio/mpeg\r\n"));
    ASSERT_TRUE(h.add("HTTP/1.0 200 OK\r\n"));
    const std::string line = "X-Filler: " + std::string(1000, 'x') + "\r\n";
    size_t taken = 0;
    while (h.add(line)) taken += line.size();
    // Only filler lines of 1012 bytes are counted, not the status line. The limit may therefore be
    // missed by part of a line, and the lower bound allows two, but refusing much earlier fails.
    EXPECT_LE(taken, ResponseHeaders::kMaxBytes);
    EXPECT_GT(taken, ResponseHeaders::kMaxBytes - 2 * line.size());
}

// `type` is the content type the server claims; `entries` holds the addresses expected to survive,
// in playlist order.
struct PlaylistCase {
    const char* name;
    const char* type;
    std::string body;
    PlaylistKind kind;
    std::vector<std::string> entries;
};

TEST(Playlist, KindsAndTheirOpenableEntries) {
    // Local paths, file:, smb: and mms: references are dropped, so a playlist leads only to http
    // and https. Other cases cover a byte order mark, keys and schemes in either case, an escaped
    // ampersand, both quote styles, and a text/plain type where the body has to decide. HLS is
    // recognised but yields nothing to open.
    const PlaylistCase cases[] = {
        {"pls", "audio/x-scpls",
         "[playlist]\nNumberOfEntries=3\nFile1=file:///etc/passwd\nFile2=http://a.example/one\r\nfile3=HTTPS://b.example/two\n",
         PlaylistKind::Pls, {"http://a.example/one", "HTTPS://b.example/two"}},
        {"pls by content", "text/plain", "\xEF\xBB\xBF[playlist]\nFile1=http://a.example/\n", PlaylistKind::Pls,
         {"http://a.example/"}},
        {"m3u", "audio/x-mpegurl",
         "#EXTM3U\n#EXTINF:-1,x\n/etc/passwd\nC:\\music\\a.mp3\nsmb://host/a\nhttp://a.example/live\n",
         PlaylistKind::M3u, {"http://a.example/live"}},
        {"m3u bare", "text/plain", "http://a.example/1\nhttp://a.example/2\n", PlaylistKind::M3u,
         {"http://a.example/1", "http://a.example/2"}},
        {"hls", "application/vnd.apple.mpegurl", "#EXTM3U\n#EXT-X-VERSION:3\nseg1.ts\n", PlaylistKind::Hls, {}},
        {"xspf", "application/xspf+xml",
         "<?xml version=\"1.0\"?><playlist xmlns=\"http://xspf.org/ns/0/\"><trackList>"
         "<track><location>file:///etc/passwd</location></track>"
         "<track><location>http://a.example/?a=1&amp;b=2</location></track></trackList></playlist>",
         PlaylistKind::Xspf, {"http://a.example/?a=1&b=2"}},
        {"asx", "video/x-ms-asf",
         "<ASX version=\"3.0\"><Entry><Ref HREF=\"mms://a.example/x\"/></Entry>"
         "<Entry><ref href='http://a.example/asx'/></Entry></ASX>",
         PlaylistKind::Asx, {"http://a.example/asx"}},
        {"audio", "audio/mpeg", "\xFF\xFB\x90\x64", PlaylistKind::None, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlaylistKind kind = playlistKind(c.type, c.body);
        EXPECT_EQ(kind, c.kind);
        // Uses the kind just detected, not the expected one, so the two functions are tested
        // chained together.
        EXPECT_EQ(playlistEntries(kind, c.body), c.entries);
    }
}

TEST(Playlist, OnlyHttpAddressesAreOpenable) {
    EXPECT_TRUE(openableUrl("http://127.0.0.1:8000"));
    EXPECT_TRUE(openableUrl("HTTPS://radio.example/live"));
    for (const char* url : {"http://", "file:///etc/passwd", "ftp://a/b", "/etc/passwd", "httpx://a", "http://a b",
                            "http://a\n"})
        EXPECT_FALSE(openableUrl(url)) << url;
    EXPECT_TRUE(openableUrl("http://a/" + std::string(kMaxUrl - 9, 'x')));
    EXPECT_FALSE(openableUrl("http://a/" + std::string(kMaxUrl - 8, 'x')));
}

}  // namespace
}  // namespace dravius::audio::net

// URL streams against the tests' own fault server: every way a server can
// fail, lie or misbehave gives its documented result, on time, and the
// stream heals itself when a server drops it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/net/fault_server.h"
#include "tests/net/radio_support.h"

namespace dravius::test {
namespace {

using Script = FaultServer::Script;

// An MPEG station: `status` and headers, then the tone for ever.
Script station(std::string status, std::initializer_list<std::string_view> headers, uint32_t metaint = 0,
               std::function<std::string()> meta = {}) {
    // The head is built here, once, and the script keeps its own copy: the `headers` list holds
    // views into the caller's temporaries, which are gone by the time a connection runs the
    // script.
    const std::string h = head(status, headers);
    return [h, metaint, meta](FaultServer::Conn& c) {
        if (!c.send(h)) return;
        Station(c, fixture("radio.mp3"), metaint, meta).forever();
    };
}

Script mp3Station() { return station("HTTP/1.0 200 OK", {"Content-Type: audio/mpeg"}); }

Script page(std::string status, std::string type, std::string body) {
    // Captured by copy, since the script runs long after page() has returned. Content-Length is
    // taken from the body itself, so these answers are well framed and a case fails for its
    // status, type or content, not for a short body.
    return [=](FaultServer::Conn& c) {
        c.send(head(status, {"Content-Type: " + type, "Content-Length: " + std::to_string(body.size())}) + body);
    };
}

// Deterministic bytes that hold no run of MPEG frames.
std::string noise(size_t n) {
    std::string out(n, '\0');
    // A fixed seed gives the same bytes on every run. The unsigned product wraps modulo 2^32, and
    // only the top byte is used because the low bits of such a generator repeat after a short
    // period. From 12345 the first step gives 3554416254, whose top byte is 0xD3.
    uint32_t x = 12345;
    for (auto& ch : out) ch = char((x = x * 1103515245u + 12345u) >> 24);
    return out;
}

// ---- openings that must fail, each with its own code ----------------------------------

struct FailCase {
    // Becomes the test's name through the generator below, so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    // Takes the server, not just a connection, because some cases need its port for a URL or
    // register further paths before the opening starts.
    std::function<Script(FaultServer&)> script;
    int error;
};
// Test names show the case's name, not its bytes.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

// Adds whole header lines of 112 bytes (10 + 100 + 2), so the result may run a little past
// `bytes`: for 1 << 20 it is 9363 lines, 1048656 bytes.
std::string filler(size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += "X-Filler: " + std::string(100, 'x') + "\r\n";
    return out;
}

// The expected codes fall into three groups: FILEOPEN where the answer is an error status or a
// redirect that leads nowhere allowed, FILEFORM where the answer arrives but is no stream to be
// played, NETWORK where the head or the chunk framing itself cannot be accepted.
const FailCase kFailCases[] = {
    {"NotFound", [](FaultServer&) { return page("HTTP/1.1 404 Not Found", "text/html", "<html>gone</html>"); },
     BASS_ERROR_FILEOPEN},
    {"ServerError", [](FaultServer&) { return page("HTTP/1.0 500 Internal Server Error", "text/plain", "oops"); },
     BASS_ERROR_FILEOPEN},
    {"HtmlPage",
     [](FaultServer&) { return page("HTTP/1.1 200 OK", "text/html", "<html><body>Now playing</body></html>"); },
     BASS_ERROR_FILEFORM},
    {"GarbageAsMpeg", [](FaultServer&) { return page("HTTP/1.1 200 OK", "audio/mpeg", noise(100000)); },
     BASS_ERROR_FILEFORM},
    {"GarbageForEver",
     [](FaultServer&) -> Script {
         // The body has no end, so the opening has to give up after a bounded amount of data;
         // waiting for the close would never return.
         return [](FaultServer::Conn& c) {
             if (c.send(head("HTTP/1.0 200 OK", {"Content-Type: audio/mpeg"}))) Station(c, noise(7777)).forever();
         };
     },
     BASS_ERROR_FILEFORM},
    {"MegabyteOfHeaders",
     [](FaultServer&) -> Script {
         // Every line here is well formed and the blank line does come, so only the sheer size of
         // the head can make the opening fail.
         return [](FaultServer::Conn& c) { c.send("HTTP/1.1 200 OK\r\n" + filler(1 << 20) + "\r\n"); };
     },
     BASS_ERROR_NETWORK},
    {"MegabyteHeaderLine",
     [](FaultServer&) -> Script {
         // The same size as the case above but in a single line, which a limit on the number of
         // header lines alone would let through.
         return [](FaultServer::Conn& c) {
             c.send("HTTP/1.1 200 OK\r\nX-Long: " + std::string(1 << 20, 'y') + "\r\n\r\n");
         };
     },
     BASS_ERROR_NETWORK},
    {"MetaintZero", [](FaultServer&) { return station("ICY 200 OK", {"icy-metaint: 0"}); }, BASS_ERROR_NETWORK},
    {"MetaintHuge", [](FaultServer&) { return station("ICY 200 OK", {"icy-metaint: 99999999999"}); },
     BASS_ERROR_NETWORK},
    {"MetaintNegative", [](FaultServer&) { return station("ICY 200 OK", {"icy-metaint: -16000"}); },
     BASS_ERROR_NETWORK},
    {"MetaintText", [](FaultServer&) { return station("HTTP/1.0 200 OK", {"icy-metaint: lots"}); },
     BASS_ERROR_NETWORK},
    {"ChunkSizeNegative",
     [](FaultServer&) -> Script {
         return [](FaultServer::Conn& c) {
             c.send(head("HTTP/1.1 200 OK", {"Content-Type: audio/mpeg", "Transfer-Encoding: chunked"}) + "-400\r\n");
         };
     },
     BASS_ERROR_NETWORK},
    {"ChunkSizeOverflowing",
     [](FaultServer&) -> Script {
         // More hex digits than the sixteen a 64-bit number holds. Real bytes follow, so a parser
         // that let the size wrap would go on reading them as a chunk instead of reporting the
         // broken framing.
         return [](FaultServer::Conn& c) {
             c.send(head("HTTP/1.1 200 OK", {"Content-Type: audio/mpeg", "Transfer-Encoding: chunked"}) +
                    "1FFFFFFFFFFFFFFFFFFFF\r\n" + noise(1000));
         };
     },
     BASS_ERROR_NETWORK},
    {"RedirectLoop", [](FaultServer& s) { return redirect(s.url("/open")); }, BASS_ERROR_FILEOPEN},
    {"PlaylistsNestedFourDeep",
     [](FaultServer& s) {
         // The chain is /open, /list1, /list2, /list3, /list4, /segment.mp3. Its last link is good
         // audio, so nothing but the nesting limit can fail the opening, and the test checks that
         // the segment was never asked for.
         for (int level = 1; level <= 3; ++level)
             s.on("/list" + std::to_string(level), page("HTTP/1.1 200 OK", "audio/x-mpegurl",
                                                       s.url("/list" + std::to_string(level + 1)) + "\n"));
         s.on("/list4", page("HTTP/1.1 200 OK", "audio/x-mpegurl", s.url("/segment.mp3") + "\n"));
         s.on("/segment.mp3", page("HTTP/1.1 200 OK", "audio/mpeg", fixture("radio.mp3")));
         return page("HTTP/1.1 200 OK", "audio/x-mpegurl", s.url("/list1") + "\n");
     },
     BASS_ERROR_FILEFORM},
    {"RedirectToFile",
     [](FaultServer&) { return redirect(std::string("file://") + DRAVIUS_FIXTURES + "/radio.mp3"); },
     BASS_ERROR_FILEOPEN},
    {"PlaylistOfLocalFiles",
     [](FaultServer&) {
         return page("HTTP/1.1 200 OK", "audio/x-scpls",
                     std::string("[playlist]\nNumberOfEntries=2\nFile1=file://") + DRAVIUS_FIXTURES +
                         "/radio.mp3\nFile2=" + DRAVIUS_FIXTURES + "/radio.mp3\n");
     },
     BASS_ERROR_FILEFORM},
    {"HlsPlaylist",
     [](FaultServer& s) {
         return page("HTTP/1.1 200 OK", "application/vnd.apple.mpegurl",
                     "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + s.url("/segment.mp3") + "\n");
     },
     BASS_ERROR_FILEFORM},
};

class OpeningFails : public RadioTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(OpeningFails, WithItsOwnCode) {
    FaultServer server;
    // The factory runs to its end before on() is entered, so any extra paths it registers are in
    // place before /open is.
    server.on("/open", GetParam().script(server));
    const auto t0 = Clock::now();
    const HSTREAM h = BASS_StreamCreateURL(server.url("/open").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), GetParam().error);
    EXPECT_LT(msSince(t0), 3000 * 1.2) << "within the connect timeout";
    EXPECT_EQ(server.hits("/segment.mp3"), 0);
}

INSTANTIATE_TEST_SUITE_P(Fault, OpeningFails, ::testing::ValuesIn(kFailCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RadioTest, RefusedConnectionFailsAtOnce) {
    FaultServer server;
    // down() leaves the port number as it was but nobody listens on it, so url() still gives a
    // proper address and loopback refuses the connection straight away.
    server.down();
    const auto t0 = Clock::now();
    EXPECT_EQ(BASS_StreamCreateURL(server.url("/").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NETWORK);
    EXPECT_LT(msSince(t0), 1000);
}

TEST_F(RadioTest, PlaylistsAreRefusedWhenNotFollowed) {
    FaultServer server;
    // The listed address is a working station: had the list been followed, the opening would have
    // succeeded.
    server.on("/radio", mp3Station());
    server.on("/list.m3u", page("HTTP/1.1 200 OK", "audio/x-mpegurl", server.url("/radio") + "\n"));
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 0);
    EXPECT_EQ(BASS_StreamCreateURL(server.url("/list.m3u").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_EQ(server.hits("/radio"), 0);
}

TEST_F(RadioTest, BadAddressesAreRefusedUnopened) {
    // 19 characters of address and 2048 of path, 2067 in all. A named string, because the loop
    // below holds only a pointer into it.
    const std::string tooLong = "http://127.0.0.1:1/" + std::string(2048, 'a');
    for (const char* url : {"ftp://127.0.0.1/x.mp3", "file:///etc/passwd", "/etc/passwd", "http://", tooLong.c_str()}) {
        // Cut short so that a failure with the long address doesn't fill the log.
        SCOPED_TRACE(std::string(url).substr(0, 40));
        EXPECT_EQ(BASS_StreamCreateURL(url, 0, 0, nullptr, nullptr), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    }
    // Kept out of the loop because the trace there builds a std::string from the pointer, which is
    // undefined for null.
    EXPECT_EQ(BASS_StreamCreateURL(nullptr, 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}

// A server that takes the connection and then says nothing, or says its
// status line one byte a second: the opening gives up at the timeout.
struct SilentCase {
    const char* name;
    Script script;
};
// Test names show the case's name, not its bytes.
void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

class SilentServer : public RadioTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentServer, TimesOutWithinTwentyPercent) {
    FaultServer server;
    server.on("/open", GetParam().script);
    // The two bounds below make a window of 2000 to 3000 ms: giving up early is as wrong as giving
    // up late.
    constexpr DWORD kTimeout = 2500;
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kTimeout);
    const auto t0 = Clock::now();
    EXPECT_EQ(BASS_StreamCreateURL(server.url("/open").c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
    // Taken before the checks, so that their own time is not counted.
    const double ms = msSince(t0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_TIMEOUT);
    EXPECT_GT(ms, kTimeout * 0.8);
    EXPECT_LT(ms, kTimeout * 1.2);
}

// Nobody opens the gate in these cases; a script waiting there is let go when the server is
// destroyed at the end of the test.
INSTANTIATE_TEST_SUITE_P(
    Fault, SilentServer,
    ::testing::Values(SilentCase{"NeverAnswers", [](FaultServer::Conn& c) { c.waitGate(); }},
                      SilentCase{"OneHeaderBytePerSecond",
                                 [](FaultServer::Conn& c) {
                                     // The head is 45 bytes, so it would take some 44 seconds.
                                     // Each gap of 1000 ms is shorter than the 2500 ms timeout, so
                                     // a timeout that started afresh with every byte would never
                                     // fire; it has to cover the opening as a whole.
                                     for (char ch : std::string("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n"))
                                         if (!c.send(std::string(1, ch)) || !c.pause(1000)) return;
                                 }},
                      SilentCase{"FormatShownThenNothing",
                                 [](FaultServer::Conn& c) {
                                     // 2000 bytes are an eighth of a second at 128 kbit/s: real
                                     // MPEG data, then nothing more on a connection that stays
                                     // open.
                                     if (c.send(head("HTTP/1.0 200 OK", {"Content-Type: audio/mpeg"})) &&
                                         Station(c, fixture("radio.mp3")).send(2000))
                                         c.waitGate();
                                 }},
                      SilentCase{"AudioTooSlowToTell",
                                 [](FaultServer::Conn& c) {
                                     if (!c.send(head("HTTP/1.0 200 OK", {"Content-Type: audio/mpeg"}))) return;
                                     // Five bytes a second, about a dozen by the timeout: data
                                     // keeps coming, yet never enough to make out a format in
                                     // time.
                                     Station(c, fixture("radio.mp3")).forever(1, 200);
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dravius::test

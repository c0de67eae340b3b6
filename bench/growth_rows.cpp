// Row 6: what each more chain costs, playing (the host with 1, 2, 4 and 8
// copies of the MP3 playing at once, each with the player's chain and its
// spectrum read every 40 ms), in milliseconds of CPU per second of audio;
// and opening (with the exact length) and seeking a two-hour VBR MP3 that
// has no Xing header, in decode mode.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "audio/bass.h"
#include "audio/decoders/mpeg_frames.h"
#include "bench/measure.h"
#include "bench/peers.h"
#include "bench/rows.h"
#include "tests/device/pulse_server.h"

namespace dravius::bench {
namespace {

constexpr double kWindowSeconds = 2.5;
constexpr double kSettleSeconds = 1;

// Milliseconds of CPU per second with `chains` playing, or -1.
double chainCost(const std::string& host, const std::string& mp3, int chains, audio::test::PulseServer& server,
                 const std::map<std::string, std::string>& env) {
    Child child({host, "play", mp3, std::to_string(chains), "fx"}, env);
    if (!pollFor([&] { return !child.running() || server.sinkInputs() >= 1; }, 20, 20) || !child.running())
        return -1;
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
    const auto w = measureWindow({child.pid()}, kWindowSeconds);
    return child.running() && w[0].cpuPercent >= 0 ? w[0].cpuPercent * 10 : -1;
}

void chainLines(Context& ctx) {
    audio::test::PulseServer server;
    const std::string mp3 = ctx.media.path("mp3-cbr");
    char home[] = "/tmp/dravius-bench-home-XXXXXX";
    if (!server.started() || mp3.empty() || !mkdtemp(home)) {
        ctx.table.missing("6 growth", "chains playing", server.started() ? ctx.media.why() : server.why());
        return;
    }
    const auto env = playerEnvironment(server.address(), home);
    const std::string host = ctx.buildDir + "/bench/dravius-bench-host";
    const int counts[] = {1, 2, 4, 8};
    std::vector<std::function<double()>> contenders;
    for (int n : counts) contenders.push_back([&, n] { return chainCost(host, mp3, n, server, env); });
    const std::vector<double> m = alternate(contenders);
    for (size_t i = 0; i < 4; ++i) {
        Line l{i == 0 ? "6 growth" : "", std::to_string(counts[i]) + " chain(s) playing, CPU per s of audio", m[i],
               "ms/s"};
        if (i > 0) {
            l.refName = "1 chain";
            l.ref = m[0];
        }
        if (counts[i] == 8) l.goal = Goal::atMost(9);
        ctx.table.add(l);
    }
    ctx.table.print();
    runCommand({"rm", "-rf", home});
}

// Frames of audio in an MPEG file of headers only (no tags), by walking its
// frames; 0 when it is not such a file.
uint64_t walkFrames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint64_t frames = 0;
    for (size_t at = 0; at + 4 <= b.size();) {
        const auto h = audio::parseMpegHeader(b.data() + at);
        if (!h || !h->bytes) return 0;
        frames += h->layer == 1 ? 384 : h->layer == 2 || h->version == 0 ? 1152 : 576;
        at += h->bytes;
    }
    return frames;
}

struct OpenSeek {
    double openMs = -1, seekMs = -1;
    uint64_t length = 0;
};

// One open and a few seeks far apart, in decode mode.
OpenSeek openAndSeek(const std::string& path) {
    OpenSeek r;
    const double start = nowSeconds();
    const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    const QWORD bytes = h ? BASS_ChannelGetLength(h, BASS_POS_BYTE) : QWORD(-1);
    r.openMs = (nowSeconds() - start) * 1000;
    if (!h || bytes == QWORD(-1)) return {};
    r.length = bytes / 8;
    std::vector<double> seeks;
    std::vector<float> buf(2048);
    for (double at : {5000.0, 1200.0, 6600.0, 3100.0}) {
        const double t0 = nowSeconds();
        const bool ok = BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, at), BASS_POS_BYTE) &&
                        BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4)) != DWORD(-1);
        if (!ok) return {};
        seeks.push_back((nowSeconds() - t0) * 1000);
    }
    r.seekMs = median(seeks);
    BASS_StreamFree(h);
    return r;
}

void longFileLines(Context& ctx) {
    const std::string path = ctx.media.longMp3();
    if (path.empty()) {
        ctx.table.missing("6 growth", "two-hour VBR MP3", ctx.media.why());
        return;
    }
    const uint64_t frames = walkFrames(path);
    BASS_Init(0, 44100, 0, nullptr, nullptr);
    std::vector<double> opens, seeks;
    uint64_t length = 0;
    for (int i = 0; i < kRuns; ++i) {
        const OpenSeek r = openAndSeek(path);
        opens.push_back(r.openMs < 0 ? 1e9 : r.openMs);
        seeks.push_back(r.seekMs < 0 ? 1e9 : r.seekMs);
        length = r.length;
    }
    BASS_Free();
    Line open{"", "2 h VBR MP3, no Xing: open with length", median(opens), "ms"};
    open.goal = Goal::atMost(1000);
    open.note = length == frames ? "length exact" : "length " + std::to_string(length) + " of " + std::to_string(frames) + " frames";
    if (length != frames) open.ours = -1;
    ctx.table.add(open);
    Line seek{"", "  seek then first read, after the open", median(seeks), "ms"};
    seek.goal = Goal::atMost(20);
    ctx.table.add(seek);
    ctx.table.print();
}

}  // namespace

void growthRows(Context& ctx) {
    chainLines(ctx);
    longFileLines(ctx);
}

}  // namespace dravius::bench

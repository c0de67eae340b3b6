// Row 2: the player's chain on the 48 kHz VBR MP3, in seconds of audio per
// second of wall time (sox, by far the slowest, runs on the first half of the
// file only, to keep the benchmark short). Ours in decode mode: decode, the chain (player_chain.h), the
// spectrum read after every 40 ms of audio as the analyser does, then the
// resampling to 44.1 kHz that the mixer does for a playing stream, with the
// mixer's own libsoxr resampler (the mixer itself runs only in real time). Against
// the bare decode of the same file, and sox's and ffmpeg's nearest chains.
#include <soxr.h>

#include <string>
#include <vector>

#include "audio/bass.h"
#include "audio/channel_mix.h"
#include "bench/measure.h"
#include "bench/player_chain.h"
#include "bench/rows.h"
#include "tests/decoders/bare_decode.h"

namespace dravius::bench {
namespace {

constexpr int kOutRate = 44100;
constexpr int kSoxSeconds = kMediaSeconds / 2;

// Wall seconds for the whole file through our chain, or -1.
double runOurs(const std::string& path, int rate) {
    const double start = nowSeconds();
    const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!h || !attachPlayerChain(h)) return -1;
    soxr_t soxr = audio::makeResampler(rate, kOutRate);
    if (!soxr) return -1;
    const size_t block = size_t(rate) / 25;  // 40 ms
    std::vector<float> in(block * 2), out((block + 64) * 2), fft(512);
    bool ok = true;
    for (;;) {
        const DWORD got = BASS_ChannelGetData(h, in.data(), DWORD(in.size() * sizeof(float)));
        if (got == DWORD(-1)) break;
        if (BASS_ChannelGetData(h, fft.data(), BASS_DATA_FFT1024) == DWORD(-1)) ok = false;
        size_t used = 0, made = 0;
        for (size_t at = 0; at < got / 8; at += used) {
            soxr_process(soxr, in.data() + 2 * at, got / 8 - at, &used, out.data(), out.size() / 2, &made);
            if (used == 0) break;
        }
    }
    soxr_delete(soxr);
    BASS_StreamFree(h);
    return ok ? nowSeconds() - start : -1;
}

double runFloor(const std::string& path) {
    const double start = nowSeconds();
    try {
        audio::reference::decodeMpg123(path, [](const float*, size_t) {}, 8192);
    } catch (const std::exception&) {
        return -1;
    }
    return nowSeconds() - start;
}

std::vector<std::string> soxChain(const std::string& path) {
    std::vector<std::string> argv = {"sox", path, "-n"};
    for (int b = 0; b < 10; ++b) {
        for (const std::string& a : {std::string("equalizer"), std::to_string(int(kEqCentres[b])), std::string("0.25o"),
                                     std::to_string(int(kEqGains[b]))})
            argv.push_back(a);
    }
    for (const char* a : {"reverb", "echo", "1", "1", "27", "0.5", "flanger", "tremolo", "1", "50", "rate", "44100"})
        argv.push_back(a);
    argv.insert(argv.begin() + 3, {"trim", "0", std::to_string(kSoxSeconds)});
    return argv;
}

std::vector<std::string> ffmpegChain(const std::string& path) {
    std::string af;
    for (int b = 0; b < 10; ++b) {
        af += "equalizer=f=" + std::to_string(int(kEqCentres[b])) + ":t=o:w=0.25:g=" + std::to_string(int(kEqGains[b])) + ",";
    }
    // ffmpeg has no reverb of its own: a few echoes stand in for it.
    af += "aecho=0.8:0.7:43|61|79|97:0.3|0.25|0.2|0.15,aecho=1:1:27:0.5,flanger,tremolo=f=1:d=0.5,"
          "aresample=44100:resampler=soxr";
    return {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-filter_threads", "1", "-i", path, "-af", af,
            "-f", "null", "-"};
}

}  // namespace

void chainRows(Context& ctx) {
    const MediaKind& kind = mediaKind("mp3-vbr");
    const std::string path = ctx.media.path(kind.key);
    if (path.empty()) {
        ctx.table.missing("2 chain", "the player's chain", ctx.media.why());
        return;
    }
    BASS_Init(0, 44100, 0, nullptr, nullptr);
    const auto sox = soxChain(path), ffmpeg = ffmpegChain(path);
    // Seconds of audio per second of wall time, -1 when it failed.
    auto rate = [](double seconds, double wall) { return wall > 0 ? seconds / wall : -1; };
    const std::vector<double> m = alternate({
        [&] { return rate(kMediaSeconds, runOurs(path, kind.rate)); },
        [&] { return rate(kMediaSeconds, runFloor(path)); },
        [&] { return rate(kSoxSeconds, runCommand(sox).wall); },
        [&] { return rate(kMediaSeconds, runCommand(ffmpeg).wall); },
    });
    BASS_Free();
    // Against the floor the ratio is how many times its time ours takes.
    Line floor{"2 chain", "VBR MP3 48k: 10 EQ, reverb, 3 fx, FFT, to 44.1k", m[0], "x rt", "floor: libmpg123 decode",
               m[1], true};
    floor.goal = Goal::atMost(2.5);
    floor.note = "ratio: times the floor's time";
    ctx.table.add(floor);
    Line soxLine{"", "", m[0], "x rt", "sox: same + echo, flanger, tremolo", m[2]};
    soxLine.goal = Goal::atLeast(5);
    ctx.table.add(soxLine);
    ctx.table.add(Line{"", "", m[0], "x rt", "ffmpeg: same, echoes for reverb", m[3]});
    ctx.table.print();
}

}  // namespace dravius::bench

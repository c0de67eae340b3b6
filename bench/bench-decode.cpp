// Decode throughput of our library in decode mode against the bare decoder
// it wraps, side by side in one run, on minutes-long files made here at run
// time (sox, lame, oggenc, flac, opusenc, ffmpeg; kept in the build
// directory, never committed).
//
//   bench-decode [SECONDS]     (default 180 seconds of audio per file)
//
// Prints, per format, seconds of audio decoded per second of wall time for
// the bare library (32-bit float stereo output, as ours) and for
// BASS_StreamCreateFile + BASS_ChannelGetData with BASS_SAMPLE_FLOAT |
// BASS_STREAM_DECODE, and their ratio; the goal is a ratio of at least 0.9
// (a row below it is marked). Exits 2 only when the files cannot be made.
// The two sides run alternately, several times, and each one's best run
// counts, so a busy moment of the machine does not decide the figure.
//
// A second table gives what opening each file costs (BASS_StreamCreateFile in
// decode mode and BASS_StreamFree, against the bare library's open and
// close), the best of many tries: the content probe and the length scan.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <mpg123.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include "audio/bass.h"
#include "tests/decoders/bare_decode.h"

namespace {

using Clock = std::chrono::steady_clock;
using BareDecode = void (*)(const std::string&, const dravius::audio::reference::StereoSink&, size_t);
// Each side runs at least kMinRuns times and until it has spent kMinSeconds
// (a WAVE file decodes in milliseconds, where one busy moment would decide).
constexpr int kMinRuns = 3;
constexpr int kMaxRuns = 200;
constexpr double kMinSeconds = 2.0;
constexpr size_t kBufferBytes = 64 * 1024;

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// Makes wav, mp3, ogg, flac, opus, m4a and wma of `seconds` from one
// generated signal.
bool makeMedia(const std::string& dir, int seconds) {
    const std::string base = dir + "/bench-" + std::to_string(seconds);
    bool all = true;
    for (const char* ext : {".wav", ".mp3", ".ogg", ".flac", ".opus", ".m4a", ".wma"}) all = all && exists(base + ext);
    if (all) return true;
    run("mkdir -p '" + dir + "'");
    std::printf("making %d s test files in %s ...\n", seconds, dir.c_str());
    return run("sox -q -n -r 44100 -c 2 -b 16 '" + base + ".wav' synth " + std::to_string(seconds) +
               " sine 300-900 sine 1200-500 pinknoise gain -9") &&
           run("lame --quiet -b 192 '" + base + ".wav' '" + base + ".mp3'") &&
           run("oggenc --quiet -q 5 -o '" + base + ".ogg' '" + base + ".wav'") &&
           run("flac --silent --force -o '" + base + ".flac' '" + base + ".wav'") &&
           run("opusenc --quiet --bitrate 128 '" + base + ".wav' '" + base + ".opus'") &&
           run("ffmpeg -v error -y -i '" + base + ".wav' -c:a aac -b:a 160k '" + base + ".m4a'") &&
           run("ffmpeg -v error -y -i '" + base + ".wav' -c:a wmav2 -b:a 160k '" + base + ".wma'");
}

// Frames decoded by a bare library, with float stereo output as ours.
uint64_t bare(const std::string& path, BareDecode decode) {
    uint64_t frames = 0;
    try {
        decode(path, [&](const float*, size_t n) { frames += n; }, kBufferBytes / 8);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 0;
    }
    return frames;
}

uint64_t ours(const std::string& path) {
    const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
    if (!h) {
        std::fprintf(stderr, "StreamCreateFile(%s) failed: %d\n", path.c_str(), BASS_ErrorGetCode());
        return 0;
    }
    std::vector<unsigned char> buf(kBufferBytes);
    uint64_t bytes = 0;
    for (DWORD got; (got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size()))) != DWORD(-1);) bytes += got;
    BASS_StreamFree(h);
    return bytes / 8;
}

// Seconds of audio per second for one run at `rate`; 0 when nothing
// decoded. `spent` accumulates the wall time.
double measure(const std::function<uint64_t()>& decode, double rate, uint64_t* framesOut, double* spent) {
    const auto t0 = Clock::now();
    const uint64_t frames = decode();
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    *framesOut = frames;
    *spent += secs;
    return secs > 0 ? double(frames) / rate / secs : 0.0;
}

// Bare opens and closes, as the decoders do them (the MPEG decoder scans the
// whole file for its exact length, so the bare side does too).
bool openMpg123(const std::string& path) {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_FLAGS, MPG123_GAPLESS | MPG123_FORCE_STEREO | MPG123_QUIET, 0);
    const bool ok = mpg123_open(mh, path.c_str()) == MPG123_OK && mpg123_scan(mh) == MPG123_OK;
    mpg123_delete(mh);
    return ok;
}
bool openVorbisfile(const std::string& path) {
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) return false;
    ov_clear(&vf);
    return true;
}
bool openSndfile(const std::string& path) {
    SF_INFO si{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &si);
    if (sf) sf_close(sf);
    return sf != nullptr;
}
bool openOurs(const std::string& path) {
    const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
    BASS_StreamFree(h);
    return h != 0;
}

// The best time of one open, in microseconds, over tries that last at least
// kMinSeconds / 4; -1 when the open fails.
double openMicros(const std::function<bool()>& open) {
    double best = 1e30, spent = 0;
    for (int i = 0; i < 20000 && (i < 20 || spent < kMinSeconds / 4); ++i) {
        const auto t0 = Clock::now();
        if (!open()) return -1;
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        best = std::min(best, us);
        spent += us / 1e6;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 180;
    const std::string dir = std::string(DRAVIUS_BINARY_DIR) + "/bench/media";
    if (seconds <= 0 || !makeMedia(dir, seconds)) {
        std::fprintf(stderr, "cannot make the test files (needs sox, lame, oggenc, flac, opusenc, ffmpeg)\n");
        return 2;
    }
    BASS_Init(0, 44100, 0, nullptr, nullptr);  // decode mode needs no device; harmless when refused
    const std::string base = dir + "/bench-" + std::to_string(seconds);
    struct Row {
        const char* name;
        std::string path;
        BareDecode bare;
        double rate = 44100;
    } rows[] = {
        {"MP3 (libmpg123)", base + ".mp3", dravius::audio::reference::decodeMpg123},
        {"Ogg Vorbis (libvorbisfile)", base + ".ogg", dravius::audio::reference::decodeVorbis},
        {"WAVE 16-bit (libsndfile)", base + ".wav", dravius::audio::reference::decodeSndfile},
        {"FLAC (libFLAC)", base + ".flac", dravius::audio::reference::decodeFlac},
        {"Opus (libopusfile)", base + ".opus", dravius::audio::reference::decodeOpus, 48000},
        {"AAC in M4A (libavcodec)", base + ".m4a", dravius::audio::reference::decodeMedia},
        {"WMA 2 (libavcodec)", base + ".wma", dravius::audio::reference::decodeMedia},
    };
    std::printf("decode throughput, seconds of audio per second (best run), %d s files\n", seconds);
    std::printf("%-28s %12s %12s %8s %5s  %s\n", "format", "bare", "ours", "ratio", "runs", "frames bare/ours");
    for (const Row& r : rows) {
        double bestBare = 0, bestOurs = 0, spentBare = 0, spentOurs = 0;
        uint64_t fb = 0, fo = 0;
        int runs = 0;
        while (runs < kMinRuns || (runs < kMaxRuns && std::min(spentBare, spentOurs) < kMinSeconds)) {
            bestBare = std::max(bestBare, measure([&] { return bare(r.path, r.bare); }, r.rate, &fb, &spentBare));
            bestOurs = std::max(bestOurs, measure([&] { return ours(r.path); }, r.rate, &fo, &spentOurs));
            ++runs;
        }
        const double ratio = bestBare > 0 ? bestOurs / bestBare : 0;
        std::printf("%-28s %12.1f %12.1f %8.3f %5d  %llu/%llu%s\n", r.name, bestBare, bestOurs, ratio, runs,
                    (unsigned long long)fb, (unsigned long long)fo, ratio < 0.9 ? "  BELOW 0.9" : "");
    }
    std::printf("\nopening a file (probe, headers, length), microseconds (best try)\n");
    std::printf("%-28s %12s %12s %8s\n", "format", "bare", "ours", "ratio");
    const struct {
        const char* name;
        std::string path;
        bool (*bare)(const std::string&);
    } opens[] = {
        {"MP3 (libmpg123)", base + ".mp3", openMpg123},
        {"Ogg Vorbis (libvorbisfile)", base + ".ogg", openVorbisfile},
        {"WAVE 16-bit (libsndfile)", base + ".wav", openSndfile},
    };
    for (const auto& o : opens) {
        const double bareUs = openMicros([&] { return o.bare(o.path); });
        const double oursUs = openMicros([&] { return openOurs(o.path); });
        std::printf("%-28s %12.1f %12.1f %8.2f\n", o.name, bareUs, oursUs, bareUs > 0 ? oursUs / bareUs : 0.0);
    }
    BASS_Free();
    return 0;
}

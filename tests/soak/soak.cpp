// Soak of the audio library through its C API (the shared library, as the
// player uses it), on the no-sound device and in decode mode.
//
//   dravius-soak [--cycles N] [--audio-minutes M] [--silence-seconds S] [--timing] FIXTURES_DIR
//
// 1. N cycles (default 10 000) over every file in FIXTURES_DIR in turn: open,
//    play or decode, seek, set an A-B loop (a mixing-time sync at B that seeks
//    to A), toggle the equalizer, the reverb and a DSP, move the volume,
//    balance and effect sliders, stop, free. After a warm-up of a tenth of the
//    cycles the resident memory may grow by less than 2 MB, and the threads
//    and file descriptors must come back to their count before the loop.
// 2. M minutes of audio (default 120) through the whole chain in decode mode:
//    no NaN or infinity in the output.
// 3. A full-scale transient and then S seconds (default 60) of silence
//    through every effect.
// With --timing, phases 2 and 3 also hold the chain's cost per block at the
// end within 10% of the start (the thread's CPU time, best of a few blocks'
// runs, so a busy machine does not decide it); without it (the short run
// ctest makes) the figures are printed only.
// Prints one line per figure; exits 1 when a limit is broken.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/bass.h"

namespace {

namespace fs = std::filesystem;

constexpr DWORD kRate = 44100;
constexpr double kMaxGrowthMb = 2.0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers hold freed memory back (AddressSanitizer's quarantine,
// ThreadSanitizer's own allocator): resident memory says nothing of leaks
// there (LeakSanitizer says it instead, at exit).
constexpr bool kMemoryMeaningful = false;
#else
constexpr bool kMemoryMeaningful = true;
#endif
constexpr double kMaxDrift = 0.10;

bool failed = false;

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("  FAILED: %s\n", what);
        failed = true;
    }
}

size_t entries(const char* dir) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += (void(e), 1);
    return n;
}

double residentMb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Polls `done` until it holds or 10 s have passed (threads end asynchronously).
template <typename Done>
bool eventually(Done&& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

void gain(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    const float g = *static_cast<float*>(user);
    auto* f = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 4; ++i) f[i] *= g;
}

void seekToA(HSYNC, DWORD channel, DWORD, void* user) {
    BASS_ChannelSetPosition(channel, *static_cast<QWORD*>(user), BASS_POS_BYTE);
}

// One open-to-free cycle on `path`; even cycles play, odd ones decode.
void cycle(const std::string& path, unsigned n) {
    static float dspGain = 0.9f;
    static QWORD loopA = 0;
    const bool decode = n % 2;
    const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0,
                                            BASS_SAMPLE_FLOAT | (decode ? BASS_STREAM_DECODE : 0));
    if (!h) return;  // the hostile fixtures are meant to be refused
    const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    const QWORD span = length == QWORD(-1) ? 0 : length / 8 * 8;
    loopA = span / 4 / 8 * 8;
    BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME, span / 2 / 8 * 8, seekToA, &loopA);
    const HFX eq = BASS_ChannelSetFX(h, BASS_FX_DX8_PARAMEQ, 1);
    const HFX reverb = n % 3 ? BASS_ChannelSetFX(h, BASS_FX_DX8_REVERB, 0) : 0;
    const HDSP dsp = BASS_ChannelSetDSP(h, gain, &dspGain, 2);
    const BASS_DX8_PARAMEQ band{float(100 + n % 8000), 12, float(int(n % 31) - 15)};
    BASS_FXSetParameters(eq, &band);
    BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, float(n % 11) / 10);
    BASS_ChannelSetAttribute(h, BASS_ATTRIB_PAN, float(int(n % 21) - 10) / 10);
    std::vector<float> buffer(2 * 2048);
    if (decode) {
        BASS_ChannelGetData(h, buffer.data(), DWORD(buffer.size() * 4));
        BASS_ChannelSetPosition(h, span * (n % 5) / 5 / 8 * 8, BASS_POS_BYTE);
        BASS_ChannelGetData(h, buffer.data(), DWORD(buffer.size() * 4));
    } else {
        BASS_ChannelPlay(h, FALSE);
        BASS_ChannelSetPosition(h, span * (n % 5) / 5 / 8 * 8, BASS_POS_BYTE);
        if (n % 100 == 0)  // now and then, until it is heard moving
            eventually([&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) != span * (n % 5) / 5 / 8 * 8 ||
                                    BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; });
        BASS_ChannelGetData(h, buffer.data(), BASS_DATA_FFT1024);
        BASS_ChannelPause(h);
        BASS_ChannelPlay(h, FALSE);
    }
    if (reverb) BASS_ChannelRemoveFX(h, reverb);
    BASS_ChannelRemoveDSP(h, dsp);
    BASS_ChannelStop(h);
    BASS_StreamFree(h);
}

void soakCycles(const std::vector<std::string>& files, unsigned cycles) {
    const size_t threads = entries("/proc/self/task"), fds = entries("/proc/self/fd");
    const unsigned warm = std::max(1u, cycles / 10);
    double afterWarmUp = 0;
    for (unsigned n = 0; n < cycles; ++n) {
        if (n == warm) afterWarmUp = residentMb();
        cycle(files[n % files.size()], n);
    }
    const double growth = residentMb() - afterWarmUp;
    const bool threadsBack = eventually([&] { return entries("/proc/self/task") <= threads; });
    const bool fdsBack = eventually([&] { return entries("/proc/self/fd") <= fds; });
    std::printf("cycles: %u over %zu files; resident memory growth after warm-up %.2f MB (%s)\n", cycles,
                files.size(), growth, kMemoryMeaningful ? "limit 2 MB" : "not checked under a sanitizer");
    std::printf("  threads %zu before, %zu after; file descriptors %zu before, %zu after\n", threads,
                entries("/proc/self/task"), fds, entries("/proc/self/fd"));
    if (kMemoryMeaningful) check(growth < kMaxGrowthMb, "resident memory grew");
    check(threadsBack, "threads were left behind");
    check(fdsBack, "file descriptors were left behind");
}

// The chain of phases 2 and 3 on a decoding channel: ten equalizer bands, the
// reverb and a DSP.
void fullChain(HSTREAM h, float* dspGain) {
    for (int b = 0; b < 10; ++b) {
        const HFX fx = BASS_ChannelSetFX(h, BASS_FX_DX8_PARAMEQ, 10 - b);
        const BASS_DX8_PARAMEQ band{float(31.25 * std::pow(2.0, b)), 12, float(b % 2 ? 6 : -6)};
        BASS_FXSetParameters(fx, &band);
    }
    const HFX reverb = BASS_ChannelSetFX(h, BASS_FX_DX8_REVERB, 0);
    const BASS_DX8_REVERB tail{0, -3, 2000, 0.5f};
    BASS_FXSetParameters(reverb, &tail);
    BASS_ChannelSetDSP(h, gain, dspGain, 20);
}

// Reads `seconds` of `h` in blocks of 4096 frames; returns the thread's CPU
// seconds per block over the first and the last tenth (the best of its runs
// of 8 blocks), and whether every sample was finite.
struct Run {
    double startCost = 0, endCost = 0;
    bool finite = true;
    double seconds = 0;
};

Run readThrough(HSTREAM h, double seconds) {
    const size_t blocks = size_t(seconds * kRate / 4096);
    const size_t edge = std::max<size_t>(blocks / 10, 8);  // the first and the last tenth, at least a run
    std::vector<float> buffer(2 * 4096);
    Run run;
    double best = 1e9;
    for (size_t b = 0; b < blocks; ++b) {
        const double t0 = threadCpuSeconds();
        const DWORD got = BASS_ChannelGetData(h, buffer.data(), DWORD(buffer.size() * 4));
        const double spent = threadCpuSeconds() - t0;
        if (got == DWORD(-1)) break;
        run.seconds += double(got) / 8 / kRate;
        for (DWORD i = 0; i < got / 4; ++i) run.finite &= std::isfinite(buffer[i]);
        best = std::min(best, spent);
        if (b % 8 == 7) {
            if (b < edge) run.startCost = run.startCost ? std::min(run.startCost, best) : best;
            if (b + edge >= blocks) run.endCost = run.endCost ? std::min(run.endCost, best) : best;
            best = 1e9;
        }
    }
    return run;
}

void report(const char* what, const Run& run, bool timing) {
    const double drift = run.startCost > 0 ? run.endCost / run.startCost - 1 : 0;
    std::printf("%s: %.0f s of audio; output finite: %s; cost per block %.1f us at the start, %.1f us at the end "
                "(drift %+.1f%%%s)\n",
                what, run.seconds, run.finite ? "yes" : "NO", run.startCost * 1e6, run.endCost * 1e6, drift * 100,
                timing ? ", limit 10%" : ", not checked in the short run");
    check(run.finite, "a NaN or an infinity came out");
    if (timing) check(std::fabs(drift) <= kMaxDrift, "the cost per block drifted");
}

void soakAudio(const std::string& file, double minutes, bool timing) {
    float dspGain = 0.8f;
    const HSTREAM h = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0,
                                            BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP | BASS_STREAM_DECODE);
    check(h != 0, "the looping file did not open");
    if (!h) return;
    fullChain(h, &dspGain);
    report("full chain", readThrough(h, minutes * 60), timing);
    BASS_StreamFree(h);
}

// A full-scale click, then silence, as a user stream.
DWORD transientThenSilence(HSTREAM, void* buffer, DWORD length, void* user) {
    auto& frames = *static_cast<uint64_t*>(user);
    auto* f = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 8; ++i, ++frames) f[2 * i] = f[2 * i + 1] = frames < 64 ? 1.0f : 0.0f;
    return length / 8 * 8;
}

void soakSilence(double seconds, bool timing) {
    uint64_t frames = 0;
    float dspGain = 1.0f;
    const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, transientThenSilence, &frames);
    check(h != 0, "the user stream did not open");
    if (!h) return;
    fullChain(h, &dspGain);
    report("transient, then silence", readThrough(h, seconds), timing);
    BASS_StreamFree(h);
}

}  // namespace

int main(int argc, char** argv) {
    unsigned cycles = 10000;
    double minutes = 120, silence = 60;
    bool timing = false;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--cycles" && i + 1 < argc) cycles = unsigned(std::atoi(argv[++i]));
        else if (a == "--audio-minutes" && i + 1 < argc) minutes = std::atof(argv[++i]);
        else if (a == "--silence-seconds" && i + 1 < argc) silence = std::atof(argv[++i]);
        else if (a == "--timing") timing = true;
        else dir = a;
    }
    std::vector<std::string> files;
    if (!dir.empty())
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    if (files.empty() || !BASS_Init(0, kRate, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "usage: dravius-soak [--cycles N] [--audio-minutes M] [--silence-seconds S] [--timing] "
                             "FIXTURES_DIR (and the no-sound device must start)\n");
        return 2;
    }
    soakCycles(files, cycles);
    soakAudio(dir + "/stereo.ogg", minutes, timing);
    soakSilence(silence, timing);
    BASS_Free();
    return failed ? 1 : 0;
}

// The work hostile input can make one call do, against what an unbounded
// decoder would spend, in one run.
//
//   bench-hostile
//
// A seek 169 s into the five-minute row of tests/fixtures/slow-row.s3m
// (speed 255, tempo 32, a x16 row delay, 13 voices): ours is
// BASS_ChannelSetPosition on a decoding stream, the reference is libopenmpt
// rendering from the row start to the same time, as a seek without a bound
// does. Both run on the calling thread (ours in decode mode), so each is
// timed by that thread's CPU clock, which a busy machine does not inflate.
// Prints the best and worst of several tries for each and exits 1 when our
// worst seek takes 50 ms or more.
#include <libopenmpt/libopenmpt.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/bass.h"

namespace {

constexpr double kTargetSeconds = 169.0;
constexpr double kGoalMs = 50.0;
constexpr int kTries = 5;

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double unboundedSeekMs(const std::vector<char>& bytes) {
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
    if (!mod) return -1;
    const double start = cpuMs();
    openmpt_module_set_position_seconds(mod, 0.0);  // the row holding the target starts at 0
    std::vector<float> scratch(2 * 1024);
    for (size_t left = size_t(kTargetSeconds * 44100); left > 0;) {
        const size_t got = openmpt_module_read_interleaved_float_stereo(mod, 44100, std::min<size_t>(left, 1024),
                                                                        scratch.data());
        if (got == 0) break;
        left -= got;
    }
    const double took = cpuMs() - start;
    openmpt_module_destroy(mod);
    return took;
}

double oursSeekMs(const std::string& path) {
    const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!h) return -1;
    const QWORD to = BASS_ChannelSeconds2Bytes(h, kTargetSeconds);
    const double start = cpuMs();
    const bool ok = BASS_ChannelSetPosition(h, to, BASS_POS_BYTE);
    const double took = cpuMs() - start;
    const bool landed = BASS_ChannelGetPosition(h, BASS_POS_BYTE) == to;
    BASS_StreamFree(h);
    return ok && landed ? took : -1;
}

}  // namespace

int main() {
    const std::string path = std::string(DRAVIUS_SOURCE_DIR) + "/tests/fixtures/slow-row.s3m";
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty() || !BASS_Init(0, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "cannot read %s or start the library\n", path.c_str());
        return 2;
    }
    std::vector<double> ours, bare;
    for (int i = 0; i < kTries; ++i) {
        ours.push_back(oursSeekMs(path));
        bare.push_back(unboundedSeekMs(bytes));
    }
    BASS_Free();
    if (*std::min_element(ours.begin(), ours.end()) < 0 || *std::min_element(bare.begin(), bare.end()) < 0) {
        std::fprintf(stderr, "a seek failed or did not land on its frame\n");
        return 2;
    }
    const auto [oursBest, oursWorst] = std::minmax_element(ours.begin(), ours.end());
    const auto [bareBest, bareWorst] = std::minmax_element(bare.begin(), bare.end());
    std::printf("seek %.0f s into a %zu-byte module's five-minute row (13 voices), %d tries, thread CPU time\n", kTargetSeconds,
                bytes.size(), kTries);
    std::printf("  %-34s best %8.1f ms   worst %8.1f ms\n", "ours (bounded)", *oursBest, *oursWorst);
    std::printf("  %-34s best %8.1f ms   worst %8.1f ms\n", "libopenmpt rendering to the time", *bareBest,
                *bareWorst);
    const bool met = *oursWorst < kGoalMs;
    std::printf("  goal: under %.0f ms: %s\n", kGoalMs, met ? "met" : "MISSED");
    return met ? 0 : 1;
}

// dravius-bench-host MODE ...: the library in a process of its own, as a
// player holds it, until SIGTERM; the benchmark reads its cost from /proc.
//
//   idle               BASS_Init on the default output, nothing played
//   stopped FILE       FILE played for a second, then stopped
//   play FILE [N [fx]] FILE played N times at once (default 1); with "fx"
//                      each has the player's chain and its spectrum is
//                      read every 40 ms, as the window's tick does
//
// Exits 1 when the library refuses what the mode needs.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/bass.h"
#include "bench/player_chain.h"

namespace {

volatile sig_atomic_t quit = 0;
void onSignal(int) { quit = 1; }

int fail(const char* what) {
    std::fprintf(stderr, "dravius-bench-host: %s (error %d)\n", what, BASS_ErrorGetCode());
    BASS_Free();
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    signal(SIGTERM, onSignal);
    signal(SIGINT, onSignal);
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) return fail("no output");
    const bool idle = std::strcmp(argv[1], "idle") == 0;
    const bool stopped = std::strcmp(argv[1], "stopped") == 0;
    const int count = argc > 3 ? std::atoi(argv[3]) : 1;
    const bool fx = argc > 4 && std::strcmp(argv[4], "fx") == 0;
    std::vector<HSTREAM> streams;
    if (!idle) {
        if (argc < 3) return 2;
        for (int i = 0; i < count; ++i) {
            const HSTREAM h = BASS_StreamCreateFile(FALSE, argv[2], 0, 0, BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP);
            if (!h || (fx && !dravius::bench::attachPlayerChain(h))) return fail("cannot set up the stream");
            if (!BASS_ChannelPlay(h, FALSE)) return fail("cannot play");
            streams.push_back(h);
        }
    }
    if (stopped) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (HSTREAM h : streams) BASS_ChannelStop(h);
    }
    float spectrum[512];
    while (!quit) {
        if (fx) {
            for (HSTREAM h : streams) BASS_ChannelGetData(h, spectrum, BASS_DATA_FFT1024);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        } else {
            pause();  // until a signal
        }
    }
    BASS_Free();
    return 0;
}

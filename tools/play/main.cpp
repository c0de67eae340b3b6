// dravius-play FILE - plays FILE through libbass on the default output (or,
// when no device opens, the no-sound one) until it ends or Ctrl-C, printing
// the stream's type, length and position.
#include <csignal>
#include <cstdio>
#include <thread>
#include <chrono>

#include "audio/bass.h"

namespace {

// Opens an output device and then the stream, prints one summary line, and polls the channel every
// 200 ms until it stops or a signal sets this flag. The handler only stores the flag, so the
// library is shut down in main and not in signal context.
volatile std::sig_atomic_t interrupted = 0;

void onSignal(int) { interrupted = 1; }

// Fractions of a second are cut off, and a negative time, the library's error result, shows as
// 0:00:00; 3725.9 gives 1:02:05.
void clock(double seconds, char* out, size_t size) {
    const long s = seconds < 0 ? 0 : long(seconds);
    std::snprintf(out, size, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "no sound device (error %d); playing silently\n", BASS_ErrorGetCode());
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) {
            std::fprintf(stderr, "the library does not start (error %d)\n", BASS_ErrorGetCode());
            return 1;
        }
    }
    const HSTREAM stream = BASS_StreamCreateFile(FALSE, argv[1], 0, 0, BASS_SAMPLE_FLOAT);
    if (!stream) {
        std::fprintf(stderr, "%s: cannot play it (error %d)\n", argv[1], BASS_ErrorGetCode());
        BASS_Free();
        return 1;
    }
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(stream, &info);
    const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
    char total[32];
    clock(BASS_ChannelBytes2Seconds(stream, length), total, sizeof total);
    std::printf("%s: type 0x%x, %u Hz, %s\n", argv[1], unsigned(info.ctype), unsigned(info.freq), total);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    BASS_ChannelPlay(stream, FALSE);
    // Only the stopped state ends playback: a stalled channel keeps the loop going. A signal may
    // wait out the current sleep before it is seen.
    while (!interrupted && BASS_ChannelIsActive(stream) != BASS_ACTIVE_STOPPED) {
        char now[32];
        clock(BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream, BASS_POS_BYTE)), now, sizeof now);
        std::printf("\r%s / %s  cpu %.1f%%", now, total, double(BASS_GetCPU()));
        // The carriage return rewrites one line without a newline, so a line-buffered terminal
        // would show nothing without this flush.
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::printf("\n");
    BASS_StreamFree(stream);
    BASS_Free();
    return 0;
}

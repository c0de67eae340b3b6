// What playing costs, ours plus the sound server's: plays a tone for ~10 s
// through our PulseAudio output and then through SDL2 with a 4096-frame
// buffer, both into the same private PulseAudio server with a null sink, and
// prints the CPU each side spent (utime + stime from /proc/PID/stat, percent
// of one core).
//
//   bench-output [seconds per run, default 10] [our buffer in ms, default the library's]
#include <SDL2/SDL.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "audio/device/pulse_output.h"
#include "tests/device/pulse_server.h"

using namespace dravius::audio;

namespace {

constexpr uint32_t kRate = 44100;

// utime + stime of a process, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces: fields are counted after its ')'.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Time on a CPU of all the process's threads, in seconds, from each
// thread's /proc/PID/task/TID/schedstat (nanoseconds): the same cost as
// utime + stime, without its 10 ms ticks.
double runSeconds(pid_t pid) {
    namespace fs = std::filesystem;
    double total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns) total += double(ns) / 1e9;
    }
    return total;
}

// A 440 Hz tone, the same work for both outputs.
struct Tone {
    double phase = 0;
    std::atomic<uint64_t> calls{0};
    void render(float* out, size_t frames) {
        const double step = 2 * M_PI * 440.0 / kRate;
        for (size_t i = 0; i < frames; ++i) {
            const float v = float(0.2 * std::sin(phase));
            out[2 * i] = out[2 * i + 1] = v;
            phase += step;
            if (phase > 2 * M_PI) phase -= 2 * M_PI;
        }
        calls.fetch_add(1, std::memory_order_relaxed);
    }
};

struct Cost {
    double server = 0, client = 0;          // utime + stime
    double serverRun = 0, clientRun = 0;    // schedstat
    double callsPerSecond = 0;
};

// Lets the stream settle, then measures both processes over `seconds`.
Cost measure(pid_t server, const Tone& tone, double seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double s0 = cpuSeconds(server), c0 = cpuSeconds(getpid());
    const double sr0 = runSeconds(server), cr0 = runSeconds(getpid());
    const uint64_t calls0 = tone.calls.load();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Cost cost;
    cost.server = 100 * (cpuSeconds(server) - s0) / wall;
    cost.client = 100 * (cpuSeconds(getpid()) - c0) / wall;
    cost.serverRun = 100 * (runSeconds(server) - sr0) / wall;
    cost.clientRun = 100 * (runSeconds(getpid()) - cr0) / wall;
    cost.callsPerSecond = double(tone.calls.load() - calls0) / wall;
    return cost;
}

Cost runOurs(const test::PulseServer& server, double seconds, uint32_t bufferMs) {
    Tone tone;
    PulseOutput out(server.address().c_str(), test::PulseServer::kSinkName, kRate,
                    [&tone](float* o, size_t n) { tone.render(o, n); }, OutputConfig{bufferMs, 20});
    return measure(server.pid(), tone, seconds);
}

void sdlCallback(void* user, Uint8* stream, int len) {
    static_cast<Tone*>(user)->render(reinterpret_cast<float*>(stream), size_t(len) / 8);
}

bool runSdl(const test::PulseServer& server, double seconds, Cost* cost) {
    setenv("PULSE_SERVER", server.address().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    Tone tone;
    SDL_AudioSpec want{}, have{};
    want.freq = kRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 4096;
    want.callback = &sdlCallback;
    want.userdata = &tone;
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(dev, 0);
    *cost = measure(server.pid(), tone, seconds);
    SDL_CloseAudioDevice(dev);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return true;
}

void row(const char* name, const Cost& c) {
    std::printf("%-30s %8.2f %8.2f %8.2f  %8.3f %8.3f %8.3f %10.1f\n", name, c.server, c.client,
                c.server + c.client, c.serverRun, c.clientRun, c.serverRun + c.clientRun,
                c.callsPerSecond);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const uint32_t bufferMs = argc > 2 ? uint32_t(std::atoi(argv[2])) : OutputConfig{}.bufferMs;
    test::PulseServer server;
    if (!server.started()) {
        std::fprintf(stderr, "bench-output: no PulseAudio server: %s\n", server.why().c_str());
        return 2;
    }
    std::printf("Playing a tone for %.0f s per output into a private PulseAudio null sink, %u Hz.\n",
                seconds, kRate);
    std::printf("CPU in percent of one core: utime + stime from /proc/PID/stat (%ld ticks/s),\n"
                "and the threads' run time from /proc/PID/task/*/schedstat (ns).\n\n",
                sysconf(_SC_CLK_TCK));
    const Cost ours = runOurs(server, seconds, bufferMs);
    Cost sdl;
    if (!runSdl(server, seconds, &sdl)) {
        std::fprintf(stderr, "bench-output: SDL2 could not open its PulseAudio output: %s\n",
                     SDL_GetError());
        return 2;
    }
    std::printf("%-30s %26s  %26s\n", "", "utime + stime", "schedstat");
    std::printf("%-30s %8s %8s %8s  %8s %8s %8s %10s\n", "output", "server", "client", "total",
                "server", "client", "total", "renders/s");
    char name[64];
    std::snprintf(name, sizeof name, "Dravius PulseOutput (%u ms)", bufferMs);
    row(name, ours);
    row("SDL2, 4096-frame buffer", sdl);
    // The verdict uses the finer clock; the ticks agree over long runs.
    const double oursTotal = ours.serverRun + ours.clientRun, sdlTotal = sdl.serverRun + sdl.clientRun;
    const bool cheaper = oursTotal < sdlTotal;
    std::printf("\nours %s SDL2's (%.3f%% against %.3f%% of a core)\n",
                cheaper ? "cheaper than" : "NOT cheaper than", oursTotal, sdlTotal);
    return cheaper ? 0 : 1;
}

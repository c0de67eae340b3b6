// What playing costs, ours plus the sound server's: plays a tone for ~10 s
// through our PulseAudio output and then through SDL2 with a 4096-frame
// buffer, both into the same private PulseAudio server with a null sink, and
// prints the CPU each side spent (utime + stime from /proc/PID/stat, percent
// of one core).
//
// Then how soon a change is heard on the sink's monitor: after our output's
// flush(), after BASS_ChannelSetPosition while playing and after the first
// BASS_ChannelPlay, mean and worst over several tries, against a 100 ms
// goal. Exits non-zero when ours is not cheaper or a goal is missed.
//
//   bench-output [seconds per run, default 10] [our buffer in ms, default the library's]
#include <SDL2/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/bass.h"
#include "audio/device/pulse_output.h"
#include "tests/device/pulse_monitor.h"
#include "tests/device/pulse_server.h"
#include "tests/device/ramp_wave.h"

using namespace dravius::audio;
using dravius::audio::test::Ramp;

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

int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Polls `done` every 2 ms for up to `seconds`; whether it held.
bool pollFor(const std::function<bool()>& done, double seconds = 10) {
    const int64_t deadline = nowNanos() + int64_t(seconds * 1e9);
    while (!done()) {
        if (nowNanos() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Reads the sink's monitor on a thread of its own and notes when the first
// piece that the armed match accepts arrived.
class Listener {
public:
    using Match = std::function<bool(const std::vector<float>&)>;
    explicit Listener(const std::string& server) : monitor_(server) {
        if (monitor_.open()) thread_ = std::thread([this] { run(); });
    }
    ~Listener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool open() const { return monitor_.open(); }
    // Watches the pieces from now on for one that `match` accepts. Main thread.
    void arm(Match match) {
        std::lock_guard lock(mutex_);
        match_ = std::move(match);
        heard_ = -1;
    }
    // When the match was heard, waiting up to 10 s; -1 if never. Main thread.
    int64_t waitHeard() {
        int64_t at = -1;
        pollFor([&] {
            std::lock_guard lock(mutex_);
            at = heard_;
            return at >= 0;
        });
        return at;
    }

private:
    void run() {
        while (!stop_) {
            const std::vector<float>& piece = monitor_.next();
            const int64_t now = nowNanos();
            std::lock_guard lock(mutex_);
            if (match_ && heard_ < 0 && match_(piece)) heard_ = now;
        }
    }
    test::Monitor monitor_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    Match match_;         // under mutex_: set by the main thread, used by the listener's
    int64_t heard_ = -1;  // under mutex_: written by the listener's thread
    std::thread thread_;  // last: starts once the rest is made
};

constexpr double kGoalMs = 100;

// Milliseconds from an action to its sound, over the tries.
struct Delays {
    std::vector<double> ms;
    int missing = 0;  // tries never heard
    void add(int64_t from, int64_t heard) {
        if (heard < 0) ++missing;
        else ms.push_back(double(heard - from) / 1e6);
    }
    double mean() const {
        double sum = 0;
        for (double v : ms) sum += v;
        return ms.empty() ? 0 : sum / double(ms.size());
    }
    double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    bool met() const { return missing == 0 && !ms.empty() && worst() < kGoalMs; }
};

bool delayRow(const char* name, const Delays& d) {
    std::printf("%-44s %5zu %9.1f %9.1f %7.0f  %s", name, d.ms.size() + size_t(d.missing), d.mean(), d.worst(),
                kGoalMs, d.met() ? "ok" : "MISSED");
    if (d.missing) std::printf(" (%d never heard)", d.missing);
    std::printf("\n");
    return d.met();
}

// Until the sink renders only a little ahead: an idle null sink has rendered
// up to two seconds of silence, which no stream joining it can rewind (a
// desktop server's sink is suspended instead).
bool sinkSettled(const test::PulseServer& server) {
    return pollFor([&] {
        const int64_t usec = server.sinkLatencyUsec();
        return usec >= 0 && usec < 30000;
    });
}

// flush() while the render switches level, each after the last was heard.
Delays flushDelays(const test::PulseServer& server, Listener& listener, uint32_t bufferMs, int tries) {
    Delays d;
    std::atomic<float> level{0.5f};
    PulseOutput out(server.address().c_str(), test::PulseServer::kSinkName, kRate,
                    [&level](float* o, size_t n) { std::fill(o, o + 2 * n, level.load()); },
                    OutputConfig{bufferMs, 20});
    listener.arm([](const std::vector<float>& p) { return test::holds(p, 0.5f); });
    if (listener.waitHeard() < 0) {
        d.missing = tries;
        return d;
    }
    for (int i = 0; i < tries; ++i) {
        const float now = i % 2 ? 0.5f : -0.5f;
        listener.arm([now](const std::vector<float>& p) { return test::holds(p, now); });
        const int64_t start = nowNanos();
        level = now;
        out.flush();
        d.add(start, listener.waitHeard());
    }
    return d;
}

// BASS_ChannelSetPosition while playing, to targets back and forth, each
// heard when a piece ends within 0.2 s of frames after its target.
Delays seekDelays(const test::PulseServer& server, Listener& listener, int tries) {
    Delays d;
    const Ramp ramp(20 * kRate);
    if (!sinkSettled(server) || !BASS_Init(-1, kRate, 0, nullptr, nullptr)) {
        d.missing = tries;
        return d;
    }
    const HSTREAM h = BASS_StreamCreateFile(TRUE, ramp.file.data(), 0, ramp.file.size(), BASS_SAMPLE_FLOAT);
    listener.arm([](const std::vector<float>& p) { return std::abs(p.back()) > 0.05f; });
    if (!h || !BASS_ChannelPlay(h, FALSE) || listener.waitHeard() < 0) {
        d.missing = tries;
    } else {
        const int seconds[] = {16, 4, 14, 6, 12, 2, 18, 8};  // back and forth, each far from the last
        for (int i = 0; i < tries; ++i) {
            const int64_t target = int64_t(seconds[i % 8]) * kRate;
            listener.arm([&ramp, target](const std::vector<float>& p) {
                const int64_t at = ramp.frameOf(p[p.size() - 2]);
                return at >= target && at < target + kRate / 5;
            });
            const int64_t start = nowNanos();
            BASS_ChannelSetPosition(h, QWORD(target) * 8, BASS_POS_BYTE);
            d.add(start, listener.waitHeard());
        }
    }
    BASS_Free();
    return d;
}

// A 440 Hz tone at half scale.
DWORD toneProc(HSTREAM, void* buffer, DWORD length, void* user) {
    auto* phase = static_cast<double*>(user);
    auto* out = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 8; ++i) {
        out[2 * i] = out[2 * i + 1] = float(0.5 * std::sin(*phase));
        *phase += 2 * M_PI * 440.0 / kRate;
    }
    return length / 8 * 8;
}

// The first BASS_ChannelPlay after BASS_Init, a fresh library each try: the
// output was filled with silence since Init, and Play must not wait behind it.
Delays firstPlayDelays(const test::PulseServer& server, Listener& listener, int tries) {
    Delays d;
    for (int i = 0; i < tries; ++i) {
        double phase = 0;
        if (!sinkSettled(server) || !BASS_Init(-1, kRate, 0, nullptr, nullptr)) {
            ++d.missing;
            continue;
        }
        const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, &toneProc, &phase);
        listener.arm([](const std::vector<float>& p) {
            return std::any_of(p.begin(), p.end(), [](float v) { return std::abs(v) > 0.05f; });
        });
        const int64_t start = nowNanos();
        if (h && BASS_ChannelPlay(h, FALSE)) d.add(start, listener.waitHeard());
        else ++d.missing;
        BASS_Free();
    }
    return d;
}

// Prints the delay table; whether every goal was met.
bool delays(const test::PulseServer& server, uint32_t bufferMs) {
    Listener listener(server.address());
    if (!listener.open()) {
        std::fprintf(stderr, "bench-output: cannot listen to the sink's monitor\n");
        return false;
    }
    setenv("PULSE_SERVER", server.address().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    constexpr int kTries = 8;
    std::printf("\nHow soon a change is heard on the sink's monitor (10 ms pieces), in ms:\n");
    std::printf("%-44s %5s %9s %9s %7s  %s\n", "after", "tries", "mean", "worst", "goal", "verdict");
    bool met = true;
    char name[64];
    for (uint32_t ms : {bufferMs, 1000u}) {
        std::snprintf(name, sizeof name, "PulseOutput::flush(), %u ms buffer", ms);
        met = delayRow(name, flushDelays(server, listener, ms, kTries)) && met;
        if (ms == 1000) break;
    }
    met = delayRow("BASS_ChannelSetPosition while playing", seekDelays(server, listener, kTries)) && met;
    met = delayRow("the first BASS_ChannelPlay after BASS_Init", firstPlayDelays(server, listener, kTries)) && met;
    std::printf("\nheard within %.0f ms: %s\n", kGoalMs, met ? "every goal met" : "a goal MISSED");
    return met;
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
    const bool heard = delays(server, bufferMs);
    return cheaper && heard ? 0 : 1;
}

// Row 5: from a call to the first 10 ms piece on the sink's monitor that
// reflects it, over several tries each: a pause, a seek while playing, an
// equalizer change and the first play after BASS_Init, through the C API
// into a private PulseAudio server. Also the latency our output reports.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/bass.h"
#include "audio/device/pulse_output.h"
#include "bench/measure.h"
#include "bench/rows.h"
#include "tests/device/pulse_monitor.h"
#include "tests/device/pulse_server.h"
#include "tests/device/ramp_wave.h"

namespace dravius::bench {
namespace {

using audio::test::PulseServer;
constexpr uint32_t kRate = 44100;
constexpr int kTries = 8;
constexpr double kGoalMs = 50;

double peak(const std::vector<float>& p) {
    float m = 0;
    for (float v : p) m = std::max(m, std::abs(v));
    return m;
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
    // Watches the pieces from now on for one that `match` accepts.
    void arm(Match match) {
        std::lock_guard lock(mutex_);
        match_ = std::move(match);
        heard_ = -1;
    }
    // When the match was heard (nowSeconds()), waiting up to 10 s; -1 if never.
    double waitHeard() {
        double at = -1;
        pollFor([&] {
            std::lock_guard lock(mutex_);
            at = heard_;
            return at >= 0;
        }, 10);
        return at;
    }

private:
    void run() {
        while (!stop_) {
            const std::vector<float>& piece = monitor_.next();
            const double now = nowSeconds();
            std::lock_guard lock(mutex_);
            if (match_ && heard_ < 0 && match_(piece)) heard_ = now;
        }
    }
    audio::test::Monitor monitor_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    Match match_;       // under mutex_: set by the main thread, used by the listener's
    double heard_ = -1; // under mutex_: written by the listener's thread
    std::thread thread_;
};

// Milliseconds from each action to its sound.
struct Delays {
    std::vector<double> ms;
    int missing = 0;
    void add(double from, double heard) {
        if (heard < 0) ++missing;
        else ms.push_back((heard - from) * 1000);
    }
};

// Until the sink renders only a little ahead: an idle null sink has rendered
// up to two seconds of silence, which no stream joining it can rewind (a
// desktop server's sink is suspended instead).
bool sinkSettled(const PulseServer& server) {
    return pollFor([&] {
        const int64_t usec = server.sinkLatencyUsec();
        return usec >= 0 && usec < 30000;
    }, 10, 5);
}

DWORD toneProc(HSTREAM, void* buffer, DWORD length, void* user) {
    auto* phase = static_cast<double*>(user);
    auto* out = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 8; ++i) {
        out[2 * i] = out[2 * i + 1] = float(0.5 * std::sin(*phase));
        *phase += 2 * M_PI * 1000.0 / kRate;
    }
    return length / 8 * 8;
}

const auto kSounds = [](const std::vector<float>& p) { return peak(p) > 0.05; };

// A 1 kHz tone played, then paused each time it is heard, resumed each time
// the silence is.
Delays pauseDelays(Listener& listener) {
    Delays d;
    double phase = 0;
    const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, &toneProc, &phase);
    for (int i = 0; h && i < kTries; ++i) {
        listener.arm(kSounds);
        if (!BASS_ChannelPlay(h, FALSE) || listener.waitHeard() < 0) break;
        listener.arm([](const std::vector<float>& p) { return peak(p) < 0.001; });
        const double start = nowSeconds();
        BASS_ChannelPause(h);
        d.add(start, listener.waitHeard());
    }
    d.missing = kTries - int(d.ms.size());
    BASS_StreamFree(h);
    return d;
}

// The tone through a peaking band at 1 kHz switched between 0 and -15 dB
// while playing; heard when the level has crossed the middle.
Delays equalizerDelays(Listener& listener) {
    Delays d;
    double phase = 0;
    const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, &toneProc, &phase);
    const HFX fx = h ? BASS_ChannelSetFX(h, BASS_FX_DX8_PARAMEQ, 1) : 0;
    BASS_DX8_PARAMEQ p{1000, 12, 0};
    listener.arm(kSounds);
    if (fx && BASS_FXSetParameters(fx, &p) && BASS_ChannelPlay(h, FALSE) && listener.waitHeard() >= 0) {
        for (int i = 0; i < kTries; ++i) {
            const bool cut = i % 2 == 0;
            p.fGain = cut ? -15 : 0;
            listener.arm([cut](const std::vector<float>& piece) {
                const double v = peak(piece);
                return cut ? v < 0.2 : v > 0.4;
            });
            const double start = nowSeconds();
            BASS_FXSetParameters(fx, &p);
            d.add(start, listener.waitHeard());
        }
    } else {
        d.missing = kTries;
    }
    BASS_StreamFree(h);
    return d;
}

// BASS_ChannelSetPosition on a playing ramp, back and forth, each heard when
// a piece ends within 0.2 s of frames after its target.
Delays seekDelays(Listener& listener) {
    Delays d;
    const audio::test::Ramp ramp(20 * kRate);
    const HSTREAM h = BASS_StreamCreateFile(TRUE, ramp.file.data(), 0, ramp.file.size(), BASS_SAMPLE_FLOAT);
    listener.arm([](const std::vector<float>& p) { return std::abs(p.back()) > 0.05f; });
    if (!h || !BASS_ChannelPlay(h, FALSE) || listener.waitHeard() < 0) {
        d.missing = kTries;
    } else {
        const int seconds[] = {16, 4, 14, 6, 12, 2, 18, 8};
        for (int i = 0; i < kTries; ++i) {
            const int64_t target = int64_t(seconds[i % 8]) * kRate;
            listener.arm([&ramp, target](const std::vector<float>& p) {
                const int64_t at = ramp.frameOf(p[p.size() - 2]);
                return at >= target && at < target + kRate / 5;
            });
            const double start = nowSeconds();
            BASS_ChannelSetPosition(h, QWORD(target) * 8, BASS_POS_BYTE);
            d.add(start, listener.waitHeard());
        }
    }
    BASS_StreamFree(h);
    return d;
}

// The first BASS_ChannelPlay after BASS_Init, a fresh library each try,
// a second after the Init: whatever the output does while nothing plays,
// Play must not wait behind it.
Delays firstPlayDelays(const PulseServer& server, Listener& listener) {
    Delays d;
    for (int i = 0; i < kTries; ++i) {
        double phase = 0;
        if (!sinkSettled(server) || !BASS_Init(-1, kRate, 0, nullptr, nullptr)) {
            ++d.missing;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, &toneProc, &phase);
        listener.arm(kSounds);
        const double start = nowSeconds();
        if (h && BASS_ChannelPlay(h, FALSE)) d.add(start, listener.waitHeard());
        else ++d.missing;
        BASS_Free();
    }
    return d;
}

void delayLine(Table& table, bool first, const std::string& what, const Delays& d) {
    Line l{first ? "5 response" : "", what + " (median of " + std::to_string(kTries) + ")",
           d.ms.empty() ? -1 : median(d.ms), "ms"};
    l.goal = Goal::atMost(kGoalMs);
    char note[64];
    std::snprintf(note, sizeof note, "worst %.1f ms", d.ms.empty() ? 0.0 : *std::max_element(d.ms.begin(), d.ms.end()));
    l.note = note;
    if (d.missing) {
        l.note += ", " + std::to_string(d.missing) + " never heard";
        l.ours = -1;
    }
    table.add(l);
}

// What our output reports as its latency while it plays, median of readings
// over a second, in milliseconds.
double reportedLatencyMs(const PulseServer& server) {
    try {
        audio::PulseOutput out(server.address().c_str(), PulseServer::kSinkName, kRate,
                               [](float* o, size_t n) { std::fill(o, o + 2 * n, 0.0f); }, audio::OutputConfig{});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<double> ms;
        for (int i = 0; i < 50; ++i) {
            ms.push_back(double(out.latencyFrames()) * 1000.0 / kRate);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return median(ms);
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

void responseRows(Context& ctx) {
    PulseServer server;
    if (!server.started()) {
        ctx.table.missing("5 response", "heard on the monitor", server.why());
        return;
    }
    setenv("PULSE_SERVER", server.address().c_str(), 1);
    Listener listener(server.address());
    if (!listener.open()) {
        ctx.table.missing("5 response", "heard on the monitor", "cannot listen to the sink's monitor");
        return;
    }
    if (!sinkSettled(server) || !BASS_Init(-1, kRate, 0, nullptr, nullptr)) {
        ctx.table.missing("5 response", "heard on the monitor", "the library does not play into the server");
        return;
    }
    delayLine(ctx.table, true, "BASS_ChannelPause heard", pauseDelays(listener));
    delayLine(ctx.table, false, "BASS_ChannelSetPosition while playing", seekDelays(listener));
    delayLine(ctx.table, false, "an equalizer band changed", equalizerDelays(listener));
    BASS_Free();
    delayLine(ctx.table, false, "the first BASS_ChannelPlay after BASS_Init", firstPlayDelays(server, listener));
    const audio::OutputConfig config;
    Line latency{"", "latency our output reports (" + std::to_string(config.bufferMs) + " ms buffer)",
                 reportedLatencyMs(server), "ms"};
    ctx.table.add(latency);
    ctx.table.print();
}

}  // namespace dravius::bench

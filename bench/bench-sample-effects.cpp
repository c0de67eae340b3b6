// What each sample-level effect costs per second of audio: the rotate (a
// sine and a cosine a frame), the echo and the flanger, each run on 44.1 kHz
// stereo float in the library's 10 ms blocks, median and worst of many
// seconds. Beside them the least any in-place effect costs: one gain over
// the same blocks. The goal: each effect under 1% of one core (10 ms per
// second of audio). Exits non-zero when one misses it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "effects/sample_effects.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 441;  // frames: the mixer's 10 ms
constexpr int kSeconds = 200;
constexpr double kGoalMs = 10;

void GainDsp(HDSP, DWORD, void* buffer, DWORD length, void*)
{
    float* s = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 4; ++i)
        s[i] *= 0.7f;
}

struct Figures {
    double median, worst;  // ms per second of audio
};

Figures cost(DSPPROC* proc)
{
    std::vector<float> audio(2 * kRate);
    for (int i = 0; i < kRate; ++i) {
        audio[2 * i] = float(0.5 * std::sin(0.0625 * i));
        audio[2 * i + 1] = float(0.5 * std::cos(0.031 * i));
    }
    std::vector<float> block(2 * kBlock);
    std::vector<double> ms;
    for (int second = 0; second < kSeconds; ++second) {
        const auto start = std::chrono::steady_clock::now();
        for (int at = 0; at < kRate; at += kBlock) {
            std::copy_n(audio.begin() + 2 * at, 2 * kBlock, block.begin());
            proc(0, 0, block.data(), DWORD(8 * kBlock), nullptr);
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

}  // namespace

int main()
{
    struct Row {
        const char* name;
        DSPPROC* proc;
        bool goal;
    };
    const Row rows[] = {{"RotateDsp (sin + cos a frame)", RotateDsp, true},
                        {"EchoDsp (1200-frame cross feedback)", EchoDsp, true},
                        {"FlangerDsp (350-frame swept delay)", FlangerDsp, true},
                        {"reference: one gain in place", GainDsp, false}};
    for (SampleEffect e : {SampleEffect::Rotate, SampleEffect::Echo, SampleEffect::Flanger})
        RequestSampleEffectReset(e);
    std::printf("%-40s %14s %14s %10s\n", "per second of 44.1 kHz stereo float", "median ms", "worst ms",
                "% of core");
    bool ok = true;
    for (const Row& r : rows) {
        const Figures f = cost(r.proc);
        std::printf("%-40s %14.3f %14.3f %9.2f%%\n", r.name, f.median, f.worst, f.median / 10);
        if (r.goal && f.median > kGoalMs)
            ok = false;
    }
    std::printf("each effect under %.0f ms per second of audio (1%% of a core): %s\n", kGoalMs,
                ok ? "ok" : "BELOW GOAL");
    return ok ? 0 : 2;
}

// What each sample-level effect costs per second of audio: the rotate (a
// sine and a cosine a frame), the echo and the flanger, each run on 44.1 kHz
// stereo float in the library's 10 ms blocks, median and worst of many
// seconds. Beside each, the same arithmetic written frame by frame (libm's
// sine and cosine every frame, a modulo for every ring index), which the
// callbacks match bit for bit, measured in turns with it; and the least any
// in-place effect costs: one gain over the same blocks. The goal: each
// effect under 1% of one core (10 ms per second of audio). Exits non-zero
// when one misses it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "effects/sample_effects.h"
#include "tests/effects/frame_by_frame.h"

namespace {

using dravius::effects::test::FrameByFrameState;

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

struct Runner {
    DSPPROC* proc;
    void* user;
    std::vector<double> ms;

    void second(const std::vector<float>& audio, std::vector<float>& block)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int at = 0; at < kRate; at += kBlock) {
            std::copy_n(audio.begin() + 2 * at, 2 * kBlock, block.begin());
            proc(0, 0, block.data(), DWORD(8 * kBlock), user);
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    Figures figures()
    {
        std::sort(ms.begin(), ms.end());
        return {ms[ms.size() / 2], ms.back()};
    }
};

// The runners take turns a second at a time, so that a change in the
// machine's load falls on all of them alike.
void measure(std::vector<Runner*> runners)
{
    std::vector<float> audio(2 * kRate);
    for (int i = 0; i < kRate; ++i) {
        audio[2 * i] = float(0.5 * std::sin(0.0625 * i));
        audio[2 * i + 1] = float(0.5 * std::cos(0.031 * i));
    }
    std::vector<float> block(2 * kBlock);
    for (int second = 0; second < kSeconds; ++second)
        for (Runner* r : runners)
            r->second(audio, block);
}

void print(const char* name, Figures f)
{
    std::printf("%-44s %10.3f %10.3f %9.2f%% %10.2f\n", name, f.median, f.worst, f.median / 10,
                f.median * 1e6 / kRate);
}

}  // namespace

int main()
{
    struct Row {
        const char* name;
        const char* frameByFrame;
        SampleEffect effect;
    };
    const Row rows[] = {{"RotateDsp (sin + cos a frame)", "  the same frame by frame", SampleEffect::Rotate},
                        {"EchoDsp (1200-frame cross feedback)", "  the same frame by frame", SampleEffect::Echo},
                        {"FlangerDsp (350-frame swept delay)", "  the same frame by frame", SampleEffect::Flanger}};
    std::printf("%-44s %10s %10s %10s %10s\n", "per second of 44.1 kHz stereo float", "median ms", "worst ms",
                "% of core", "ns/frame");
    bool ok = true;
    auto state = std::make_unique<FrameByFrameState>();
    for (const Row& r : rows) {
        RequestSampleEffectReset(r.effect);
        state->reset(r.effect);
        Runner ours{SampleEffectCallback(r.effect), nullptr, {}};
        Runner direct{dravius::effects::test::frameByFrameCallback(r.effect), state.get(), {}};
        measure({&ours, &direct});
        const Figures f = ours.figures(), d = direct.figures();
        print(r.name, f);
        print(r.frameByFrame, d);
        std::printf("%-44s %10.2fx\n", "  frame by frame / ours", d.median / f.median);
        if (f.median > kGoalMs)
            ok = false;
    }
    Runner gain{GainDsp, nullptr, {}};
    measure({&gain});
    print("reference: one gain in place", gain.figures());
    std::printf("each effect under %.0f ms per second of audio (1%% of a core): %s\n", kGoalMs,
                ok ? "ok" : "BELOW GOAL");
    return ok ? 0 : 2;
}

#include "sample_effects.h"

#include <atomic>
#include <cmath>
#include <cstring>

// Every stored result is rounded to float; everything between is worked out
// in double, with the constants typed as the effects were tuned: 0.00003,
// 2 pi and 0.7 are doubles, 0.5, 1.0 and 349.0 floats.

float rotatePhase = 0;
float echoRing[kEchoFrames][2] = {};
int echoPos = 0;
float flangerRing[kFlangerFrames][2] = {};
int flangerPos = 0;
float flangerSweep = 0;
float flangerStep = 0;

namespace {

constexpr double kRotateStep = 0.00003;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kFlangerLevel = 0.7;
constexpr float kHalf = 0.5f;
constexpr float kOne = 1.0f;
constexpr float kSweepEnd = 349.0f;

// One reset request per effect: set by the interface thread when the effect
// is switched on, taken (exchanged back to false) by the effect's callback
// at the start of a block, which then resets the state itself.
std::atomic<bool> resetPending[3];

static_assert(std::atomic<bool>::is_always_lock_free, "the callbacks must not take a lock");

bool takeReset(SampleEffect effect)
{
    auto& pending = resetPending[int(effect)];
    // A cheap load first: the exchange would write the cache line each block.
    return pending.load(std::memory_order_relaxed) && pending.exchange(false, std::memory_order_acquire);
}

void resetRotate()
{
    rotatePhase = kRotatePhaseStart;
}

void resetEcho()
{
    std::memset(echoRing, 0, sizeof echoRing);
    echoPos = 0;
}

void resetFlanger()
{
    std::memset(flangerRing, 0, sizeof flangerRing);
    flangerPos = 0;
    flangerSweep = kFlangerSweepStart;
    flangerStep = kFlangerStepStart;
}

}  // namespace

void RotateDsp(HDSP, DWORD, void* buffer, DWORD length, void*)
{
    if (takeReset(SampleEffect::Rotate))
        resetRotate();
    float* s = static_cast<float*>(buffer);
    const DWORD frames = length / 8;
    for (DWORD i = 0; i < frames; ++i, s += 2) {
        const double phase = rotatePhase;
        s[0] = float(s[0] * std::fabs(std::sin(phase)));
        s[1] = float(s[1] * std::fabs(std::cos(phase)));
        rotatePhase = float(phase + kRotateStep);
    }
    // Once a block, not once a frame: within a block the phase may run a
    // little past 2 pi.
    rotatePhase = float(std::fmod(double(rotatePhase), kTwoPi));
}

void EchoDsp(HDSP, DWORD, void* buffer, DWORD length, void*)
{
    if (takeReset(SampleEffect::Echo))
        resetEcho();
    float* s = static_cast<float*>(buffer);
    const DWORD frames = length / 8;
    for (DWORD i = 0; i < frames; ++i, s += 2) {
        float* delayed = echoRing[echoPos];
        // Each side takes the other side's delayed output: the echo changes
        // sides and halves at every repetition.
        const float left = float(s[0] + double(kHalf) * delayed[1]);
        const float right = float(s[1] + double(kHalf) * delayed[0]);
        s[0] = delayed[0] = left;
        s[1] = delayed[1] = right;
        if (++echoPos == kEchoFrames)
            echoPos = 0;
    }
}

void FlangerDsp(HDSP, DWORD, void* buffer, DWORD length, void*)
{
    if (takeReset(SampleEffect::Flanger))
        resetFlanger();
    float* s = static_cast<float*>(buffer);
    const DWORD frames = length / 8;
    for (DWORD i = 0; i < frames; ++i, s += 2) {
        // The ring is read before the frame at flangerPos is overwritten, so
        // ring[(flangerPos + k) mod 350] holds the input of 350 - k frames ago.
        const int k = int(flangerSweep);
        const int p1 = (flangerPos + k) % kFlangerFrames;
        const int p2 = (p1 + 1) % kFlangerFrames;
        const double f = float(double(flangerSweep) - k);
        for (int c = 0; c < 2; ++c) {
            const float in = s[c];
            const float out =
                float(kFlangerLevel * ((double(kOne) - f) * flangerRing[p1][c] + f * flangerRing[p2][c] + in));
            flangerRing[flangerPos][c] = in;
            s[c] = out;
        }
        if (++flangerPos == kFlangerFrames)
            flangerPos = 0;
        flangerSweep = float(double(flangerSweep) + flangerStep);
        // 0 and 349 themselves are inside the sweep and cause no turn.
        if (flangerSweep < 0.0f || flangerSweep > kSweepEnd) {
            flangerStep = -flangerStep;
            flangerSweep = float(double(flangerSweep) + flangerStep);
        }
    }
}

DSPPROC* SampleEffectCallback(SampleEffect effect)
{
    switch (effect) {
    case SampleEffect::Rotate: return RotateDsp;
    case SampleEffect::Echo: return EchoDsp;
    case SampleEffect::Flanger: return FlangerDsp;
    }
    return nullptr;
}

void RequestSampleEffectReset(SampleEffect effect)
{
    // Release: a callback attached after this call sees the request.
    resetPending[int(effect)].store(true, std::memory_order_release);
}

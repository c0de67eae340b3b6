#include "sample_effects.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "cpu_features.h"
#include "flanger_mix.h"
#include "rotate_gains.h"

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
constexpr float kHalf = 0.5f;
constexpr float kSweepEnd = 349.0f;
// Frames of a block the flanger lines up after its history at a time.
constexpr int kFlangerPiece = 1024;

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

// The phases of the next n frames from rotatePhase on, each the one before
// plus 0.00003 rounded to float; rotatePhase ends on the phase after them.
//
// Taken one at a time, that is a chain of three roundings a frame. But
// within one binade of floats [2^(e-1), 2^e), whose unit in the last place
// is u, every step adds the same multiple of u, as long as the sum stays
// below 2^e - u: the phase is itself a multiple of u (and of the finer grid
// of doubles), so the sum's roundings, first to double and then to float,
// see only the step's own bits. (For no binade from 2^-16 to 512 does the
// step fall on a tie between two multiples of u, where the phase's own last
// bit would decide.) So a run of such steps is an arithmetic sequence, exact
// in double, and the chain is taken only at the edges of binades.
void nextRotatePhases(double* phase, int n)
{
    float p = rotatePhase;
    for (int i = 0; i < n;) {
        const double from = p;
        const double step = double(float(from + kRotateStep)) - from;
        int steps = 1;
        if (step == 0) {
            steps = n - i;  // every later step gives the same phase again
        } else if (p >= 0x1p-16f && p < 512.0f) {
            int e;
            std::frexp(from, &e);
            const double top = std::ldexp(1.0, e), unit = std::ldexp(1.0, e - 24);
            // How far the sum may go: j steps stay inside while j * step <= room.
            // The margin keeps a quotient that rounds up onto a whole number
            // from counting one step too many.
            const double room = (top - unit - from) - kRotateStep;
            if (room >= 0)
                steps = std::min(n - i, int(room / step * (1 - 0x1p-40)) + 1);
        }
        for (int j = 0; j < steps; ++j)
            phase[i + j] = from + j * step;
        p = float(from + steps * step);
        i += steps;
    }
    rotatePhase = p;
}

// The echo over `frames` frames whose delayed outputs lie in one stretch of
// the ring (they never overlap the block): each side takes the other side's
// delayed output, so the echo changes sides and halves at every repetition.
[[gnu::always_inline]] inline void echoFrames(float* __restrict s, float* __restrict delayed, size_t frames)
{
    for (size_t i = 0; i < 2 * frames; i += 2) {
        const float left = float(s[i] + double(kHalf) * delayed[i + 1]);
        const float right = float(s[i + 1] + double(kHalf) * delayed[i]);
        s[i] = delayed[i] = left;
        s[i + 1] = delayed[i + 1] = right;
    }
}

// Whether any of the n floats at p is a NaN.
[[gnu::always_inline]] inline bool holdsNan(const float* p, size_t n)
{
    int nan = 0;
    for (size_t i = 0; i < n; ++i)
        nan |= p[i] != p[i];
    return nan != 0;
}

// The echo built for AVX2 and AVX-512 as well: the same operations on each
// frame, several frames at a time. Which NaN a sum of two NaNs gives depends
// on the order the compiler put its operands in, so a run with a NaN in it
// is left to the baseline form (these return false and leave it untouched).
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2")]] bool echoFramesAvx2(float* s, float* delayed, size_t frames)
{
    if (holdsNan(s, 2 * frames) || holdsNan(delayed, 2 * frames))
        return false;
    echoFrames(s, delayed, frames);
    return true;
}

[[gnu::target("arch=x86-64-v4")]] bool echoFramesAvx512(float* s, float* delayed, size_t frames)
{
    if (holdsNan(s, 2 * frames) || holdsNan(delayed, 2 * frames))
        return false;
    echoFrames(s, delayed, frames);
    return true;
}
#endif

void echoRun(float* s, float* delayed, size_t frames)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (dravius::effects::kHasAvx512 ? echoFramesAvx512(s, delayed, frames)
        : dravius::effects::kHasAvx2 ? echoFramesAvx2(s, delayed, frames)
                                     : false)
        return;
#endif
    echoFrames(s, delayed, frames);
}

// The rotate one frame at a time with libm's sine and cosine: for a phase
// that no wrap brought back below kRotateFastPhaseEnd (one set from outside).
void rotateFrameByFrame(float* s, DWORD frames)
{
    for (DWORD i = 0; i < frames; ++i, s += 2) {
        const double phase = rotatePhase;
        s[0] = float(s[0] * std::fabs(std::sin(phase)));
        s[1] = float(s[1] * std::fabs(std::cos(phase)));
        rotatePhase = float(phase + kRotateStep);
    }
}


// Frames the flanger reads at the delay 350 - whole, its sweep going up (or
// down) by the same step each frame.
struct FlangerRun {
    int frames;  // 0: take the next frame on its own
    int whole;
    double step;
};

// The run from sweep on, at most `most` frames long. The sweep is summed in
// float, one rounding a frame; but inside one binade of floats
// [2^(e-1), 2^e), whose unit in the last place is u, the sweep is a multiple
// of u, so sweep + step rounds to sweep plus the step rounded to a multiple
// of u: the same amount every frame, unless the step falls on a tie between
// two multiples, where the sweep's own last bit would decide. So while the
// sums stay inside the binade (half a unit inside, which a margin of one
// unit on the last sum ensures), below the turn at 349 and above 0, the
// sweep is an arithmetic sequence, exact in double, and so is its fraction
// over the whole delay. A run also ends where the whole part changes, and
// leaves the delay of 349 (whose second frame wraps round the ring) to the
// frame-by-frame step.
FlangerRun evenFlangerRun(float sweep, float step, int most)
{
    constexpr FlangerRun kAlone{0, 0, 0};
    if (!(sweep > 0.0f) || sweep >= kSweepEnd)
        return kAlone;
    int e;
    std::frexp(sweep, &e);
    const double low = std::ldexp(1.0, e - 1), unit = std::ldexp(1.0, e - 24);
    const double inUnits = double(step) / unit;
    if (inUnits - std::floor(inUnits) == 0.5)
        return kAlone;
    const double from = sweep;
    const double d = double(sweep + step) - from;
    const int whole = int(sweep);
    // How far the sums may go, and where the whole part stays.
    double steps, frames;
    if (d > 0) {
        steps = (std::min(std::ldexp(1.0, e) - unit, double(kSweepEnd)) - from) / d;
        frames = std::ceil((whole + 1 - from) / d);
    } else if (d < 0) {
        steps = (from - (low + unit)) / -d;
        frames = std::floor((from - whole) / -d) + 1;
    } else {
        return kAlone;
    }
    int n = int(std::min({double(most), std::floor(steps), frames}));
    // The quotients may round either way: check the last frame exactly.
    const auto fits = [&](int m) {
        const double last = from + (m - 1) * d, after = from + m * d;
        return d > 0 ? after <= std::ldexp(1.0, e) - unit && after <= kSweepEnd && last < whole + 1
                     : after >= low + unit && last >= whole;
    };
    while (n > 0 && !fits(n))
        --n;
    return {std::max(n, 0), whole, d};
}

// One frame as the flanger takes it, from the history of its run (frame 0
// of `history` is the input of 350 frames ago), then the sweep's step.
void flangerFrame(const float (*history)[2], float* s, float& sweep, float& step)
{
    const int k = int(sweep);
    const float* a = history[k];
    const float* b = history[k + 1 < kFlangerFrames ? k + 1 : 0];
    const float* in = history[kFlangerFrames];
    dravius::effects::mixFlangerFrame(a, b, in, float(double(sweep) - k), s);
    // Summed in float, rounded once: the same float as the sum in double
    // rounded to float, since a double holds more than twice a float's
    // digits (53 >= 2 * 24 + 2), so rounding twice never differs from
    // rounding once.
    sweep = sweep + step;
    // 0 and 349 themselves are inside the sweep and cause no turn.
    if (sweep < 0.0f || sweep > kSweepEnd) {
        step = -step;
        sweep = sweep + step;
    }
}

}  // namespace

void RotateDsp(HDSP, DWORD, void* buffer, DWORD length, void*)
{
    if (takeReset(SampleEffect::Rotate))
        resetRotate();
    float* s = static_cast<float*>(buffer);
    DWORD frames = length / 8;
    if (!(rotatePhase >= 0.0f && rotatePhase < dravius::effects::kRotateFastPhaseEnd)) {
        rotateFrameByFrame(s, frames);
    } else {
        // The phases of a run first, then the gains of the whole run at
        // once. From 512 up the step no longer moves the phase, so it stays
        // below the fast end.
        double phase[dravius::effects::kRotateRun];
        while (frames > 0) {
            const int run = int(std::min<DWORD>(frames, dravius::effects::kRotateRun));
            nextRotatePhases(phase, run);
            dravius::effects::applyRotateGains(s, phase, run);
            s += 2 * run;
            frames -= DWORD(run);
        }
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
    DWORD frames = length / 8;
    // The block in runs that end where the ring wraps, so that a run walks
    // the ring straight through.
    while (frames > 0) {
        const DWORD run = std::min(frames, DWORD(kEchoFrames - echoPos));
        echoRun(s, echoRing[echoPos], run);
        s += 2 * run;
        frames -= run;
        echoPos += int(run);
        if (echoPos == kEchoFrames)
            echoPos = 0;
    }
}

void FlangerDsp(HDSP, DWORD, void* buffer, DWORD length, void*)
{
    if (takeReset(SampleEffect::Flanger))
        resetFlanger();
    float* s = static_cast<float*>(buffer);
    const DWORD frames = length / 8;
    if (frames == 0)
        return;
    // The dry input as one line: the ring's 350 frames from the oldest on,
    // then the block's, a piece at a time (frame i of a piece at
    // kFlangerFrames + i), so that a run of frames at one delay reads it
    // straight through, however the block overwrites itself.
    float history[kFlangerFrames + kFlangerPiece][2];
    const int pos = flangerPos;
    std::memcpy(history, flangerRing[pos], sizeof(float[2]) * size_t(kFlangerFrames - pos));
    std::memcpy(history[kFlangerFrames - pos], flangerRing, sizeof(float[2]) * size_t(pos));
    float sweep = flangerSweep;
    float step = flangerStep;
    for (DWORD at = 0; at < frames;) {
        const int n = int(std::min<DWORD>(frames - at, kFlangerPiece));
        float* out = s + 2 * size_t(at);
        std::memcpy(history[kFlangerFrames], out, sizeof(float[2]) * size_t(n));
        for (int i = 0; i < n;) {
            const FlangerRun r = evenFlangerRun(sweep, step, n - i);
            if (r.frames == 0) {
                flangerFrame(history + i, out + 2 * i, sweep, step);
                ++i;
                continue;
            }
            dravius::effects::mixFlangerRun(history[i], out + 2 * i, r.frames, r.whole, double(sweep) - r.whole,
                                            r.step);
            sweep = float(double(sweep) + r.frames * r.step);
            i += r.frames;
        }
        std::memmove(history, history[n], sizeof(float[2]) * kFlangerFrames);
        at += DWORD(n);
    }
    // Back into the ring, the oldest frame at the new position.
    const int end = int((uint64_t(pos) + frames) % kFlangerFrames);
    std::memcpy(flangerRing[end], history, sizeof(float[2]) * size_t(kFlangerFrames - end));
    std::memcpy(flangerRing, history[kFlangerFrames - end], sizeof(float[2]) * size_t(end));
    flangerPos = end;
    flangerSweep = sweep;
    flangerStep = step;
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

// BASS_FX_DX8_PARAMEQ: one peaking band on both channels of a stereo stream.
//
// The response is the peaking filter of R. Bristow-Johnson's Audio EQ
// Cookbook: gain fGain dB at fCenter, bandwidth fBandwidth / 12 octaves,
// designed at the channel's rate. A centre above a third of the rate is
// lowered to that inside the filter only (getParameters returns it as set).
//
// Realisation: while parameters change, a trapezoidal (TPT) state-variable
// filter, which has exactly the cookbook's transfer function. Its two states
// are voltages of a stable analogue prototype, so coefficients may change
// every frame without instability: parameter changes ramp g, k and the band
// gain m1 linearly per frame over kRampSeconds, rescaling the states with k
// so that a resonance never swells while its bandwidth widens. Once settled,
// the same filter runs as a transposed direct-form II biquad whose states are
// a linear map of the TPT ones (mapped across on landing and back when a new
// ramp starts), and consecutive settled bands of a chain run as one cascade
// (processCascade) that keeps two bands in each vector, every band one frame
// behind the one before it, so the bands' recursions overlap instead of each
// waiting on its own. Everything runs in double precision, which keeps the
// 80 Hz band exact at high rates. Settled at 0 dB the band is bypassed and
// passes its input bit for bit; otherwise a -360 dB offset fed into the
// states keeps a band that falls silent out of subnormal numbers. How the
// stream is cut into blocks, and whether a band runs alone or in a
// cascade, never changes the output.
//
// Threads: see Effect. setParameters/getParameters on any thread; process on
// the mixing thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/bass.h"
#include "audio/fx/effect.h"
#include "audio/fx/linear_ramp.h"
#include "audio/fx/param_mailbox.h"

namespace dravius::audio {

class ParamEq final : public Effect {
public:
    static constexpr BASS_DX8_PARAMEQ kDefaults{8000.0f, 12.0f, 0.0f};
    static constexpr double kRampSeconds = 0.02;

    explicit ParamEq(uint32_t rate);

    void process(float* samples, size_t frames) noexcept override;
    bool setParameters(const void* params) noexcept override;
    void getParameters(void* params) const noexcept override;
    ParamEq* band() noexcept override { return this; }
    void landChanges() noexcept override;

    // True when every field is inside its range (NaN is not).
    static bool valid(const BASS_DX8_PARAMEQ& p) noexcept;

    // Mixing thread: runs `count` bands in chain order over the block, as
    // calling each one's process() in turn would, with the settled ones
    // overlapped.
    static void processCascade(ParamEq* const* bands, size_t count, float* samples, size_t frames) noexcept;

private:
    // The filter's three shape values: g = tan(pi f / rate), damping k and
    // band gain m1 (0 exactly at 0 dB).
    struct Shape {
        double g, k, m1;
    };
    Shape design(const BASS_DX8_PARAMEQ& p) const noexcept;
    void pickUpParameters() noexcept;
    void settle() noexcept;
    void unsettle() noexcept;
    // A ramping band on its own, on a block held in double precision while
    // a cascade takes turns.
    void processRamp(double* samples, size_t frames) noexcept;
    // Settled, not bypassed bands in chain order (at most kMaxCascade); the
    // values between bands stay in double precision.
    static void runCascade(ParamEq* const* bands, size_t count, float* samples, size_t frames) noexcept;
    static void runCascade(ParamEq* const* bands, size_t count, double* samples, size_t frames) noexcept;
    template <class T>
    static void cascadeOver(ParamEq* const* bands, size_t count, T* samples, size_t frames) noexcept;
    bool active() const noexcept { return !bypass_ && !ramping(); }
    // The ramps all share one length and start together.
    bool ramping() const noexcept { return g_.moving() || k_.moving() || m1_.moving(); }

    static constexpr size_t kMaxCascade = 10;

    const double rate_;
    const size_t rampFrames_;
    ParamMailbox<BASS_DX8_PARAMEQ> params_;

    // Mixing thread only from here on.
    LinearRamp g_, k_, m1_;
    bool started_ = false;  // a first block was processed (before it, changes apply at once)
    bool bypass_ = true;    // settled at 0 dB: states are zero and unused
    double s1_[2] = {0, 0}, s2_[2] = {0, 0};  // TPT states per channel (left, right), while ramping
    // The settled biquad, y = b0 x + z1, z1' = b1 x - a1 y + z2,
    // z2' = b2 x - a2 y + dc (dc: the anti-denormal offset), its states per
    // channel, and the map z = T s from the TPT states.
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0, dc_ = 0;
    double z1_[2] = {0, 0}, z2_[2] = {0, 0};
    double t11_ = 1, t12_ = 0, t21_ = 0, t22_ = 1;
};

}  // namespace dravius::audio

// BASS_FX_DX8_PARAMEQ: one peaking band on both channels of a stereo stream.
//
// The response is the peaking filter of R. Bristow-Johnson's Audio EQ
// Cookbook: gain fGain dB at fCenter, bandwidth fBandwidth / 12 octaves,
// designed at the channel's rate. A centre above a third of the rate is
// lowered to that inside the filter only (getParameters returns it as set).
//
// Realisation: a trapezoidal (TPT) state-variable filter, which has exactly
// the cookbook's transfer function. Its two states are voltages of a stable
// analogue prototype, so coefficients may change every frame without
// instability: parameter changes ramp g, k and the band gain m1 linearly per
// frame over kRampSeconds, rescaling the states with k so that a resonance
// never swells while its bandwidth widens. Once settled, the same states
// advance through the filter's equivalent state-space form four frames per
// step (fewer dependent operations per frame). Everything runs in double
// precision, which keeps the 80 Hz band exact at high rates. Settled at 0 dB
// the band is bypassed and passes its input bit for bit; otherwise a -360 dB
// offset inside the states keeps a band that falls silent out of subnormal
// numbers. How the stream is cut into blocks never changes the output.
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

    // True when every field is inside its range (NaN is not).
    static bool valid(const BASS_DX8_PARAMEQ& p) noexcept;

private:
    // The filter's three shape values: g = tan(pi f / rate), damping k and
    // band gain m1 (0 exactly at 0 dB).
    struct Shape {
        double g, k, m1;
    };
    Shape design(const BASS_DX8_PARAMEQ& p) const noexcept;
    void pickUpParameters() noexcept;
    void settle() noexcept;
    void processRamp(float* samples, size_t frames) noexcept;
    void processSettled(float* samples, size_t frames) noexcept;
    void runSettled(float* samples, size_t frames) noexcept;
    void runGroups(float* samples, size_t groups) noexcept;
    void prepareGroups() noexcept;
    // The ramps all share one length and start together.
    bool ramping() const noexcept { return g_.moving() || k_.moving() || m1_.moving(); }

    const double rate_;
    const size_t rampFrames_;
    ParamMailbox<BASS_DX8_PARAMEQ> params_;

    // Mixing thread only from here on.
    LinearRamp g_, k_, m1_;
    bool started_ = false;  // a first block was processed (before it, changes apply at once)
    bool bypass_ = true;    // settled at 0 dB: states are zero and unused
    size_t phase_ = 0;      // frames processed, modulo the look-ahead group
    // State-space form of the settled filter: s' = A s + B x, y = C s + D x.
    double a11_ = 0, a12_ = 0, a21_ = 0, a22_ = 0, b1_ = 0, b2_ = 0, c1_ = 0, c2_ = 0, d_ = 1;
    double s1_[2] = {0, 0}, s2_[2] = {0, 0};  // per channel (left, right)
    // The same filter four frames at a time (see runGroups): the products of
    // A, B and C over a group, laid out for two frames per vector.
    using V2 = double __attribute__((vector_size(16)));
    using V4 = double __attribute__((vector_size(32)));
    struct Group {
        V4 q1lo, q1hi, q2lo, q2hi;  // C A^j, j = 0..3, per state
        V4 u1lo, u1hi, u2lo, u2hi;  // A^(3-j) B
        V4 d, h0lo, h0, h1, h2hi;   // D and C A^j B (zero where a frame comes first)
        V2 dc1, dc2;                // the anti-denormal offset's share of a step
        double p11, p12, p21, p22;  // A^4
    } group_{};
};

}  // namespace dravius::audio

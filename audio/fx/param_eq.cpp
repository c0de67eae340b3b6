#include "audio/fx/param_eq.h"

#include "audio/fx/hot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace dravius::audio {

namespace {

// A DC offset (-360 dB) added to what enters the states: a band that falls
// silent settles on it instead of decaying into subnormal numbers, so it
// costs no more than music with or without flush-to-zero, and its output
// stays a normal float (the offset leaks out at most m1 times as large).
constexpr double kAntiDenormal = 1e-18;
// Frames per look-ahead step (runGroups). Groups start at multiples of it
// counted from the stream's start, so the block sizes never decide which
// form a frame runs through.
constexpr size_t kGroup = 4;

}  // namespace

ParamEq::ParamEq(uint32_t rate)
    : rate_(rate),
      rampFrames_(std::max<size_t>(1, static_cast<size_t>(std::lround(kRampSeconds * rate)))),
      params_(kDefaults) {
    const Shape s = design(kDefaults);
    g_.jumpTo(s.g);
    k_.jumpTo(s.k);
    m1_.jumpTo(s.m1);
    settle();
}

bool ParamEq::valid(const BASS_DX8_PARAMEQ& p) noexcept {
    return p.fCenter >= 80.0f && p.fCenter <= 16000.0f && p.fBandwidth >= 1.0f &&
           p.fBandwidth <= 36.0f && p.fGain >= -15.0f && p.fGain <= 15.0f;
}

bool ParamEq::setParameters(const void* params) noexcept { return params_.publishChecked(params, valid); }

void ParamEq::getParameters(void* params) const noexcept { params_.readInto(params); }

// The cookbook's peaking filter in state-variable terms: Q from the bandwidth
// in octaves (with its warping term w0 / sin w0), A = 10^(gain / 40),
// k = 1 / (Q A), m1 = k (A^2 - 1). At the centre the gain is A^2 exactly.
ParamEq::Shape ParamEq::design(const BASS_DX8_PARAMEQ& p) const noexcept {
    const double f = std::min<double>(p.fCenter, rate_ / 3.0);
    const double w0 = 2.0 * std::numbers::pi * f / rate_;
    const double octaves = p.fBandwidth / 12.0;
    const double invQ = 2.0 * std::sinh(std::numbers::ln2 / 2.0 * octaves * w0 / std::sin(w0));
    const double a = std::pow(10.0, p.fGain / 40.0);
    const double k = invQ / a;
    return {std::tan(w0 / 2.0), k, k * (a * a - 1.0)};
}

void ParamEq::pickUpParameters() noexcept {
    BASS_DX8_PARAMEQ p;
    if (!params_.take(p)) return;
    const Shape s = design(p);
    // Nothing heard yet, or 0 dB before and after (the output is the input
    // whatever the centre): go straight to the new filter.
    const bool flat = s.m1 == 0.0 && m1_.value() == 0.0 && !ramping();
    const size_t frames = started_ && !flat ? rampFrames_ : 0;
    if (bypass_ && frames > 0) {
        // Leaving the bypass: the band fades in from its 0 dB shape (m1 = 0)
        // with the states at rest, so the output stays continuous.
        s1_[0] = s1_[1] = s2_[0] = s2_[1] = 0.0;
    }
    g_.moveTo(s.g, frames);
    k_.moveTo(s.k, frames);
    m1_.moveTo(s.m1, frames);
    bypass_ = false;
    if (frames == 0) settle();
}

// Called when the ramps have landed: derives the state-space form of the
// filter from the TPT equations
//   v1 = a1 s1 + a2 (x - s2),  v2 = s2 + a2 s1 + a3 (x - s2),
//   s1' = 2 v1 - s1,  s2' = 2 v2 - s2,  y = x + m1 v1.
void ParamEq::settle() noexcept {
    const double g = g_.value(), k = k_.value(), m1 = m1_.value();
    if (m1 == 0.0) {
        bypass_ = true;
        s1_[0] = s1_[1] = s2_[0] = s2_[1] = 0.0;
        return;
    }
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    a11_ = 2.0 * a1 - 1.0;
    a12_ = -2.0 * a2;
    a21_ = 2.0 * a2;
    a22_ = 1.0 - 2.0 * a3;
    b1_ = 2.0 * a2;
    b2_ = 2.0 * a3;
    c1_ = m1 * a1;
    c2_ = -m1 * a2;
    d_ = 1.0 + m1 * a2;
    prepareGroups();
}

void ParamEq::prepareGroups() noexcept {
    double q1[kGroup], q2[kGroup], u1[kGroup], u2[kGroup], h[kGroup - 1];
    // Powers of A applied to the row vector C (q) and to the column B (u).
    double r1 = c1_, r2 = c2_;  // C A^j
    for (size_t j = 0; j < kGroup; ++j) {
        q1[j] = r1;
        q2[j] = r2;
        const double n1 = r1 * a11_ + r2 * a21_, n2 = r1 * a12_ + r2 * a22_;
        r1 = n1, r2 = n2;
    }
    double v1 = b1_, v2 = b2_;  // A^j B
    for (size_t j = 0; j < kGroup; ++j) {
        u1[kGroup - 1 - j] = v1;
        u2[kGroup - 1 - j] = v2;
        if (j + 1 < kGroup) h[j] = c1_ * v1 + c2_ * v2;  // C A^j B
        const double n1 = a11_ * v1 + a12_ * v2, n2 = a21_ * v1 + a22_ * v2;
        v1 = n1, v2 = n2;
    }
    // Lanes: (frame j left, frame j right, frame j+1 left, frame j+1 right).
    const auto pair = [](V4& v, double lo, double hi) { v = V4{lo, lo, hi, hi}; };
    Group& m = group_;
    pair(m.q1lo, q1[0], q1[1]);
    pair(m.q1hi, q1[2], q1[3]);
    pair(m.q2lo, q2[0], q2[1]);
    pair(m.q2hi, q2[2], q2[3]);
    pair(m.u1lo, u1[0], u1[1]);
    pair(m.u1hi, u1[2], u1[3]);
    pair(m.u2lo, u2[0], u2[1]);
    pair(m.u2hi, u2[2], u2[3]);
    pair(m.d, d_, d_);
    pair(m.h0lo, 0.0, h[0]);
    pair(m.h0, h[0], h[0]);
    pair(m.h1, h[1], h[1]);
    pair(m.h2hi, 0.0, h[2]);
    const double dc1 = kAntiDenormal * (u1[0] + u1[1] + u1[2] + u1[3]);
    const double dc2 = kAntiDenormal * (u2[0] + u2[1] + u2[2] + u2[3]);
    m.dc1 = V2{dc1, dc1};
    m.dc2 = V2{dc2, dc2};
    // A^4 = (A^2)^2.
    const double e11 = a11_ * a11_ + a12_ * a21_, e12 = a11_ * a12_ + a12_ * a22_;
    const double e21 = a21_ * a11_ + a22_ * a21_, e22 = a21_ * a12_ + a22_ * a22_;
    m.p11 = e11 * e11 + e12 * e21;
    m.p12 = e11 * e12 + e12 * e22;
    m.p21 = e21 * e11 + e22 * e21;
    m.p22 = e21 * e12 + e22 * e22;
}

void ParamEq::process(float* samples, size_t frames) noexcept {
    pickUpParameters();
    started_ = true;
    if (ramping()) {
        // Finishes the block on the settled filter when the ramps land in it.
        processRamp(samples, frames);
    } else if (!bypass_) {
        processSettled(samples, frames);
    } else {
        phase_ = (phase_ + frames) % kGroup;
    }
}

void ParamEq::processRamp(float* samples, size_t frames) noexcept {
    for (size_t i = 0; i < frames; ++i) {
        const double kBefore = k_.value();
        const double g = g_.next(), k = k_.next(), m1 = m1_.next();
        // Rescale the states with the damping: a resonance stores 1/k times
        // its input in both states, so a band widened (k up, as with a larger
        // bandwidth or a lower gain) while ringing narrowly would otherwise
        // swell by the ratio of the two k for a while. Scaled, the normalised
        // band signal k * v1 stays continuous and the change is smooth.
        const double rescale = kBefore / k;
        s1_[0] *= rescale;
        s1_[1] *= rescale;
        s2_[0] *= rescale;
        s2_[1] *= rescale;
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double a2 = g * a1;
        const double a3 = g * a2;
        for (int c = 0; c < 2; ++c) {
            const double x = samples[2 * i + c];
            const double v3 = x + kAntiDenormal - s2_[c];
            const double v1 = a1 * s1_[c] + a2 * v3;
            const double v2 = s2_[c] + a2 * s1_[c] + a3 * v3;
            s1_[c] = 2.0 * v1 - s1_[c];
            s2_[c] = 2.0 * v2 - s2_[c];
            samples[2 * i + c] = static_cast<float>(x + m1 * v1);
        }
        phase_ = (phase_ + 1) % kGroup;
        if (!ramping()) {
            // Landed inside this call: the rest runs on the settled filter.
            settle();
            if (!bypass_) processSettled(samples + 2 * (i + 1), frames - i - 1);
            return;
        }
    }
}

void ParamEq::processSettled(float* samples, size_t frames) noexcept {
    // Whole groups take the look-ahead form, the frames before the first and
    // after the last one frame at a time.
    const size_t head = phase_ == 0 ? 0 : std::min(frames, kGroup - phase_);
    const size_t groups = (frames - head) / kGroup;
    runSettled(samples, head);
    runGroups(samples + 2 * head, groups);
    runSettled(samples + 2 * (head + groups * kGroup), frames - head - groups * kGroup);
    phase_ = (phase_ + frames) % kGroup;
}

// Four frames per step: s(n+4) = A^4 s + sum A^(3-j) B x(n+j), and each
// output from s(n) and the inputs before it. The states then wait on one
// another once per four frames instead of every frame. A vector holds two
// frames, left and right side by side as they lie in the block.
DRAVIUS_FX_HOT void ParamEq::runGroups(float* samples, size_t groups) noexcept {
    using F4 = float __attribute__((vector_size(16)));
    const Group& m = group_;
    V2 s1 = {s1_[0], s1_[1]}, s2 = {s2_[0], s2_[1]};
    for (size_t g = 0; g < groups; ++g, samples += 2 * kGroup) {
        F4 f01, f23;
        std::memcpy(&f01, samples, sizeof f01);
        std::memcpy(&f23, samples + 4, sizeof f23);
        const V4 x01 = __builtin_convertvector(f01, V4), x23 = __builtin_convertvector(f23, V4);
        const V4 x00 = __builtin_shufflevector(x01, x01, 0, 1, 0, 1);
        const V4 x12 = __builtin_shufflevector(x01, x23, 2, 3, 4, 5);
        // The inputs' terms first: only the state products wait on the
        // previous group.
        const V4 t1 = m.u1lo * x01 + m.u1hi * x23, t2 = m.u2lo * x01 + m.u2hi * x23;
        const V4 in01 = m.d * x01 + m.h0lo * x00;
        const V4 in23 = m.d * x23 + m.h0 * x12 + m.h1 * x01 + m.h2hi * x00;
        const V4 a = __builtin_shufflevector(s1, s1, 0, 1, 0, 1), b = __builtin_shufflevector(s2, s2, 0, 1, 0, 1);
        const V2 a2 = s1, b2 = s2;
        s1 = (__builtin_shufflevector(t1, t1, 0, 1) + __builtin_shufflevector(t1, t1, 2, 3) + m.dc1) +
             (m.p11 * a2 + m.p12 * b2);
        s2 = (__builtin_shufflevector(t2, t2, 0, 1) + __builtin_shufflevector(t2, t2, 2, 3) + m.dc2) +
             (m.p21 * a2 + m.p22 * b2);
        f01 = __builtin_convertvector(in01 + (m.q1lo * a + m.q2lo * b), F4);
        f23 = __builtin_convertvector(in23 + (m.q1hi * a + m.q2hi * b), F4);
        std::memcpy(samples, &f01, sizeof f01);
        std::memcpy(samples + 4, &f23, sizeof f23);
    }
    s1_[0] = s1[0], s1_[1] = s1[1], s2_[0] = s2[0], s2_[1] = s2[1];
}

DRAVIUS_FX_HOT void ParamEq::runSettled(float* samples, size_t frames) noexcept {
    double l1 = s1_[0], l2 = s2_[0], r1 = s1_[1], r2 = s2_[1];
    for (size_t i = 0; i < frames; ++i) {
        const double xl = samples[2 * i], xr = samples[2 * i + 1];
        samples[2 * i] = static_cast<float>(c1_ * l1 + c2_ * l2 + d_ * xl);
        samples[2 * i + 1] = static_cast<float>(c1_ * r1 + c2_ * r2 + d_ * xr);
        const double il = xl + kAntiDenormal, ir = xr + kAntiDenormal;
        const double nl1 = a11_ * l1 + a12_ * l2 + b1_ * il;
        const double nl2 = a21_ * l1 + a22_ * l2 + b2_ * il;
        const double nr1 = a11_ * r1 + a12_ * r2 + b1_ * ir;
        const double nr2 = a21_ * r1 + a22_ * r2 + b2_ * ir;
        l1 = nl1, l2 = nl2, r1 = nr1, r2 = nr2;
    }
    s1_[0] = l1, s2_[0] = l2, s1_[1] = r1, s2_[1] = r2;
}

}  // namespace dravius::audio

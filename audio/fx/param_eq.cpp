#include "audio/fx/param_eq.h"

#include "audio/fx/hot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace dravius::audio {

namespace {

// States this small (-300 dB) are a tail far below any float output. Dropping
// them every kFloorPeriod frames (counted from the stream's start, so the
// output does not depend on the block sizes) keeps a band that falls silent
// out of subnormal arithmetic, with or without flush-to-zero: between two
// checks even the fastest band decays by less than 40 dB.
constexpr double kStateFloor = 1e-15;
constexpr size_t kFloorPeriod = 16;
constexpr size_t kGroup = 4;  // divides kFloorPeriod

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

bool ParamEq::setParameters(const void* params) noexcept {
    if (!params) return false;
    BASS_DX8_PARAMEQ p;
    std::memcpy(&p, params, sizeof p);
    if (!valid(p)) return false;
    params_.publish(p);
    return true;
}

void ParamEq::getParameters(void* params) const noexcept {
    if (!params) return;
    const BASS_DX8_PARAMEQ p = params_.read();
    std::memcpy(params, &p, sizeof p);
}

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
    Group& m = group_;
    // Powers of A applied to the row vector C (q) and to the column B (u).
    double r1 = c1_, r2 = c2_;  // C A^j
    for (size_t j = 0; j < kGroup; ++j) {
        m.q1[j] = r1;
        m.q2[j] = r2;
        const double n1 = r1 * a11_ + r2 * a21_, n2 = r1 * a12_ + r2 * a22_;
        r1 = n1, r2 = n2;
    }
    double v1 = b1_, v2 = b2_;  // A^j B
    for (size_t j = 0; j < kGroup; ++j) {
        m.u1[kGroup - 1 - j] = v1;
        m.u2[kGroup - 1 - j] = v2;
        if (j + 1 < kGroup) m.h[j] = c1_ * v1 + c2_ * v2;  // C A^j B
        const double n1 = a11_ * v1 + a12_ * v2, n2 = a21_ * v1 + a22_ * v2;
        v1 = n1, v2 = n2;
    }
    // A^4 = (A^2)^2.
    const double e11 = a11_ * a11_ + a12_ * a21_, e12 = a11_ * a12_ + a12_ * a22_;
    const double e21 = a21_ * a11_ + a22_ * a21_, e22 = a21_ * a12_ + a22_ * a22_;
    m.p11 = e11 * e11 + e12 * e21;
    m.p12 = e11 * e12 + e12 * e22;
    m.p21 = e21 * e11 + e22 * e21;
    m.p22 = e21 * e12 + e22 * e22;
    m.d = d_;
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
        phase_ = (phase_ + frames) % kFloorPeriod;
    }
}

void ParamEq::dropSilentStates() noexcept {
    for (int c = 0; c < 2; ++c) {
        if (std::fabs(s1_[c]) < kStateFloor && std::fabs(s2_[c]) < kStateFloor) {
            s1_[c] = s2_[c] = 0.0;
        }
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
            const double v3 = x - s2_[c];
            const double v1 = a1 * s1_[c] + a2 * v3;
            const double v2 = s2_[c] + a2 * s1_[c] + a3 * v3;
            s1_[c] = 2.0 * v1 - s1_[c];
            s2_[c] = 2.0 * v2 - s2_[c];
            samples[2 * i + c] = static_cast<float>(x + m1 * v1);
        }
        if (++phase_ == kFloorPeriod) {
            phase_ = 0;
            dropSilentStates();
        }
        if (!ramping()) {
            // Landed inside this call: the rest runs on the settled filter.
            settle();
            if (!bypass_) processSettled(samples + 2 * (i + 1), frames - i - 1);
            return;
        }
    }
}

void ParamEq::processSettled(float* samples, size_t frames) noexcept {
    while (frames > 0) {
        const size_t n = std::min(frames, kFloorPeriod - phase_);
        // Whole groups of kGroup frames take the look-ahead form, the rest
        // (block edges) one frame at a time.
        const size_t head = phase_ % kGroup == 0 ? 0 : std::min(n, kGroup - phase_ % kGroup);
        const size_t groups = (n - head) / kGroup;
        runSettled(samples, head);
        runGroups(samples + 2 * head, groups);
        runSettled(samples + 2 * (head + groups * kGroup), n - head - groups * kGroup);
        samples += 2 * n;
        frames -= n;
        phase_ = (phase_ + n) % kFloorPeriod;
        if (phase_ == 0) dropSilentStates();
    }
}

// Four frames per step: s(n+4) = A^4 s + sum A^(3-j) B x(n+j), and each
// output from s(n) and the inputs before it. The states then wait on one
// another once per four frames instead of every frame. Both channels travel
// side by side in the two lanes of a vector, as they lie in the block.
DRAVIUS_FX_HOT void ParamEq::runGroups(float* samples, size_t groups) noexcept {
    using V = double __attribute__((vector_size(16)));  // (left, right)
    const Group& m = group_;
    V s1 = {s1_[0], s1_[1]}, s2 = {s2_[0], s2_[1]};
    const auto load = [](const float* p) { return V{p[0], p[1]}; };
    const auto store = [](float* p, V v) {
        p[0] = static_cast<float>(v[0]);
        p[1] = static_cast<float>(v[1]);
    };
    for (size_t g = 0; g < groups; ++g, samples += 2 * kGroup) {
        const V x0 = load(samples), x1 = load(samples + 2), x2 = load(samples + 4), x3 = load(samples + 6);
        // The inputs' terms first: only the last two products wait on the
        // previous group's states.
        const V in1 = m.u1[0] * x0 + m.u1[1] * x1 + m.u1[2] * x2 + m.u1[3] * x3;
        const V in2 = m.u2[0] * x0 + m.u2[1] * x1 + m.u2[2] * x2 + m.u2[3] * x3;
        const V a = s1, b = s2;
        s1 = in1 + (m.p11 * a + m.p12 * b);
        s2 = in2 + (m.p21 * a + m.p22 * b);
        store(samples, m.d * x0 + (m.q1[0] * a + m.q2[0] * b));
        store(samples + 2, m.h[0] * x0 + m.d * x1 + (m.q1[1] * a + m.q2[1] * b));
        store(samples + 4, m.h[1] * x0 + m.h[0] * x1 + m.d * x2 + (m.q1[2] * a + m.q2[2] * b));
        store(samples + 6, m.h[2] * x0 + m.h[1] * x1 + m.h[0] * x2 + m.d * x3 + (m.q1[3] * a + m.q2[3] * b));
    }
    s1_[0] = s1[0], s1_[1] = s1[1], s2_[0] = s2[0], s2_[1] = s2[1];
}

DRAVIUS_FX_HOT void ParamEq::runSettled(float* samples, size_t frames) noexcept {
    double l1 = s1_[0], l2 = s2_[0], r1 = s1_[1], r2 = s2_[1];
    for (size_t i = 0; i < frames; ++i) {
        const double xl = samples[2 * i], xr = samples[2 * i + 1];
        samples[2 * i] = static_cast<float>(c1_ * l1 + c2_ * l2 + d_ * xl);
        samples[2 * i + 1] = static_cast<float>(c1_ * r1 + c2_ * r2 + d_ * xr);
        const double nl1 = a11_ * l1 + a12_ * l2 + b1_ * xl;
        const double nl2 = a21_ * l1 + a22_ * l2 + b2_ * xl;
        const double nr1 = a11_ * r1 + a12_ * r2 + b1_ * xr;
        const double nr2 = a21_ * r1 + a22_ * r2 + b2_ * xr;
        l1 = nl1, l2 = nl2, r1 = nr1, r2 = nr2;
    }
    s1_[0] = l1, s2_[0] = l2, s1_[1] = r1, s2_[1] = r2;
}

}  // namespace dravius::audio

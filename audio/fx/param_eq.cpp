#include "audio/fx/param_eq.h"

#include "audio/fx/hot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

namespace dravius::audio {

namespace {

// A DC offset (-360 dB) added to what enters the states: a band that falls
// silent settles on it instead of decaying into subnormal numbers, so it
// costs no more than music with or without flush-to-zero, and its output
// stays a normal float (the offset leaks out at most m1 times as large).
constexpr double kAntiDenormal = 1e-18;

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
    if (active()) {
        unsettle();
    } else if (bypass_) {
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

// Called when the ramps have landed: derives the settled biquad from the
// state-space form of the TPT equations
//   v1 = a1 s1 + a2 (x - s2),  v2 = s2 + a2 s1 + a3 (x - s2),
//   s1' = 2 v1 - s1,  s2' = 2 v2 - s2,  y = x + m1 v1,
// that is s' = A s + B x, y = C s + D x, and carries the states across:
// z1 = C s and z2 = (C A + a1 C) s, by Cayley-Hamilton.
void ParamEq::settle() noexcept {
    const double g = g_.value(), k = k_.value(), m1 = m1_.value();
    if (m1 == 0.0) {
        bypass_ = true;
        s1_[0] = s1_[1] = s2_[0] = s2_[1] = 0.0;
        z1_[0] = z1_[1] = z2_[0] = z2_[1] = 0.0;
        return;
    }
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    const double a11 = 2.0 * a1 - 1.0, a12 = -2.0 * a2, a21 = 2.0 * a2, a22 = 1.0 - 2.0 * a3;
    const double bb1 = 2.0 * a2, bb2 = 2.0 * a3;
    const double c1 = m1 * a1, c2 = -m1 * a2, d = 1.0 + m1 * a2;
    // The characteristic polynomial z^2 + a1 z + a2 of A and the impulse
    // response D, C B, C A B give the biquad's coefficients.
    a1_ = -(a11 + a22);
    a2_ = a11 * a22 - a12 * a21;
    const double h0 = c1 * bb1 + c2 * bb2;
    const double h1 = c1 * (a11 * bb1 + a12 * bb2) + c2 * (a21 * bb1 + a22 * bb2);
    b0_ = d;
    b1_ = h0 + a1_ * d;
    b2_ = h1 + a1_ * h0 + a2_ * d;
    // What an offset on the input would add to z2 in steady state, fed in
    // there directly (the band passes DC at unity gain).
    dc_ = kAntiDenormal * (b0_ + b1_ + b2_);
    t11_ = c1;
    t12_ = c2;
    t21_ = c1 * a11 + c2 * a21 + a1_ * c1;
    t22_ = c1 * a12 + c2 * a22 + a1_ * c2;
    for (int c = 0; c < 2; ++c) {
        const double s1 = s1_[c], s2 = s2_[c];
        z1_[c] = t11_ * s1 + t12_ * s2;
        z2_[c] = t21_ * s1 + t22_ * s2;
    }
}

// A new ramp starts from the settled filter: its states back to TPT form.
void ParamEq::unsettle() noexcept {
    const double det = t11_ * t22_ - t12_ * t21_;
    for (int c = 0; c < 2; ++c) {
        const double z1 = z1_[c], z2 = z2_[c];
        s1_[c] = (t22_ * z1 - t12_ * z2) / det;
        s2_[c] = (t11_ * z2 - t21_ * z1) / det;
    }
}

void ParamEq::landChanges() noexcept {
    pickUpParameters();
    if (!ramping()) return;
    g_.jumpTo(g_.target());
    k_.jumpTo(k_.target());
    m1_.jumpTo(m1_.target());
    settle();
}

void ParamEq::process(float* samples, size_t frames) noexcept {
    ParamEq* self = this;
    processCascade(&self, 1, samples, frames);
}

void ParamEq::processCascade(ParamEq* const* bands, size_t count, float* samples, size_t frames) noexcept {
    // Ten bands' states fit in AVX-512's registers, six in AVX2's; a longer
    // cascade runs in turns. Where it is cut never changes the output.
    const size_t longest = fxWideClone() ? kMaxCascade : 6;
    bool anyRamp = false;
    size_t active = 0;
    for (size_t i = 0; i < count; ++i) {
        bands[i]->pickUpParameters();
        bands[i]->started_ = true;
        anyRamp = anyRamp || bands[i]->ramping();
        active += bands[i]->bypass_ ? 0 : 1;
    }
    if (!anyRamp && active <= longest) {
        ParamEq* run[kMaxCascade];
        size_t n = 0;
        for (size_t i = 0; i < count; ++i)
            if (!bands[i]->bypass_) run[n++] = bands[i];
        if (n > 0) runCascade(run, n, samples, frames);
        return;
    }
    // Longer cascades in turns, and ramping bands each on its own: on the
    // block in double precision, as a single cascade keeps it between bands.
    constexpr size_t kPiece = 256;
    double piece[2 * kPiece];
    for (size_t at = 0; at < frames; at += kPiece) {
        const size_t n = std::min(kPiece, frames - at);
        std::copy(samples + 2 * at, samples + 2 * (at + n), piece);
        ParamEq* run[kMaxCascade];
        size_t queued = 0;
        const auto flush = [&] {
            if (queued > 0) runCascade(run, queued, piece, n);
            queued = 0;
        };
        for (size_t i = 0; i < count; ++i) {
            ParamEq* b = bands[i];
            if (b->ramping()) {
                flush();
                b->processRamp(piece, n);
            } else if (!b->bypass_) {
                run[queued++] = b;
                if (queued == longest) flush();
            }
        }
        flush();
        for (size_t i = 0; i < 2 * n; ++i) samples[2 * at + i] = static_cast<float>(piece[i]);
    }
}

void ParamEq::processRamp(double* samples, size_t frames) noexcept {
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
            samples[2 * i + c] = x + m1 * v1;
        }
        if (!ramping()) {
            // Landed inside this call: the rest runs on the settled filter.
            settle();
            if (!bypass_) {
                ParamEq* self = this;
                runCascade(&self, 1, samples + 2 * (i + 1), frames - i - 1);
            }
            return;
        }
    }
}

namespace {

using V4 = double __attribute__((vector_size(32)));
using M4 = long long __attribute__((vector_size(32)));

// The bands of a cascade two to a vector: with h vectors, vector v holds
// band v (lanes 0, 1: left, right) and band v + h (lanes 2, 3), so a band's
// input is the same lanes of the vector before, and only vector 0 takes the
// input and hands band h - 1 on to band h. An odd count leaves the upper
// half of the last vector empty: it passes its input.
//
// A peaking band's numerator mirrors its denominator's symmetry: b1 = a1
// and b0 + b2 = 1 + a2. With w = x - y the biquad's updates become
//   w = (1 - b0) x - z1,  y = x - w,
//   z1' = a1 w + z2,  z2' = (1 + a2) w + z1 (+ dc),
// three multiplies a band instead of five, and each band's recursion stays
// two multiply-adds long (z1 to w to z1').
struct Lanes {
    V4 c, a1, e, dc;  // c = 1 - b0, e = 1 + a2
    V4 z1, z2;
    V4 band;  // the lanes' band numbers, for the first and last steps
};

// The wavefront: on step n band j works on frame n - j, taking what band
// j - 1 gave on the step before, so every band's recursion runs beside the
// others'. In the first and last count - 1 steps some bands are outside the
// block; they keep their states. The states stay in registers throughout.
template <size_t Vecs, bool Odd, class T>
[[gnu::always_inline]] inline void cascade(Lanes* l, T* samples, size_t frames) noexcept {
    constexpr size_t lag = 2 * Vecs - (Odd ? 2 : 1);
    V4 z1[Vecs], z2[Vecs], prev[Vecs];
    for (size_t v = 0; v < Vecs; ++v) z1[v] = l[v].z1, z2[v] = l[v].z2, prev[v] = V4{};
    const double nFrames = static_cast<double>(frames);
    const auto step = [&](size_t n, auto masked) {
        const double xl = n < frames ? samples[2 * n] : 0.0, xr = n < frames ? samples[2 * n + 1] : 0.0;
        const V4 x = {xl, xr, 0.0, 0.0};
        const V4 carry = prev[Vecs - 1];  // band h - 1 of the step before
#pragma GCC unroll 8
        for (size_t i = 0; i < Vecs; ++i) {
            // From the highest vector down, so that each reads its inputs
            // from the step before.
            const size_t v = Vecs - 1 - i;
            const V4 in = v == 0 ? __builtin_shufflevector(x, carry, 0, 1, 4, 5) : prev[v - 1];
            const V4 w = l[v].c * in - z1[v];
            const V4 n1 = l[v].a1 * w + z2[v];
            const V4 n2 = l[v].e * w + (z1[v] + l[v].dc);
            if constexpr (decltype(masked)::value) {
                const double at = static_cast<double>(n);
                const M4 live = (l[v].band <= at) & (at < nFrames + l[v].band);
                z1[v] = live ? n1 : z1[v];
                z2[v] = live ? n2 : z2[v];
            } else {
                z1[v] = n1;
                z2[v] = n2;
            }
            prev[v] = in - w;
        }
        if (n >= lag) {
            // The last band: the upper half of the last vector, or with an
            // odd count that of the one before (band 0 alone: its lower half).
            constexpr size_t last = Odd ? (Vecs > 1 ? Vecs - 2 : 0) : Vecs - 1;
            constexpr size_t lane = Odd && Vecs == 1 ? 0 : 2;
            const V4& o = prev[last];
            samples[2 * (n - lag)] = static_cast<T>(o[lane]);
            samples[2 * (n - lag) + 1] = static_cast<T>(o[lane + 1]);
        }
    };
    const size_t steps = frames + lag, head = std::min(lag, steps);
    const size_t body = std::max(head, frames);
    size_t n = 0;
    for (; n < head; ++n) step(n, std::true_type{});
    for (; n < body; ++n) step(n, std::false_type{});
    for (; n < steps; ++n) step(n, std::true_type{});
    for (size_t v = 0; v < Vecs; ++v) l[v].z1 = z1[v], l[v].z2 = z2[v];
}

}  // namespace

template <class T>
[[gnu::always_inline]] inline void ParamEq::cascadeOver(ParamEq* const* bands, size_t count, T* samples,
                                                        size_t frames) noexcept {
    Lanes l[kMaxCascade / 2];
    const size_t vecs = (count + 1) / 2;
    for (size_t v = 0; v < vecs; ++v) {
        const ParamEq* lo = bands[v];
        const ParamEq* hi = v + vecs < count ? bands[v + vecs] : nullptr;
        // The empty half passes its input: w = 0, so y = x and its states stay 0.
        const auto pick = [&](V4& to, double ParamEq::*field, double none, double offset = 0.0, double sign = 1.0) {
            const double first = offset + sign * (lo->*field);
            const double second = hi ? offset + sign * (hi->*field) : none;
            to = V4{first, first, second, second};
        };
        pick(l[v].c, &ParamEq::b0_, 0.0, 1.0, -1.0);
        pick(l[v].a1, &ParamEq::a1_, 0.0);
        pick(l[v].e, &ParamEq::a2_, 1.0, 1.0);
        pick(l[v].dc, &ParamEq::dc_, 0.0);
        l[v].z1 = V4{lo->z1_[0], lo->z1_[1], hi ? hi->z1_[0] : 0.0, hi ? hi->z1_[1] : 0.0};
        l[v].z2 = V4{lo->z2_[0], lo->z2_[1], hi ? hi->z2_[0] : 0.0, hi ? hi->z2_[1] : 0.0};
        const double j = static_cast<double>(v), k = static_cast<double>(v + vecs);
        l[v].band = V4{j, j, k, k};
    }
    static_assert(kMaxCascade <= 10);
    switch (count) {
        case 1: cascade<1, true>(l, samples, frames); break;
        case 2: cascade<1, false>(l, samples, frames); break;
        case 3: cascade<2, true>(l, samples, frames); break;
        case 4: cascade<2, false>(l, samples, frames); break;
        case 5: cascade<3, true>(l, samples, frames); break;
        case 6: cascade<3, false>(l, samples, frames); break;
        case 7: cascade<4, true>(l, samples, frames); break;
        case 8: cascade<4, false>(l, samples, frames); break;
        case 9: cascade<5, true>(l, samples, frames); break;
        default: cascade<5, false>(l, samples, frames); break;
    }
    for (size_t v = 0; v < vecs; ++v) {
        for (size_t h = 0; h < 2 && v + h * vecs < count; ++h) {
            ParamEq* b = bands[v + h * vecs];
            b->z1_[0] = l[v].z1[2 * h], b->z1_[1] = l[v].z1[2 * h + 1];
            b->z2_[0] = l[v].z2[2 * h], b->z2_[1] = l[v].z2[2 * h + 1];
        }
    }
}

DRAVIUS_FX_HOT_WIDE void ParamEq::runCascade(ParamEq* const* bands, size_t count, float* samples, size_t frames) noexcept {
    cascadeOver(bands, count, samples, frames);
}

DRAVIUS_FX_HOT_WIDE void ParamEq::runCascade(ParamEq* const* bands, size_t count, double* samples, size_t frames) noexcept {
    cascadeOver(bands, count, samples, frames);
}

}  // namespace dravius::audio

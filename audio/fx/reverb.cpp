#include "audio/fx/reverb.h"

#include "audio/fx/hot.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace dravius::audio {

namespace {

// Mutually prime-ish lengths spread over an octave keep the modes dense and
// the echoes from piling up on one another.
constexpr std::array<double, Reverb::kLines> kLineMs{29.7, 33.1, 37.9, 41.3, 45.7, 50.9, 55.3, 61.7};
constexpr std::array<double, Reverb::kDiffusers> kDiffuserMs{1.3, 2.1, 3.4, 4.9};
constexpr float kDiffuserGain = 0.6f;
// A tail below this (-300 dB) is silence to any float output.
constexpr float kSilence = 1e-15f;
// A DC offset (-360 dB) added to the network's input keeps every state well
// above the subnormal range while the tail decays, with or without
// flush-to-zero; pass gains below kGainFloor (-200 dB, an instant decay) are
// taken as 0 so that no product of a tiny gain and a tiny state underflows.
constexpr float kAntiDenormal = 1e-18f;
constexpr double kGainFloor = 1e-10;

size_t frames(double ms, double rate) {
    return std::max<size_t>(1, static_cast<size_t>(std::lround(ms * rate / 1000.0)));
}

// Gain per pass of a d-frame loop that decays 60 dB in `seconds`.
double passGain(size_t d, double seconds, double rate) {
    const double g = std::pow(10.0, -3.0 * static_cast<double>(d) / (seconds * rate));
    return g < kGainFloor ? 0.0 : g;
}

}  // namespace

Reverb::Reverb(uint32_t rate)
    : rate_(rate),
      rampFrames_(std::max<size_t>(1, static_cast<size_t>(std::lround(kRampSeconds * rate)))),
      params_(kDefaults) {
    for (size_t i = 0; i < kLines; ++i) lineLength_[i] = frames(kLineMs[i], rate_);
    for (size_t i = 0; i < kDiffusers; ++i) diffLength_[i] = frames(kDiffuserMs[i], rate_);
    // Rings of a power of two, longer than the longest delay they hold.
    lineMask_ = std::bit_ceil(*std::max_element(lineLength_.begin(), lineLength_.end()) + 1) - 1;
    lines_.assign((lineMask_ + 1) * kLines, 0.0f);
    diffMask_ = std::bit_ceil(*std::max_element(diffLength_.begin(), diffLength_.end()) + 1) - 1;
    diffusion_.assign((diffMask_ + 1) * kDiffusers, 0.0f);

    // Bilinear Butterworth low-pass; the crossover stays below Nyquist at low rates.
    const double fc = std::min(kCrossoverHz, 0.4 * rate_);
    const double k = std::tan(std::numbers::pi * fc / rate_);
    const double n = 1.0 / (1.0 + std::numbers::sqrt2 * k + k * k);
    lpB0_ = static_cast<float>(k * k * n);
    lpB1_ = 2.0f * lpB0_;
    lpB2_ = lpB0_;
    lpA1_ = static_cast<float>(2.0 * (k * k - 1.0) * n);
    lpA2_ = static_cast<float>((1.0 - std::numbers::sqrt2 * k + k * k) * n);

    const Targets t = targets(kDefaults);
    inGain_.jumpTo(t.inGain);
    wet_.jumpTo(t.wet);
    dry_.jumpTo(t.dry);
    for (size_t i = 0; i < kLines; ++i) {
        lf_[i].jumpTo(t.lf[i]);
        hf_[i].jumpTo(t.hf[i]);
    }
}

bool Reverb::valid(const BASS_DX8_REVERB& p) noexcept {
    return p.fInGain >= -96.0f && p.fInGain <= 0.0f && p.fReverbMix >= -96.0f &&
           p.fReverbMix <= 0.0f && p.fReverbTime >= 0.001f && p.fReverbTime <= 3000.0f &&
           p.fHighFreqRTRatio >= 0.001f && p.fHighFreqRTRatio <= 0.999f;
}

bool Reverb::setParameters(const void* params) noexcept { return params_.publishChecked(params, valid); }

void Reverb::getParameters(void* params) const noexcept { params_.readInto(params); }

Reverb::Targets Reverb::targets(const BASS_DX8_REVERB& p) const noexcept {
    Targets t;
    const double seconds = p.fReverbTime / 1000.0;
    for (size_t i = 0; i < kLines; ++i) {
        t.lf[i] = passGain(lineLength_[i], seconds, rate_);
        t.hf[i] = passGain(lineLength_[i], seconds * p.fHighFreqRTRatio, rate_);
    }
    double mean = 0.0;
    for (size_t d : lineLength_) mean += static_cast<double>(d) / kLines;
    const double g = std::pow(10.0, -3.0 * mean / (seconds * rate_));
    const double wet = p.fReverbMix <= -96.0f ? 0.0 : std::pow(10.0, p.fReverbMix / 20.0);
    // sqrt(1 - g^2) sums the passes' energy; the sqrt(2) is measured: each
    // output's sign pattern collects about half of what the lines carry. It
    // scales what enters the network, not what leaves it, so that a shorter
    // decay set under a long, loud tail lets the tail die instead of
    // amplifying it.
    t.inGain = std::pow(10.0, p.fInGain / 20.0) * std::sqrt(2.0 * (1.0 - g * g));
    t.wet = wet;
    t.dry = std::sqrt(1.0 - wet * wet);
    return t;
}

void Reverb::pickUpParameters() noexcept {
    BASS_DX8_REVERB p;
    if (!params_.take(p)) return;
    const Targets t = targets(p);
    const size_t n = started_ ? rampFrames_ : 0;  // nothing heard yet: at once
    rampLeft_ = n;
    inGain_.moveTo(t.inGain, n);
    wet_.moveTo(t.wet, n);
    dry_.moveTo(t.dry, n);
    for (size_t i = 0; i < kLines; ++i) {
        lf_[i].moveTo(t.lf[i], n);
        hf_[i].moveTo(t.hf[i], n);
    }
}

void Reverb::stepRamps() noexcept {
    --rampLeft_;
    inGain_.next();
    wet_.next();
    dry_.next();
    for (size_t i = 0; i < kLines; ++i) {
        lf_[i].next();
        hf_[i].next();
    }
}

void Reverb::skipRamps(size_t frames) noexcept {
    rampLeft_ -= std::min(rampLeft_, frames);
    inGain_.skip(frames);
    wet_.skip(frames);
    dry_.skip(frames);
    for (size_t i = 0; i < kLines; ++i) {
        lf_[i].skip(frames);
        hf_[i].skip(frames);
    }
}

void Reverb::process(float* samples, size_t frames) noexcept {
    pickUpParameters();
    started_ = true;
    if (!ramping() && wet_.value() == 0.0) {
        // Wet path off (dry is exactly 1): the input passes untouched and the
        // tail is dropped, so turning the mix up later starts from silence.
        if (!cold_) clear();
        return;
    }
    const bool silentInput =
        std::all_of(samples, samples + 2 * frames, [](float v) { return v == 0.0f; });
    if (silentInput && cold_) {
        skipRamps(frames);  // zero in, nothing stored: zero out
        return;
    }
    cold_ = false;
    run(samples, frames);
    if (silentInput && tailSilent()) clear();
}

// The hot loop keeps the eight lines' values side by side in one vector and
// works on local copies of the filter states and gains. The lines share one
// ring of rows: a value entering line i at frame n is stored in row n + d_i,
// so that each frame reads its eight outputs with a single load (scattered
// stores are much cheaper than scattered loads here).
DRAVIUS_FX_HOT void Reverb::run(float* samples, size_t frames) noexcept {
    using V = float __attribute__((vector_size(4 * kLines)));
    static_assert(kLines == 8);
    // Pairwise sums of neighbouring lanes of x, then of y. Three folds give
    // the sums of the lanes of a, b and c at once, in lanes 0, 1 and 2.
    const auto fold = [](const V& x, const V& y, V& out) {
        out = __builtin_shufflevector(x, y, 0, 2, 4, 6, 8, 10, 12, 14) +
              __builtin_shufflevector(x, y, 1, 3, 5, 7, 9, 11, 13, 15);
    };
    const V zero{};
    const V outL = {1, -1, 1, -1, 1, -1, 1, -1};  // rows of a Hadamard matrix
    const V outR = {1, 1, -1, -1, 1, 1, -1, -1};
    const V in = {1, 1, 1, 1, -1, -1, -1, -1};
    float* __restrict rows = lines_.data();
    float* __restrict diff = diffusion_.data();
    const size_t lineMask = lineMask_, diffMask = diffMask_, diffRing = diffMask_ + 1;
    const float inScale = 0.5f / std::sqrt(static_cast<float>(kLines));
    V lf, hf, z1, z2;
    const auto loadRamps = [&] {
        for (size_t i = 0; i < kLines; ++i) {
            lf[i] = static_cast<float>(lf_[i].value());
            hf[i] = static_cast<float>(hf_[i].value());
        }
    };
    loadRamps();
    for (size_t i = 0; i < kLines; ++i) {
        z1[i] = lpZ1_[i];
        z2[i] = lpZ2_[i];
    }
    const std::array<size_t, kLines> len = lineLength_;
    const std::array<size_t, kDiffusers> dlen = diffLength_;
    const float b0 = lpB0_, b1 = lpB1_, b2 = lpB2_, a1 = lpA1_, a2 = lpA2_;
    float inGain = static_cast<float>(inGain_.value()) * inScale;
    float wet = static_cast<float>(wet_.value()), dry = static_cast<float>(dry_.value());
    size_t n = now_;
    for (size_t f = 0; f < frames; ++f, ++n) {
        if (ramping()) {
            stepRamps();
            loadRamps();
            inGain = static_cast<float>(inGain_.value()) * inScale;
            wet = static_cast<float>(wet_.value());
            dry = static_cast<float>(dry_.value());
        }
        const float l = samples[2 * f], r = samples[2 * f + 1];
        float x = (l + r) * inGain + kAntiDenormal;
        for (size_t i = 0; i < kDiffusers; ++i) {
            float* ring = diff + i * diffRing;
            const float y = ring[(n - dlen[i]) & diffMask] - kDiffuserGain * x;
            ring[n & diffMask] = x + kDiffuserGain * y;
            x = y;
        }
        // Row n holds what each line wrote len[i] frames ago: one load.
        V s;
        std::memcpy(&s, rows + (n & lineMask) * kLines, sizeof s);
        // Damping: TDF-II low-pass, then the two-band blend.
        const V lp = b0 * s + z1;
        z1 = b1 * s - a1 * lp + z2;
        z2 = b2 * s - a2 * lp;
        const V fb = hf * s + (lf - hf) * lp;
        const V tapL = outL * s, tapR = outR * s;
        V ab, c0, sum;
        fold(fb, tapL, ab);
        fold(tapR, zero, c0);
        fold(ab, c0, sum);
        fold(sum, sum, sum);
        const float reflect = sum[0] * (2.0f / kLines);  // Householder: I - 2/N 11^T
        const V next = fb - reflect + in * x;
        // Each line's value goes straight to the row where it will be read.
#pragma GCC unroll 8
        for (size_t i = 0; i < kLines; ++i) rows[((n + len[i]) & lineMask) * kLines + i] = next[i];
        samples[2 * f] = dry * l + wet * sum[1];
        samples[2 * f + 1] = dry * r + wet * sum[2];
    }
    now_ = n;
    for (size_t i = 0; i < kLines; ++i) {
        lpZ1_[i] = z1[i];
        lpZ2_[i] = z2[i];
    }
}

bool Reverb::tailSilent() const noexcept {
    const auto quiet = [](float v) { return std::fabs(v) < kSilence; };
    return std::all_of(lines_.begin(), lines_.end(), quiet) &&
           std::all_of(diffusion_.begin(), diffusion_.end(), quiet) &&
           std::all_of(lpZ1_.begin(), lpZ1_.end(), quiet) &&
           std::all_of(lpZ2_.begin(), lpZ2_.end(), quiet);
}

void Reverb::clear() noexcept {
    std::fill(lines_.begin(), lines_.end(), 0.0f);
    std::fill(diffusion_.begin(), diffusion_.end(), 0.0f);
    lpZ1_.fill(0.0f);
    lpZ2_.fill(0.0f);
    cold_ = true;
}

}  // namespace dravius::audio

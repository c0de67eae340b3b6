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
    // A piece reads only what earlier pieces stored: no longer than the
    // shortest line, nor than a diffuser shorter than a vector of frames.
    const size_t shortestLine = *std::min_element(lineLength_.begin(), lineLength_.end());
    const size_t shortestDiffuser = *std::min_element(diffLength_.begin(), diffLength_.end());
    pieceLimit_ = std::min({kPiece, shortestLine, shortestDiffuser < kPad ? shortestDiffuser : kPiece});
    // Rings of a power of two, longer than the longest delay they hold.
    lineMask_ = std::bit_ceil(*std::max_element(lineLength_.begin(), lineLength_.end()) + 1) - 1;
    lineStride_ = lineMask_ + 1 + kPad;
    lines_.assign(lineStride_ * kLines, 0.0f);
    size_t at = 0;
    for (size_t i = 0; i < kDiffusers; ++i) {
        diffOffset_[i] = at;
        at += diffLength_[i] + kPiece + kPad;
    }
    diffusion_.assign(at, 0.0f);
    mono_.assign(kPiece + kPad, 0.0f);
    wetL_.assign(kPiece + kPad, 0.0f);
    wetR_.assign(kPiece + kPad, 0.0f);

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

bool Reverb::holdsTail() const noexcept {
    if (cold_) return false;
    BASS_DX8_REVERB p;
    params_.readInto(&p);
    return p.fReverbMix > -96.0f;
}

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

void Reverb::landChanges() noexcept {
    pickUpParameters();
    skipRamps(rampLeft_);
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

void Reverb::run(float* samples, size_t frames) noexcept {
    for (size_t done = 0; done < frames;) {
        size_t n = 1;  // a ramp moves every frame
        if (ramping()) {
            stepRamps();
        } else {
            // A piece never runs past the end of the lines' rings.
            n = std::min({frames - done, pieceLimit_, lineMask_ + 1 - (now_ & lineMask_)});
        }
        runPiece(samples + 2 * done, n);
        done += n;
        now_ += n;
    }
}

namespace {

using V8 = float __attribute__((vector_size(32)));

// Eight unaligned floats.
void load(V8& v, const float* p) noexcept { std::memcpy(&v, p, sizeof v); }
void store(float* p, const V8& v) noexcept { std::memcpy(p, &v, sizeof v); }

// Rows to columns: out[j][i] = in[i][j].
[[gnu::always_inline]] inline void transpose(const V8* in, V8* out) noexcept {
    V8 t[8], u[8];
#pragma GCC unroll 4
    for (int i = 0; i < 8; i += 2) {
        t[i] = __builtin_shufflevector(in[i], in[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[i + 1] = __builtin_shufflevector(in[i], in[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
#pragma GCC unroll 2
    for (int i = 0; i < 8; i += 4) {
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            u[i + 2 * h] = __builtin_shufflevector(t[i + h], t[i + h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[i + 2 * h + 1] = __builtin_shufflevector(t[i + h], t[i + h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    }
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        out[j] = __builtin_shufflevector(u[j], u[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        out[j + 4] = __builtin_shufflevector(u[j], u[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

}  // namespace

// One piece of `frames` frames (at most pieceLimit_), its parameters fixed.
// Everything but the damping works on eight frames per vector; the last
// vector may run past the piece on values that are never used or stored.
DRAVIUS_FX_HOT void Reverb::runPiece(float* samples, size_t frames) noexcept {
    static_assert(kLines == 8 && kPad == 8);
    float* __restrict x = mono_.data();
    const float inGain = static_cast<float>(inGain_.value()) * (0.5f / std::sqrt(static_cast<float>(kLines)));
    // Whole vectors of frames, then the rest one by one, with the same sums.
    const size_t whole = frames & ~size_t{7};
    for (size_t f = 0; f < whole; f += 8) {
        V8 a, b;
        load(a, samples + 2 * f);
        load(b, samples + 2 * f + 8);
        const V8 l = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
        const V8 r = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
        store(x + f, (l + r) * inGain + kAntiDenormal);
    }
    for (size_t f = whole; f < frames; ++f) x[f] = (samples[2 * f] + samples[2 * f + 1]) * inGain + kAntiDenormal;
    for (size_t f = frames; f < frames + kPad; ++f) x[f] = 0.0f;
    for (size_t i = 0; i < kDiffusers; ++i) {
        float* __restrict ring = diffusion_.data() + diffOffset_[i];
        const size_t d = diffLength_[i];
        // ring[f] holds what was stored d frames before frame f.
        for (size_t f = 0; f < frames; f += 8) {
            V8 in, from;
            load(in, x + f);
            load(from, ring + f);
            const V8 y = from - kDiffuserGain * in;
            store(ring + d + f, in + kDiffuserGain * y);
            store(x + f, y);
        }
        std::memmove(ring, ring + frames, d * sizeof(float));
    }

    V8 lf, hf, x1, x2, y1, y2;
    for (size_t i = 0; i < kLines; ++i) {
        lf[i] = static_cast<float>(lf_[i].value());
        hf[i] = static_cast<float>(hf_[i].value());
        x1[i] = lpX1_[i], x2[i] = lpX2_[i], y1[i] = lpY1_[i], y2[i] = lpY2_[i];
    }
    const V8 lfMinusHf = lf - hf;
    const float b0 = lpB0_, b1 = lpB1_, b2 = lpB2_, a1 = lpA1_, a2 = lpA2_;
    const size_t mask = lineMask_, stride = lineStride_, at = now_ & mask;
    float* __restrict lines = lines_.data();
    float* __restrict wetL = wetL_.data();
    float* __restrict wetR = wetR_.data();
    for (size_t f = 0; f < frames; f += 8) {
        // Eight frames of every line (rows: lines), then per frame (rows: frames).
        V8 byLine[kLines], byFrame[8], fb[8], fbByLine[kLines];
#pragma GCC unroll 8
        for (size_t i = 0; i < kLines; ++i) load(byLine[i], lines + i * stride + at + f);
        transpose(byLine, byFrame);
        // The taps (two rows of a Hadamard matrix) first, so that the lines'
        // values need no registers while the damping runs.
        {
            const V8* s = byLine;
            store(wetL + f, ((s[0] - s[1]) + (s[2] - s[3])) + ((s[4] - s[5]) + (s[6] - s[7])));
            store(wetR + f, ((s[0] + s[1]) - (s[2] + s[3])) + ((s[4] + s[5]) - (s[6] + s[7])));
        }
        const size_t n = std::min<size_t>(8, frames - f);
        // Damping: a direct form I low-pass, of which only the last step
        // waits on the frame before, then the two-band blend.
        const auto damp = [&](size_t k) {
            const V8 s = byFrame[k];
            const V8 lp = ((b0 * s + b2 * x2) + (b1 * x1 - a2 * y2)) - a1 * y1;
            x2 = x1, x1 = s, y2 = y1, y1 = lp;
            fb[k] = hf * s + lfMinusHf * lp;
        };
        if (n == 8) {
#pragma GCC unroll 8
            for (size_t k = 0; k < 8; ++k) damp(k);
        } else {
            for (size_t k = 0; k < 8; ++k) {
                if (k < n) {
                    damp(k);
                } else {
                    fb[k] = V8{};
                }
            }
        }
        transpose(fb, fbByLine);
        // Householder: I - 2/N 11^T, then the diffused input, + on lines 0-3
        // and - on lines 4-7.
        const V8* b = fbByLine;
        const V8 reflect = (((b[0] + b[1]) + (b[2] + b[3])) + ((b[4] + b[5]) + (b[6] + b[7]))) * (2.0f / kLines);
        V8 in;
        load(in, x + f);
#pragma GCC unroll 8
        for (size_t i = 0; i < kLines; ++i) {
            const V8 next = i < kLines / 2 ? (b[i] - reflect) + in : (b[i] - reflect) - in;
            float* line = lines + i * stride;
            const size_t to = (at + f + lineLength_[i]) & mask;
            if (n == 8 && to + 8 <= mask + 1) {
                store(line + to, next);
            } else {
                for (size_t k = 0; k < n; ++k) line[(to + k) & mask] = next[k];
            }
        }
    }
    for (size_t i = 0; i < kLines; ++i) lpX1_[i] = x1[i], lpX2_[i] = x2[i], lpY1_[i] = y1[i], lpY2_[i] = y2[i];
    const float wet = static_cast<float>(wet_.value()), dry = static_cast<float>(dry_.value());
    for (size_t f = 0; f < whole; f += 8) {
        V8 a, b, wl, wr;
        load(a, samples + 2 * f);
        load(b, samples + 2 * f + 8);
        load(wl, wetL + f);
        load(wr, wetR + f);
        const V8 l = dry * __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14) + wet * wl;
        const V8 r = dry * __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15) + wet * wr;
        store(samples + 2 * f, __builtin_shufflevector(l, r, 0, 8, 1, 9, 2, 10, 3, 11));
        store(samples + 2 * f + 8, __builtin_shufflevector(l, r, 4, 12, 5, 13, 6, 14, 7, 15));
    }
    for (size_t f = whole; f < frames; ++f) {
        samples[2 * f] = dry * samples[2 * f] + wet * wetL[f];
        samples[2 * f + 1] = dry * samples[2 * f + 1] + wet * wetR[f];
    }
}

bool Reverb::tailSilent() const noexcept {
    const auto quiet = [](float v) { return std::fabs(v) < kSilence; };
    for (size_t i = 0; i < kDiffusers; ++i) {
        const float* ring = diffusion_.data() + diffOffset_[i];
        if (!std::all_of(ring, ring + diffLength_[i], quiet)) return false;
    }
    return std::all_of(lines_.begin(), lines_.end(), quiet) &&
           std::all_of(lpX1_.begin(), lpX1_.end(), quiet) && std::all_of(lpX2_.begin(), lpX2_.end(), quiet) &&
           std::all_of(lpY1_.begin(), lpY1_.end(), quiet) && std::all_of(lpY2_.begin(), lpY2_.end(), quiet);
}

void Reverb::clear() noexcept {
    std::fill(lines_.begin(), lines_.end(), 0.0f);
    std::fill(diffusion_.begin(), diffusion_.end(), 0.0f);
    for (auto* z : {&lpX1_, &lpX2_, &lpY1_, &lpY2_}) z->fill(0.0f);
    cold_ = true;
}

}  // namespace dravius::audio

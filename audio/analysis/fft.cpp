#include "audio/analysis/fft.h"

#include <cmath>
#include <numbers>

#include "audio/analysis/float4.h"

namespace dravius::audio {

static_assert(FftMagnitudes::kFrames % 4 == 0 && FftMagnitudes::kBins % 4 == 0);

FftMagnitudes::FftMagnitudes() : window_(kFrames), mono_(kFrames), bins_(kFrames / 2 + 1), fft_(kFrames) {
    for (size_t n = 0; n < kFrames; ++n) {
        window_[n] = static_cast<float>(
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / kFrames));
    }
}

void FftMagnitudes::compute(const float* stereo, float* out) {
    for (size_t n = 0; n < kFrames; n += 4) {
        Float4 left, right;
        loadPairs4(stereo + 2 * n, left, right);
        store4(mono_.data() + n, 0.5f * (left + right) * load4(window_.data() + n));
    }
    fft_.forward(mono_.data(), bins_.data());
    // A full-scale sine centred on bin k gives |X_k| = N/2 * 0.5 (window's
    // coherent gain); the one-sided factor 2 then makes it 1.0. Bin 0 has no
    // mirror image, so a DC level of 1 reads 1.0 there with half the factor.
    const float scale = 4.0f / kFrames;
    // std::complex<float> is laid out as two floats, real part first.
    const float* bins = reinterpret_cast<const float*>(bins_.data());
    for (size_t k = 0; k < kBins; k += 4) {
        Float4 re, im;
        loadPairs4(bins + 2 * k, re, im);
        store4(out + k, sqrt4(re * re + im * im) * scale);
    }
    out[0] *= 0.5f;
}

}  // namespace dravius::audio

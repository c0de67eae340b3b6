#include "audio/analysis/fft.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>
#include <new>
#include <numbers>

namespace dravius::audio {

namespace {

// FFTW's planner and plan destruction share global state and are not
// thread-safe; executing a plan on the object's own buffers is.
std::mutex& plannerMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

struct FftMagnitudes::Impl {
    float* window = nullptr;  // periodic Hann, coherent gain exactly 0.5
    float* in = nullptr;      // kFrames mono samples, windowed
    fftwf_complex* out = nullptr;  // kFrames / 2 + 1 bins
    fftwf_plan plan = nullptr;

    Impl() {
        window = fftwf_alloc_real(kFrames);
        in = fftwf_alloc_real(kFrames);
        out = fftwf_alloc_complex(kFrames / 2 + 1);
        if (!window || !in || !out) {
            release();
            throw std::bad_alloc();
        }
        for (size_t n = 0; n < kFrames; ++n) {
            window[n] = static_cast<float>(
                0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / kFrames));
        }
        // FFTW_ESTIMATE: a plan in microseconds and no timing runs; for one
        // 1024-point transform every 40 ms a measured plan would gain nothing.
        std::lock_guard lock(plannerMutex());
        plan = fftwf_plan_dft_r2c_1d(static_cast<int>(kFrames), in, out, FFTW_ESTIMATE);
        if (!plan) {
            release();
            throw std::bad_alloc();
        }
    }
    ~Impl() { release(); }

    void release() noexcept {
        if (plan) {
            std::lock_guard lock(plannerMutex());
            fftwf_destroy_plan(plan);
            plan = nullptr;
        }
        fftwf_free(window);
        fftwf_free(in);
        fftwf_free(out);
        window = in = nullptr;
        out = nullptr;
    }
};

FftMagnitudes::FftMagnitudes() : impl_(std::make_unique<Impl>()) {}
FftMagnitudes::~FftMagnitudes() = default;

void FftMagnitudes::compute(const float* stereo, float* out) {
    Impl& m = *impl_;
    for (size_t n = 0; n < kFrames; ++n) {
        m.in[n] = 0.5f * (stereo[2 * n] + stereo[2 * n + 1]) * m.window[n];
    }
    fftwf_execute_dft_r2c(m.plan, m.in, m.out);
    // A full-scale sine centred on bin k gives |X_k| = N/2 * 0.5 (window's
    // coherent gain); the one-sided factor 2 then makes it 1.0. Bin 0 has no
    // mirror image, so a DC level of 1 reads 1.0 there with half the factor.
    const float scale = 4.0f / kFrames;
    for (size_t k = 0; k < kBins; ++k) {
        const float re = m.out[k][0], im = m.out[k][1];
        out[k] = std::sqrt(re * re + im * im) * (k == 0 ? 0.5f * scale : scale);
    }
}

}  // namespace dravius::audio

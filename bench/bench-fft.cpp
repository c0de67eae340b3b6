// What the spectrum's transform costs: our 1024-point real FFT (the size a
// BASS_DATA_FFT1024 read takes) beside FFTW's single-precision plan for the
// same size made with FFTW_ESTIMATE, as the library used it before, on the
// same noise, in turns of many transforms each so that a change in the
// machine's load falls on both alike; the other sizes beside it. "ours" is
// the build of our code the processor gets (AVX2's where it has it),
// "baseline" the SSE2 one every x86-64 runs. Also
// the whole read after the frames are gathered (window, transform,
// magnitudes). The goal: ours at least as fast as FFTW's plan at 1024
// points. Exits non-zero when it misses it.
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "audio/analysis/fft.h"
#include "audio/analysis/real_fft.h"

namespace {

using dravius::audio::FftMagnitudes;
using dravius::audio::RealFft;

constexpr int kRounds = 41;
constexpr int kCallsPerRound = 2000;

struct Timed {
    std::function<void()> call;
    std::vector<double> ns;  // per call, one figure a round

    void round()
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCallsPerRound; ++i)
            call();
        ns.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                     kCallsPerRound);
    }
    double median()
    {
        std::sort(ns.begin(), ns.end());
        return ns[ns.size() / 2];
    }
};

void alternate(std::vector<Timed*> timed)
{
    for (int r = 0; r < kRounds; ++r)
        for (Timed* t : timed)
            t->round();
}

struct Fftw {
    float* in;
    fftwf_complex* out;
    fftwf_plan plan;

    explicit Fftw(size_t n)
        : in(fftwf_alloc_real(n)), out(fftwf_alloc_complex(n / 2 + 1)),
          plan(fftwf_plan_dft_r2c_1d(int(n), in, out, FFTW_ESTIMATE))
    {
    }
    ~Fftw()
    {
        fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
    }
};

// Our transform and FFTW's on the same input; returns FFTW's median over ours
// (above 1: ours is faster), after checking that both give the same bins.
double compare(size_t n, bool& agree)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> noise(-1, 1);
    std::vector<float> in(n);
    for (float& v : in)
        v = noise(gen);
    RealFft ours(n);
    std::vector<std::complex<float>> bins(n / 2 + 1);
    Fftw theirs(n);
    std::copy(in.begin(), in.end(), theirs.in);
    ours.forward(in.data(), bins.data());
    fftwf_execute(theirs.plan);
    double peak = 0, worst = 0;
    for (size_t k = 0; k <= n / 2; ++k) {
        const std::complex<float> t(theirs.out[k][0], theirs.out[k][1]);
        peak = std::max(peak, double(std::abs(t)));
        worst = std::max(worst, double(std::abs(bins[k] - t)));
    }
    agree = agree && worst <= 1e-5 * peak;

    RealFft baseline(n, RealFft::Code::Baseline);
    Timed a{[&] { ours.forward(in.data(), bins.data()); }, {}};
    Timed b{[&] { fftwf_execute(theirs.plan); }, {}};
    Timed c{[&] { baseline.forward(in.data(), bins.data()); }, {}};
    alternate({&a, &b, &c});
    const double oursNs = a.median(), theirsNs = b.median(), baselineNs = c.median();
    std::printf("%-34s %6zu %12.0f %12.0f %10.2fx %12.1e %12.0f %10.2fx\n", "real FFT", n, oursNs, theirsNs,
                theirsNs / oursNs, worst / peak, baselineNs, theirsNs / baselineNs);
    return theirsNs / oursNs;
}

}  // namespace

int main()
{
    std::printf("%-34s %6s %12s %12s %11s %12s %12s %11s\n", "median of 41 rounds", "points", "ours ns", "FFTW ns",
                "FFTW/ours", "max diff", "baseline ns", "FFTW/base");
    bool agree = true;
    double at1024 = 0;
    for (size_t n = 256; n <= 4096; n *= 2) {
        const double ratio = compare(n, agree);
        if (n == 1024)
            at1024 = ratio;
    }

    FftMagnitudes magnitudes;
    std::vector<float> stereo(2 * FftMagnitudes::kFrames), out(FftMagnitudes::kBins);
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> noise(-1, 1);
    for (float& v : stereo)
        v = noise(gen);
    Timed read{[&] { magnitudes.compute(stereo.data(), out.data()); }, {}};
    alternate({&read});
    std::printf("%-34s %6zu %12.0f\n", "FftMagnitudes::compute (the read)", FftMagnitudes::kFrames, read.median());

    const bool ok = agree && at1024 >= 1.0;
    std::printf("the same bins as FFTW (within 1e-5 of the largest): %s\n", agree ? "yes" : "NO");
    std::printf("1024 points: FFTW's ESTIMATE plan / ours %.2fx (goal: at least 1.00) %s\n", at1024,
                ok ? "ok" : "BELOW GOAL");
    return ok ? 0 : 2;
}

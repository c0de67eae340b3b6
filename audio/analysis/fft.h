// Magnitude spectrum of the last 1024 frames of a channel, for
// BASS_DATA_FFT1024: Hann window over the average of the two channels, a
// 1024-point real FFT, 512 magnitudes scaled so that a full-scale sine
// centred on a bin reads 1.0 in that bin (and a DC level of 1 reads 1.0 in
// bin 0). The window is the periodic Hann, whose coherent gain is exactly
// 0.5, so a bin-centred sine leaks only into its two neighbours.
//
// Threads: construct off the mixing thread (it allocates its tables and
// buffers). compute() never runs on the mixing thread and allocates nothing;
// one FftMagnitudes is used by one thread at a time.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "audio/analysis/real_fft.h"

namespace dravius::audio {

class FftMagnitudes {
public:
    static constexpr size_t kFrames = 1024;
    static constexpr size_t kBins = 512;

    FftMagnitudes();

    // `stereo`: kFrames interleaved stereo frames, oldest first.
    // `out`: kBins magnitudes; bin k is k * rate / 1024 Hz.
    void compute(const float* stereo, float* out);

private:
    std::vector<float> window_;  // periodic Hann, coherent gain exactly 0.5
    std::vector<float> mono_;    // kFrames windowed samples
    std::vector<std::complex<float>> bins_;  // kFrames / 2 + 1
    RealFft fft_;
};

}  // namespace dravius::audio

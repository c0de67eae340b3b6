// Magnitude spectrum of the last 1024 frames of a channel, for
// BASS_DATA_FFT1024: Hann window over the average of the two channels, a
// 1024-point real FFT (FFTW, single precision), 512 magnitudes scaled so that
// a full-scale sine centred on a bin reads 1.0 in that bin (and a DC level of
// 1 reads 1.0 in bin 0). The window is the periodic Hann, whose coherent gain
// is exactly 0.5, so a bin-centred sine leaks only into its two neighbours.
//
// Threads: construct off the mixing thread (FFTW planning is not thread-safe;
// the constructor serialises it). compute() never runs on the mixing thread;
// one FftMagnitudes is used by one thread at a time.
#pragma once

#include <cstddef>
#include <memory>

namespace dravius::audio {

class FftMagnitudes {
public:
    static constexpr size_t kFrames = 1024;
    static constexpr size_t kBins = 512;

    FftMagnitudes();
    ~FftMagnitudes();
    FftMagnitudes(const FftMagnitudes&) = delete;
    FftMagnitudes& operator=(const FftMagnitudes&) = delete;

    // `stereo`: kFrames interleaved stereo frames, oldest first.
    // `out`: kBins magnitudes; bin k is k * rate / 1024 Hz.
    void compute(const float* stereo, float* out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dravius::audio

// The discrete Fourier transform of real input, for power-of-two sizes:
// X[k] = sum over n of x[n] * e^(-2*pi*i*k*n/N), for k = 0 .. N/2, single
// precision, unnormalised. Bins above N/2 are the conjugates of these and are
// not produced.
//
// The size's tables (twiddles, bit reversal) and the scratch of the transform
// are made by the constructor, which allocates; forward() allocates nothing.
//
// Threads: construct off the mixing thread. forward() writes the object's
// scratch, so one RealFft serves one thread at a time; separate objects are
// independent.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dravius::audio {

class RealFft {
public:
    static constexpr size_t kMaxSize = size_t(1) << 20;

    // Which build of the transform's code runs: the best the processor runs
    // (on x86-64 with AVX2, the same arithmetic in its encoding) or the
    // baseline's. Both give the same bits.
    enum class Code { Best, Baseline };

    // `size`: a power of two from 2 to kMaxSize; anything else throws
    // std::invalid_argument.
    explicit RealFft(size_t size, Code code = Code::Best);

    size_t size() const { return 2 * half_; }

    // `in`: size() samples. `out`: size() / 2 + 1 bins. They may not overlap.
    void forward(const float* in, std::complex<float>* out);

private:
    struct Passes;  // the transform's three passes over the points
    void (*run_)(RealFft& fft, const float* in, std::complex<float>* out);

    // The transform is a complex one of half the size over the even samples
    // as real parts and the odd ones as imaginary parts, split afterwards.
    size_t half_;
    std::vector<uint32_t> reversed_;  // half_ entries: bit-reversed index
    // The butterflies' twiddles e^(-i*pi*j/s) of the stage of span s, for
    // j < s, at [s + j]: one table of half_ entries serves every stage.
    std::vector<float> stageRe_, stageIm_;
    // e^(-2*pi*i*k/N) for k = 0 .. half_/2, which splits the halves apart.
    std::vector<float> splitRe_, splitIm_;
    std::vector<float> re_, im_;  // half_ points being transformed
};

}  // namespace dravius::audio

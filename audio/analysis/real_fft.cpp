#include "audio/analysis/real_fft.h"

#include "audio/analysis/float4.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace dravius::audio {

namespace {

// Complex products and the turn by -i on four points at once.
struct Complex4 {
    Float4 re, im;
};

inline Complex4 times(Complex4 a, Complex4 w) { return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re}; }
inline Complex4 operator+(Complex4 a, Complex4 b) { return {a.re + b.re, a.im + b.im}; }
inline Complex4 operator-(Complex4 a, Complex4 b) { return {a.re - b.re, a.im - b.im}; }
inline Complex4 timesMinusI(Complex4 a) { return {a.im, -a.re}; }

inline Complex4 load(const float* re, const float* im, size_t at) { return {load4(re + at), load4(im + at)}; }
inline void store(float* re, float* im, size_t at, Complex4 v) {
    store4(re + at, v.re);
    store4(im + at, v.im);
}

// Rows a, b, c, d become columns: afterwards a holds the first lane of each.
inline void transpose(Float4& a, Float4& b, Float4& c, Float4& d) {
    const Float4 ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const Float4 ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7), cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
    b = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
    c = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
    d = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}

}  // namespace

// Each pass is inlined into both builds of the transform below.
struct RealFft::Passes {
    [[gnu::always_inline]] static inline void loadPairs(RealFft& fft, const float* in);
    [[gnu::always_inline]] static inline void butterflies(RealFft& fft);
    [[gnu::always_inline]] static inline void split(const RealFft& fft, std::complex<float>* out);

    static void baseline(RealFft& fft, const float* in, std::complex<float>* out) {
        loadPairs(fft, in);
        butterflies(fft);
        split(fft, out);
    }
#if defined(__x86_64__)
    // The same passes in AVX2's encoding, whose three operands spare the
    // register copies SSE's two need; the arithmetic is the baseline's.
    __attribute__((target("avx2"))) static void avx2(RealFft& fft, const float* in, std::complex<float>* out) {
        loadPairs(fft, in);
        butterflies(fft);
        split(fft, out);
    }
#endif
};

RealFft::RealFft(size_t size, Code code) : half_(size / 2) {
    if (size < 2 || size > kMaxSize || (size & (size - 1)) != 0) {
        throw std::invalid_argument("the FFT size must be a power of two from 2 to 2^20");
    }
    unsigned bits = 0;
    while ((size_t(1) << bits) < half_) ++bits;
    reversed_.resize(half_);
    for (size_t k = 0; k < half_; ++k) {
        uint32_t r = 0;
        for (unsigned b = 0; b < bits; ++b) r |= uint32_t((k >> b) & 1) << (bits - 1 - b);
        reversed_[k] = r;
    }
    // Twiddles in double, rounded once: each is then as exact as a float can be.
    stageRe_.assign(half_, 0.0f);
    stageIm_.assign(half_, 0.0f);
    for (size_t s = 1; s < half_; s *= 2) {
        for (size_t j = 0; j < s; ++j) {
            const double a = -std::numbers::pi * double(j) / double(s);
            stageRe_[s + j] = float(std::cos(a));
            stageIm_[s + j] = float(std::sin(a));
        }
    }
    splitRe_.resize(half_ / 2 + 1);
    splitIm_.resize(half_ / 2 + 1);
    for (size_t k = 0; k <= half_ / 2; ++k) {
        const double a = -2 * std::numbers::pi * double(k) / double(size);
        splitRe_[k] = float(std::cos(a));
        splitIm_[k] = float(std::sin(a));
    }
    re_.resize(half_);
    im_.resize(half_);
    run_ = Passes::baseline;
#if defined(__x86_64__)
    // The processor's features are read once at start-up, before any
    // constructor of ours runs.
    if (code == Code::Best && __builtin_cpu_supports("avx2")) run_ = Passes::avx2;
#else
    (void)code;
#endif
}

void RealFft::forward(const float* in, std::complex<float>* out) { run_(*this, in, out); }

// The sample pairs in bit-reversed order, through the first two stages
// (spans 1 and 2, whose twiddles are 1 and -i) in the same pass. The four
// points of group g come from pairs p, p + 2q, p + q and p + 3q, where
// q = h/4 and p is g bit-reversed; so four groups at a time read four
// consecutive p at each of those places, and a transpose gives each group
// its four points to store together.
void RealFft::Passes::loadPairs(RealFft& fft, const float* in) {
    const uint32_t* rev = fft.reversed_.data();
    float* re = fft.re_.data();
    float* im = fft.im_.data();
    const size_t half = fft.half_, q = half / 4;
    if (q >= 4) {
        for (size_t p = 0; p < q; p += 4) {
            Complex4 x0, x1, x2, x3;
            loadPairs4(in + 2 * p, x0.re, x0.im);
            loadPairs4(in + 2 * (p + 2 * q), x1.re, x1.im);
            loadPairs4(in + 2 * (p + q), x2.re, x2.im);
            loadPairs4(in + 2 * (p + 3 * q), x3.re, x3.im);
            const Complex4 s01 = x0 + x1, d01 = x0 - x1, s23 = x2 + x3;
            const Complex4 d23 = timesMinusI(x2 - x3);
            Complex4 point[4] = {s01 + s23, d01 + d23, s01 - s23, d01 - d23};
            transpose(point[0].re, point[1].re, point[2].re, point[3].re);
            transpose(point[0].im, point[1].im, point[2].im, point[3].im);
            for (size_t lane = 0; lane < 4; ++lane) {
                // rev[4 * p] is p reversed in the bits of a group's index.
                store(re, im, 4 * size_t(rev[4 * (p + lane)]), point[lane]);
            }
        }
        return;
    }
    for (size_t k = 0; k < half; ++k) {
        re[k] = in[2 * rev[k]];
        im[k] = in[2 * rev[k] + 1];
    }
    for (size_t s = 1; s < half && s <= 2; s *= 2) {
        for (size_t block = 0; block < half; block += 2 * s) {
            for (size_t j = 0; j < s; ++j) {
                const size_t a = block + j, b = a + s;
                // Span 2's second twiddle is -i.
                const float br = j ? im[b] : re[b], bi = j ? -re[b] : im[b];
                re[b] = re[a] - br;
                im[b] = im[a] - bi;
                re[a] += br;
                im[a] += bi;
            }
        }
    }
}

// The stages of span 4 and up, four butterflies at a time, two stages (s and
// 2s) in one pass over the points where two remain: the second stage's
// twiddle for j + s is -i times its twiddle for j, so the pair costs three
// products for four points and the points pass through the cache once.
void RealFft::Passes::butterflies(RealFft& fft) {
    float* re = fft.re_.data();
    float* im = fft.im_.data();
    const float* wr = fft.stageRe_.data();
    const float* wi = fft.stageIm_.data();
    const size_t half = fft.half_;
    size_t s = 4;
    for (; 2 * s < half; s *= 4) {
        for (size_t block = 0; block < half; block += 4 * s) {
            float* r = re + block;
            float* i = im + block;
            for (size_t j = 0; j < s; j += 4) {
                const Complex4 w1 = load(wr + s, wi + s, j), w2 = load(wr + 2 * s, wi + 2 * s, j);
                const Complex4 a = load(r, i, j), b = times(load(r, i, j + s), w1);
                const Complex4 c = load(r, i, j + 2 * s), d = times(load(r, i, j + 3 * s), w1);
                const Complex4 a1 = a + b, b1 = a - b;
                const Complex4 c1 = times(c + d, w2), d1 = timesMinusI(times(c - d, w2));
                store(r, i, j, a1 + c1);
                store(r, i, j + 2 * s, a1 - c1);
                store(r, i, j + s, b1 + d1);
                store(r, i, j + 3 * s, b1 - d1);
            }
        }
    }
    if (s < half) {  // one stage left, the last (one block of two halves)
        for (size_t j = 0; j < s; j += 4) {
            const Complex4 a = load(re, im, j), b = times(load(re, im, j + s), load(wr + s, wi + s, j));
            store(re, im, j, a + b);
            store(re, im, j + s, a - b);
        }
    }
}

// With Z the half-size transform, the even samples' transform is
// E = (Z[k] + conj Z[h-k]) / 2 and the odd ones' O = (Z[k] - conj Z[h-k]) / 2i;
// X[k] = E + W^k O and X[h-k] = conj(E - W^k O), W = e^(-2*pi*i/N). Four k
// at a time from the front meet four h-k from the back; where h/2 is not a
// multiple of four the size is too small to bother.
void RealFft::Passes::split(const RealFft& fft, std::complex<float>* out) {
    const float* re = fft.re_.data();
    const float* im = fft.im_.data();
    const float* splitRe = fft.splitRe_.data();
    const float* splitIm = fft.splitIm_.data();
    const size_t h = fft.half_;
    out[0] = {re[0] + im[0], 0.0f};
    out[h] = {re[0] - im[0], 0.0f};
    size_t k = 1;
    // std::complex<float> is laid out as two floats, real part first.
    float* o = reinterpret_cast<float*>(out);
    for (; h >= 8 && k + 3 <= h / 2; k += 4) {
        const size_t back = h - k - 3;  // h-k-3 .. h-k: the mirrors of k+3 .. k
        const Complex4 a = load(re, im, k);
        const Complex4 b = {reverse(load4(re + back)), -reverse(load4(im + back))};
        const Complex4 e = {0.5f * (a.re + b.re), 0.5f * (a.im + b.im)};
        const Complex4 odd = {0.5f * (a.im - b.im), -0.5f * (a.re - b.re)};
        const Complex4 t = times(odd, load(splitRe, splitIm, k));
        storePairs4(o + 2 * k, e.re + t.re, e.im + t.im);
        storePairs4(o + 2 * back, reverse(e.re - t.re), reverse(t.im - e.im));
    }
    for (; k <= h / 2; ++k) {
        const float ar = re[k], ai = im[k], br = re[h - k], bi = -im[h - k];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const float orr = 0.5f * (ai - bi), oi = -0.5f * (ar - br);
        const float wr = splitRe[k], wi = splitIm[k];
        const float tr = orr * wr - oi * wi, ti = orr * wi + oi * wr;
        out[k] = {er + tr, ei + ti};
        out[h - k] = {er - tr, ti - ei};
    }
}

}  // namespace dravius::audio

// Conversions between the library's internal float samples and the 16-bit
// samples of channels made without BASS_SAMPLE_FLOAT. 16-bit values survive
// the round trip int16 -> float -> int16 unchanged.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace dravius::audio {

inline float int16ToFloat(int16_t s) { return float(s) * (1.0f / 32768.0f); }

inline int16_t floatToInt16(float x) {
    float v = x * 32768.0f;
    if (!(v > -32768.0f)) return -32768;  // also catches NaN
    if (v >= 32767.0f) return 32767;
    return int16_t(std::lrint(v));
}

inline void toInt16(const float* in, int16_t* out, size_t samples) {
    for (size_t i = 0; i < samples; ++i) out[i] = floatToInt16(in[i]);
}

inline void toFloat(const int16_t* in, float* out, size_t samples) {
    for (size_t i = 0; i < samples; ++i) out[i] = int16ToFloat(in[i]);
}

// The largest sample a source hands on to the chain: +36 dBFS, far above any
// real recording's headroom, and far enough below float's range that no
// effect's state can overflow to infinity from it.
constexpr float kSourceLimit = 64.0f;

// A decoded sample made safe for the chain: NaN, infinities and subnormals
// become 0 (a float file may hold any bit pattern, a lossy decoder fed
// hostile bits may compute one), anything beyond +-kSourceLimit is held there.
inline float safeSample(float x) {
    // Zero and subnormals have an exponent field of all zeros, infinities and
    // NaN one of all ones.
    const uint32_t exponent = std::bit_cast<uint32_t>(x) & 0x7f800000u;
    const bool normal = exponent != 0 && exponent != 0x7f800000u;
    const float held = std::min(std::max(x, -kSourceLimit), kSourceLimit);
    return normal ? held : 0.0f;
}

// For decoders that convert their output anyway: makes each sample safe as
// it is written, so no pass of its own is needed.
struct SafeSample {
    float operator()(float x) const { return safeSample(x); }
};

#ifdef __SSE2__
// safeSample on four samples at once (the same bits).
inline __m128 safeSamples4(__m128 x) {
    const __m128i exponent = _mm_set1_epi32(0x7f800000), one = _mm_set1_epi32(0x00800000);
    // exponent + 1 > 1 (signed) for every exponent field but 0 and all ones
    const __m128i e = _mm_add_epi32(_mm_and_si128(_mm_castps_si128(x), exponent), one);
    const __m128 normal = _mm_castsi128_ps(_mm_cmpgt_epi32(e, one));
    const __m128 held = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-kSourceLimit)), _mm_set1_ps(kSourceLimit));
    return _mm_and_ps(held, normal);  // a NaN, held at one limit, is masked out
}
#endif

// The stream's pass over what a decoder gave as it came.
inline void sanitizeSource(float* samples, size_t n) {
    size_t i = 0;
#ifdef __SSE2__
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(samples + i, safeSamples4(_mm_loadu_ps(samples + i)));
#endif
    for (; i < n; ++i) samples[i] = safeSample(samples[i]);
}

// Two channels' rows interleaved into `out`, each sample made safe as
// safeSample makes it: the copy a decoder of planar float makes anyway, so
// that no pass of its own is needed.
inline void interleaveSafe(const float* left, const float* right, float* out, size_t frames) {
    size_t f = 0;
#ifdef __SSE2__
    for (; f + 4 <= frames; f += 4) {
        const __m128 l = safeSamples4(_mm_loadu_ps(left + f)), r = safeSamples4(_mm_loadu_ps(right + f));
        _mm_storeu_ps(out + 2 * f, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(out + 2 * f + 4, _mm_unpackhi_ps(l, r));
    }
#endif
    for (; f < frames; ++f) {
        out[2 * f] = safeSample(left[f]);
        out[2 * f + 1] = safeSample(right[f]);
    }
}

// The mix held within [-1, 1] before it reaches the device; NaN (from a user
// DSP) becomes 0.
inline void clampForDevice(float* samples, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const float x = samples[i];
        samples[i] = x >= -1.0f ? (x <= 1.0f ? x : 1.0f) : (x < -1.0f ? -1.0f : 0.0f);
    }
}

}  // namespace dravius::audio

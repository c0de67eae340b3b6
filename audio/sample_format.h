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
    // NaN one of all ones: tested on the bits, which vectorises well.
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

inline void sanitizeSource(float* samples, size_t n) {
    for (size_t i = 0; i < n; ++i) samples[i] = safeSample(samples[i]);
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

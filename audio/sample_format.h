// Conversions between the library's internal float samples and the 16-bit
// samples of channels made without BASS_SAMPLE_FLOAT. 16-bit values survive
// the round trip int16 -> float -> int16 unchanged.
#pragma once

#include <algorithm>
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

// Decoded samples made safe for the chain: NaN, infinities and subnormals
// become 0 (a float file may hold any bit pattern), anything beyond
// +-kSourceLimit is held there.
inline void sanitizeSource(float* samples, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const float x = samples[i];
        const float a = std::fabs(x);
        const bool normal = a >= std::numeric_limits<float>::min() && a <= std::numeric_limits<float>::max();
        samples[i] = normal ? std::clamp(x, -kSourceLimit, kSourceLimit) : 0.0f;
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

// Conversions between the library's internal float samples and the 16-bit
// samples of channels made without BASS_SAMPLE_FLOAT. 16-bit values survive
// the round trip int16 -> float -> int16 unchanged.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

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

}  // namespace dravius::audio

// Four floats in one register (SSE on x86-64, NEON on ARM), for the spectrum's
// hot loops: GCC and clang turn arithmetic on Float4 into packed instructions
// at any optimisation level, where a plain loop is vectorised only at -O3.
// Loads and stores take any alignment.
#pragma once

#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace dravius::audio {

typedef float Float4 __attribute__((vector_size(16)));

inline Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

inline Float4 reverse(Float4 v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }

// Eight floats that alternate a, b, a, b... at `p` as the four a and the four b.
inline void loadPairs4(const float* p, Float4& a, Float4& b) {
    const Float4 lo = load4(p), hi = load4(p + 4);
    a = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
    b = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
}

// The other way round: four a and four b stored alternating at `p`.
inline void storePairs4(float* p, Float4 a, Float4 b) {
    store4(p, __builtin_shufflevector(a, b, 0, 4, 1, 5));
    store4(p + 4, __builtin_shufflevector(a, b, 2, 6, 3, 7));
}

inline Float4 sqrt4(Float4 v) {
#if defined(__SSE__)
    return Float4(_mm_sqrt_ps(__m128(v)));
#else
    return Float4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

}  // namespace dravius::audio

// What the machine's processor offers, looked up once as the library loads
// (not through an ifunc, whose resolver would run before a sanitizer's run
// time is up).
#pragma once

namespace dravius::effects {

#if defined(__x86_64__) && defined(__GNUC__)
inline const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
// AVX-512 with the rest of the x86-64-v4 level.
inline const bool kHasAvx512 = (__builtin_cpu_init(), __builtin_cpu_supports("x86-64-v4"));
#endif

}  // namespace dravius::effects

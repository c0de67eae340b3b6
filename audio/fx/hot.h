// DRAVIUS_FX_HOT marks an effect's inner loop: on x86-64 with GCC it is built
// twice, for the baseline and for x86-64-v3 (AVX2, FMA), and the loader picks
// the one the CPU runs. The package stays portable; modern CPUs get the fast one.
// DRAVIUS_FX_HOT_WIDE adds a third build for x86-64-v4, whose 32 vector
// registers hold a loop's state that would otherwise spill to memory;
// fxWideClone() tells whether that build is the one running.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define DRAVIUS_FX_HOT __attribute__((target_clones("arch=x86-64-v3", "default")))
#define DRAVIUS_FX_HOT_WIDE __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
namespace dravius::audio {
inline bool fxWideClone() noexcept {
    static const bool wide = __builtin_cpu_supports("x86-64-v4");
    return wide;
}
}  // namespace dravius::audio
#else
#define DRAVIUS_FX_HOT
#define DRAVIUS_FX_HOT_WIDE
namespace dravius::audio {
inline bool fxWideClone() noexcept { return false; }
}  // namespace dravius::audio
#endif

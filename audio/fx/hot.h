// DRAVIUS_FX_HOT marks an effect's inner loop: on x86-64 with GCC it is built
// twice, for the baseline and for x86-64-v3 (AVX2, FMA), and the loader picks
// the one the CPU runs. The package stays portable; modern CPUs get the fast one.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define DRAVIUS_FX_HOT __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define DRAVIUS_FX_HOT
#endif

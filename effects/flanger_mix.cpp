#include "flanger_mix.h"

#include <cstring>

#include "cpu_features.h"
#include "sample_effects.h"

// Written to be vectorised: four frames (eight samples) per vector of doubles,
// nothing fused (the library is built without contraction), so each vector
// lane rounds exactly as the scalar expression does.

namespace dravius::effects {
namespace {

constexpr double kLevel = 0.7;

using Doubles = double __attribute__((vector_size(64)));
using Floats = float __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void mixRun(const float* history, float* out, int count, int whole, double fraction,
                                          double fractionStep)
{
    // Four stereo frames, widened (by reference: a vector returned by value
    // would change the calling convention between the two builds).
    const auto load = [](Doubles& to, const float* p) {
        Floats v;
        std::memcpy(&v, p, sizeof v);
        to = __builtin_convertvector(v, Doubles);
    };
    const float* delayed = history + 2 * whole;
    const float* dry = history + 2 * kFlangerFrames;
    Doubles at = {0, 0, 1, 1, 2, 2, 3, 3};
    int j = 0;
    for (; j + 4 <= count; j += 4, at += 4) {
        const Doubles f = fraction + at * fractionStep;
        Doubles a, b, in;
        load(a, delayed + 2 * j);
        load(b, delayed + 2 * j + 2);
        load(in, dry + 2 * j);
        const Doubles r = kLevel * (((1.0 - f) * a + f * b) + in);
        const Floats o = __builtin_convertvector(r, Floats);
        std::memcpy(out + 2 * j, &o, sizeof o);
    }
    for (; j < count; ++j) {
        const double f = fraction + j * fractionStep;
        for (int c = 0; c < 2; ++c)
            out[2 * j + c] =
                float(kLevel * ((1.0 - f) * delayed[2 * j + c] + f * delayed[2 * j + 2 + c] + dry[2 * j + c]));
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2")]] void mixRunAvx2(const float* history, float* out, int count, int whole, double fraction,
                                        double fractionStep)
{
    mixRun(history, out, count, whole, fraction, fractionStep);
}

[[gnu::target("arch=x86-64-v4")]] void mixRunAvx512(const float* history, float* out, int count, int whole,
                                                    double fraction, double fractionStep)
{
    mixRun(history, out, count, whole, fraction, fractionStep);
}
#endif

}  // namespace

void mixFlangerRun(const float* history, float* out, int count, int whole, double fraction, double fractionStep)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (kHasAvx512)
        return mixRunAvx512(history, out, count, whole, fraction, fractionStep);
    if (kHasAvx2)
        return mixRunAvx2(history, out, count, whole, fraction, fractionStep);
#endif
    mixRun(history, out, count, whole, fraction, fractionStep);
}

}  // namespace dravius::effects

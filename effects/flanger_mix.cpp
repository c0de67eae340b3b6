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
using Lanes = long long __attribute__((vector_size(64)));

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
    Lanes nan = {};
    int j = 0;
    for (; j + 4 <= count; j += 4, at += 4) {
        const Doubles f = fraction + at * fractionStep;
        Doubles a, b, in;
        load(a, delayed + 2 * j);
        load(b, delayed + 2 * j + 2);
        load(in, dry + 2 * j);
        const Doubles r = kLevel * (((1.0 - f) * a + f * b) + in);
        nan |= r != r;
        const Floats o = __builtin_convertvector(r, Floats);
        std::memcpy(out + 2 * j, &o, sizeof o);
    }
    // Which NaN a sum of two gives depends on the order of its operands,
    // which the compiler may choose differently for vectors: a run that
    // made a NaN is done again as the frame-by-frame form writes it.
    bool anyNan = false;
    for (int i = 0; i < 8; ++i)
        anyNan = anyNan || nan[i] != 0;
    if (anyNan)
        j = 0;
    for (; j < count; ++j)
        mixFlangerFrame(delayed + 2 * j, delayed + 2 * j + 2, dry + 2 * j, fraction + j * fractionStep, out + 2 * j);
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

void mixFlangerFrame(const float* a, const float* b, const float* in, double f, float* out)
{
    out[0] = float(kLevel * ((1.0 - f) * a[0] + f * b[0] + in[0]));
    out[1] = float(kLevel * ((1.0 - f) * a[1] + f * b[1] + in[1]));
}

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

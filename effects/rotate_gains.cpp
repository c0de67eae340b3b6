#include "rotate_gains.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "cpu_features.h"

// Both loops are written to be vectorised: straight-line arithmetic, no
// calls, selects instead of branches. No multiply-adds are fused (the
// library is built without contraction), though the bounds would hold
// either way.

namespace dravius::effects {
namespace {

// Range reduction: r = p - k pi/2 with k the integer nearest p 2/pi, so that
// |r| <= pi/4 (a hair more when the product rounds across a half). pi/2 is
// split in two: the high part has 25 significant bits, so k * kHalfPiHigh is
// exact for every k below 2^28, and p - k * kHalfPiHigh is exact too (for
// k >= 1 the two lie within a factor of two of each other). For phases
// below 1024, k <= 652, and the error of r is at most 2^-53 |r| plus
// 1.3e-21: the rounding of k * kHalfPiLow and what kHalfPiLow leaves of pi/2
// (6.4e-25, times k).
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kHalfPiHigh = 0x1.921fb5p+0;
constexpr double kHalfPiLow = 0x1.110b4611a6263p-26;
// Adding 1.5 * 2^52 rounds to an integer (to nearest) and leaves that
// integer's parity in the lowest bit of the sum.
constexpr double kRoundShift = 0x1.8p52;

// Taylor series about 0, the alternating remainder below the first term left
// out: for |r| <= pi/4, sin to r^15 is within (pi/4)^16 / 17! = 5.9e-17 of
// sin(r) relatively; cos to r^14 within (pi/4)^16 / 16! = 1.0e-15, and
// cos(r) >= 0.707 there, so 1.5e-15 relatively.
constexpr double kSin3 = -1.0 / 6, kSin5 = 1.0 / 120, kSin7 = -1.0 / 5040, kSin9 = 1.0 / 362880,
                 kSin11 = -1.0 / 39916800, kSin13 = 1.0 / 6227020800, kSin15 = -1.0 / 1307674368000;
constexpr double kCos2 = -0.5, kCos4 = 1.0 / 24, kCos6 = -1.0 / 720, kCos8 = 1.0 / 40320,
                 kCos10 = -1.0 / 3628800, kCos12 = 1.0 / 479001600, kCos14 = -1.0 / 87178291200;

// The bounds' margins. Relative: the series' remainders above, the
// coefficients' and the evaluation's roundings (a few units of 2^-53) and
// libm's own error (under one unit in the last place) come to under 5e-15;
// 2^-40 (9.1e-13) leaves a factor of 180. Absolute: the reduction's 1.3e-21,
// against 2^-64 (5.4e-20). A wider margin costs only more calls into libm:
// a product is undecided about 2 * 2^-40 * 2^24 of the time, once in 30 000.
constexpr double kRelativeMargin = 0x1p-40;
constexpr double kAbsoluteMargin = 0x1p-64;

uint32_t bitsOf(float v)
{
    return std::bit_cast<uint32_t>(v);
}

// The loop of rotateGainBounds, compiled twice: for the machine's baseline
// and for AVX2, four phases at a time.
[[gnu::always_inline]] inline void gainBounds(const double* phase, int count, double* low, double* high)
{
    for (int i = 0; i < count; ++i) {
        const double p = phase[i];
        const double shifted = p * kTwoOverPi + kRoundShift;
        const double k = shifted - kRoundShift;
        const uint64_t odd = 0 - (std::bit_cast<uint64_t>(shifted) & 1);  // all ones when k is odd
        const double r = (p - k * kHalfPiHigh) - k * kHalfPiLow;
        const double r2 = r * r;
        const double r4 = r2 * r2, r8 = r4 * r4;
        // In powers of r^2 grouped in pairs (Estrin's scheme): a shorter
        // chain of dependent operations than Horner's rule.
        const double sinR = r + r * r2 *
                                    ((kSin3 + r2 * kSin5) + r4 * (kSin7 + r2 * kSin9) +
                                     r8 * ((kSin11 + r2 * kSin13) + r4 * kSin15));
        const double cosR = 1.0 + r2 * ((kCos2 + r2 * kCos4) + r4 * (kCos6 + r2 * kCos8) +
                                        r8 * ((kCos10 + r2 * kCos12) + r4 * kCos14));
        // |sin p| and |cos p| are |sin r| and |cos r|, swapped for odd k.
        const uint64_t sinBits = std::bit_cast<uint64_t>(sinR), cosBits = std::bit_cast<uint64_t>(cosR);
        constexpr uint64_t kMagnitude = ~(uint64_t{1} << 63);
        const double left = std::bit_cast<double>(((sinBits & ~odd) | (cosBits & odd)) & kMagnitude);
        const double right = std::bit_cast<double>(((cosBits & ~odd) | (sinBits & odd)) & kMagnitude);
        low[2 * i] = left * (1 - kRelativeMargin) - kAbsoluteMargin;
        high[2 * i] = left * (1 + kRelativeMargin) + kAbsoluteMargin;
        low[2 * i + 1] = right * (1 - kRelativeMargin) - kAbsoluteMargin;
        high[2 * i + 1] = right * (1 + kRelativeMargin) + kAbsoluteMargin;
    }
}

// Multiplies each sample by its gain where the bounds decide it; returns
// whether any sample is left undecided, marked in undecided[]. x * gain
// rounded to double, then to float, never decreases as the gain grows (for
// x >= 0; never increases for x < 0), so when both bounds give the same
// float, so does libm's gain between them. The bits are compared, which also
// settles -0 against +0 and NaN and infinite samples (an infinity times a
// bound at or below 0 is undecided).
[[gnu::always_inline]] inline uint32_t gainsWhereDecided(float* frames, const double* phase, int count,
                                                         uint32_t* undecided)
{
    double low[2 * kRotateRun], high[2 * kRotateRun];
    gainBounds(phase, count, low, high);
    uint32_t any = 0;
    for (int i = 0; i < 2 * count; ++i) {
        const double x = frames[i];
        const float atLow = float(x * low[i]);
        const float atHigh = float(x * high[i]);
        undecided[i] = bitsOf(atLow) != bitsOf(atHigh);
        any |= undecided[i];
        frames[i] = undecided[i] ? frames[i] : atLow;
    }
    return any;
}

// The loops compiled for the machine's baseline, for AVX2 (four phases at a
// time) and for AVX-512 (eight).
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2")]] void gainBoundsAvx2(const double* phase, int count, double* low, double* high)
{
    gainBounds(phase, count, low, high);
}

[[gnu::target("arch=x86-64-v4")]] void gainBoundsAvx512(const double* phase, int count, double* low, double* high)
{
    gainBounds(phase, count, low, high);
}

[[gnu::target("avx2")]] uint32_t gainsWhereDecidedAvx2(float* frames, const double* phase, int count,
                                                       uint32_t* undecided)
{
    return gainsWhereDecided(frames, phase, count, undecided);
}

[[gnu::target("arch=x86-64-v4")]] uint32_t gainsWhereDecidedAvx512(float* frames, const double* phase, int count,
                                                                   uint32_t* undecided)
{
    return gainsWhereDecided(frames, phase, count, undecided);
}
#endif

}  // namespace

void rotateGainBounds(const double* phase, int count, double* low, double* high)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (kHasAvx512)
        return gainBoundsAvx512(phase, count, low, high);
    if (kHasAvx2)
        return gainBoundsAvx2(phase, count, low, high);
#endif
    gainBounds(phase, count, low, high);
}

void applyRotateGains(float* frames, const double* phase, int count)
{
    uint32_t undecided[2 * kRotateRun];
#if defined(__x86_64__) && defined(__GNUC__)
    const uint32_t any = kHasAvx512 ? gainsWhereDecidedAvx512(frames, phase, count, undecided)
                         : kHasAvx2 ? gainsWhereDecidedAvx2(frames, phase, count, undecided)
                                    : gainsWhereDecided(frames, phase, count, undecided);
#else
    const uint32_t any = gainsWhereDecided(frames, phase, count, undecided);
#endif
    if (!any)
        return;
    for (int i = 0; i < count; ++i) {
        if (!(undecided[2 * i] | undecided[2 * i + 1]))
            continue;
        float* s = frames + 2 * i;
        const double sinP = std::fabs(std::sin(phase[i]));
        const double cosP = std::fabs(std::cos(phase[i]));
        if (undecided[2 * i])
            s[0] = float(s[0] * sinP);
        if (undecided[2 * i + 1])
            s[1] = float(s[1] * cosP);
    }
}

}  // namespace dravius::effects

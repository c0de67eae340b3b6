// The rotate effect's gains, a run of frames at a time: the left sample times
// |sin(phase)|, the right times |cos(phase)|, each product worked out in
// double and rounded to float, bit for bit what libm's sin and cos give.
//
// libm is too slow to call twice a frame on the mixing thread, so the gains
// come from a polynomial that is not exact but comes with a proven bound:
// libm's |sin| and |cos| lie between the bounds rotateGainBounds gives. A
// sample whose product rounds to the same float at both bounds has that
// float as its result whatever libm's value is; the rare sample that
// rounds differently at the two bounds (about one in 30 000) asks libm.
//
// Threads: any; the functions keep no state.
#pragma once

namespace dravius::effects {

// The most frames one call takes.
inline constexpr int kRotateRun = 64;

// The phases (radians) that the polynomial covers: libm's results for every
// float in [0, kRotateFastPhaseEnd) lie within its bounds. The rotate's phase
// never leaves [0, 512] once wrapped: from 512 up, adding 0.00003 and
// rounding to float no longer changes it.
inline constexpr double kRotateFastPhaseEnd = 1024;

// For each of the count phases (count <= kRotateRun, each a float in
// [0, kRotateFastPhaseEnd)): low[2i] <= |sin(phase[i])| <= high[2i] and
// low[2i + 1] <= |cos(phase[i])| <= high[2i + 1], for libm's sin and cos as
// for the exact ones.
void rotateGainBounds(const double* phase, int count, double* low, double* high);

// Multiplies frame i of the interleaved stereo frames (left, right) by
// |sin(phase[i])| and |cos(phase[i])|, each result float(sample *
// std::fabs(std::sin(phase[i]))) (cos for the right) to the bit.
// count <= kRotateRun; phases as for rotateGainBounds.
void applyRotateGains(float* frames, const double* phase, int count);

}  // namespace dravius::effects

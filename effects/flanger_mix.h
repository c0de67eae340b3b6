// The flanger's output over a run of frames that all read the ring at the
// same whole delay, with the sweep's fraction rising (or falling) by the same
// amount each frame: each sample float(0.7 * ((1 - f) * a + f * b + in)),
// worked out in double, to the bit what the frame-by-frame form gives.
//
// Threads: any; the function keeps no state.
#pragma once

namespace dravius::effects {

// One frame: out[c] = float(0.7 * ((1 - f) * a[c] + f * b[c] + in[c])) for
// both sides, a and b the delayed frames, in the dry one. Written as the
// frame-by-frame form writes it, so that where two NaNs meet in a sum the
// same one comes out.
void mixFlangerFrame(const float* a, const float* b, const float* in, double f, float* out);

// history holds interleaved stereo frames: frame j of the run reads its
// delayed pair at history frames j + whole and j + whole + 1, and its dry
// input at history frame j + kFlangerFrames (350). Frame j's fraction is
// fraction + j * fractionStep, which the caller guarantees to be exact in
// double. whole <= 348; out may not overlap history.
void mixFlangerRun(const float* history, float* out, int count, int whole, double fraction, double fractionStep);

}  // namespace dravius::effects

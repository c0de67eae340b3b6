// The three sample-level effects written frame by frame, as directly as
// their arithmetic reads: libm's sine and cosine for every frame, a modulo
// for every ring index, every sum in double. The callbacks are measured and
// compared bit for bit against these. Each works on a state of its own,
// passed as the callback's user pointer, so that it runs beside the real
// callbacks without touching theirs.
#pragma once

#include "effects/sample_effects.h"

namespace dravius::effects::test {

struct FrameByFrameState {
    float rotatePhase = 0;
    float echoRing[kEchoFrames][2] = {};
    int echoPos = 0;
    float flangerRing[kFlangerFrames][2] = {};
    int flangerPos = 0;
    float flangerSweep = 0;
    float flangerStep = 0;

    // The switch-on values of one effect's part.
    void reset(SampleEffect effect);
};

// DSP callbacks; user is the FrameByFrameState.
void RotateFrameByFrame(HDSP, DWORD, void* buffer, DWORD length, void* user);
void EchoFrameByFrame(HDSP, DWORD, void* buffer, DWORD length, void* user);
void FlangerFrameByFrame(HDSP, DWORD, void* buffer, DWORD length, void* user);
DSPPROC* frameByFrameCallback(SampleEffect effect);

}  // namespace dravius::effects::test

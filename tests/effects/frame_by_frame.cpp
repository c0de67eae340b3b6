/*
 * Computes rotate, echo and flanger one frame at a time as a reference for the real callbacks.
 * Each function takes its FrameByFrameState from the user pointer, changes the interleaved buffer
 * in place and leaves the state ready for the next block. reset must come before the first block,
 * because the state's zero defaults need not be the switch-on values. The places where a double is
 * rounded to float are part of the result, so moving one can change its bits.
 */
#include "frame_by_frame.h"

#include <cmath>
#include <cstring>

namespace dravius::effects::test {
namespace {

constexpr double kRotateStep = 0.00003;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kFlangerLevel = 0.7;
constexpr float kHalf = 0.5f;
constexpr float kOne = 1.0f;
constexpr float kSweepEnd = 349.0f;

}  // namespace

void FrameByFrameState::reset(SampleEffect effect)
{
    switch (effect) {
    case SampleEffect::Rotate: rotatePhase = kRotatePhaseStart; break;
    case SampleEffect::Echo:
        std::memset(echoRing, 0, sizeof echoRing);
        echoPos = 0;
        break;
    case SampleEffect::Flanger:
        std::memset(flangerRing, 0, sizeof flangerRing);
        flangerPos = 0;
        flangerSweep = kFlangerSweepStart;
        flangerStep = kFlangerStepStart;
        break;
    }
}

void RotateFrameByFrame(HDSP, DWORD, void* buffer, DWORD length, void* user)
{
    FrameByFrameState& st = *static_cast<FrameByFrameState*>(user);
    float* s = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 8; ++i, s += 2) {
        const double phase = st.rotatePhase;
        s[0] = float(s[0] * std::fabs(std::sin(phase)));
        s[1] = float(s[1] * std::fabs(std::cos(phase)));
        st.rotatePhase = float(phase + kRotateStep);
    }
    // The phase is wrapped once a block, not once a frame, so where the blocks are cut can affect
    // its rounding.
    st.rotatePhase = float(std::fmod(double(st.rotatePhase), kTwoPi));
}

void EchoFrameByFrame(HDSP, DWORD, void* buffer, DWORD length, void* user)
{
    FrameByFrameState& st = *static_cast<FrameByFrameState*>(user);
    float* s = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 8; ++i, s += 2) {
        // The slot about to be overwritten holds the output of kEchoFrames frames ago. Storing
        // output rather than input makes the echo repeat, and crossing the channels makes it
        // change sides: 1.0 on the left returns as 0.5 on the right, then 0.25 on the left.
        float* delayed = st.echoRing[st.echoPos];
        const float left = float(s[0] + double(kHalf) * delayed[1]);
        const float right = float(s[1] + double(kHalf) * delayed[0]);
        s[0] = delayed[0] = left;
        s[1] = delayed[1] = right;
        if (++st.echoPos == kEchoFrames)
            st.echoPos = 0;
    }
}

void FlangerFrameByFrame(HDSP, DWORD, void* buffer, DWORD length, void* user)
{
    FrameByFrameState& st = *static_cast<FrameByFrameState*>(user);
    float* s = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 8; ++i, s += 2) {
        const int k = int(st.flangerSweep);
        const int p1 = (st.flangerPos + k) % kFlangerFrames;
        const int p2 = (p1 + 1) % kFlangerFrames;
        // The sweep's fraction blends two neighbouring slots: at 10.25, k is 10 and f is 0.25,
        // giving three quarters of p1 and one quarter of p2.
        const double f = float(double(st.flangerSweep) - k);
        for (int c = 0; c < 2; ++c) {
            const float in = s[c];
            const float out =
                float(kFlangerLevel * ((double(kOne) - f) * st.flangerRing[p1][c] + f * st.flangerRing[p2][c] + in));
            // Stored after the read, since at k = 0 p1 is this very slot and still has to give its
            // oldest frame.
            st.flangerRing[st.flangerPos][c] = in;
            s[c] = out;
        }
        if (++st.flangerPos == kFlangerFrames)
            st.flangerPos = 0;
        st.flangerSweep = float(double(st.flangerSweep) + st.flangerStep);
        if (st.flangerSweep < 0.0f || st.flangerSweep > kSweepEnd) {
            st.flangerStep = -st.flangerStep;
            // Taking the step back returns the sweep to its range before the next frame uses it as
            // a ring offset.
            st.flangerSweep = float(double(st.flangerSweep) + st.flangerStep);
        }
    }
}

DSPPROC* frameByFrameCallback(SampleEffect effect)
{
    switch (effect) {
    case SampleEffect::Rotate: return RotateFrameByFrame;
    case SampleEffect::Echo: return EchoFrameByFrame;
    case SampleEffect::Flanger: return FlangerFrameByFrame;
    }
    return nullptr;
}

}  // namespace dravius::effects::test

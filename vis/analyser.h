// The spectrum analyser: one green bar per FFT bin of the current channel,
// each with a darker peak line above it, both falling back slowly after the
// signal drops. The tick draws it into PaintBox1's 169 x 97 canvas every
// 40 ms, whatever the player's state: the canvas is cleared to grey first,
// and bars and peaks follow only while the channel plays.
//
// The level arrays live for the whole run and change only in calls where
// the channel plays and its spectrum was read; a pause, a stop or a new
// source leaves them where they were. A call allocates nothing: the FFT
// buffer is on the stack, the arrays are static. Interface thread only.
#pragma once

#include "audio/bass.h"
#include "tcanvas.h"

#include <cstdint>

// The library calls the analyser makes, which tests replace with a script.
struct SpectrumCalls {
    DWORD (*ChannelIsActive)(DWORD channel);
    DWORD (*ChannelGetData)(DWORD channel, void* buffer, DWORD length);
};
extern SpectrumCalls spectrumCalls;
SpectrumCalls RealSpectrumCalls();

inline constexpr int kSpectrumBars = 129;
// Heights in pixels of each bar's falling peak line and falling bar. Not
// floored while falling: a peak may reach -1 and a bar -4 before the next
// level, never negative, replaces them.
extern int32_t peakLevels[kSpectrumBars];
extern int32_t barLevels[kSpectrumBars];

// Draws the analyser of `channel` on a canvas of width x height pixels (the
// control's size as floats; y coordinates are worked out from the height in
// floating point and truncated).
void DrawSpectrumOn(TCanvas& canvas, float width, float height, DWORD channel);

// The tick's call: draws into PaintBox1's off-screen image. What changed
// pixels is repainted by ShowSpectrum(), which the tick calls once all its
// steps are done, so that one paint carries the frame and whatever else the
// tick changed (or by the box's next repaint for any other reason). The grey
// of a channel that does not play is drawn once and then left as it is,
// until something else has drawn in the box.
void DrawSpectrum(DWORD channel);

// Repaints now what DrawSpectrum changed in the box, together with whatever
// else in the window waits to be repainted. Interface thread.
void ShowSpectrum();

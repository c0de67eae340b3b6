// The three sample-level effects that the check boxes switch on and off:
// DSP callbacks of the audio library that rewrite a channel's block in place,
// taking it as interleaved stereo frames of two 32-bit floats (left, right).
// Each processes the block's whole frames (length / 8) in order and leaves
// any bytes after the last whole frame alone.
//
// Threads: the callbacks run on the library's mixing thread (or on the thread
// reading a decoding channel). Each effect's state below belongs to that
// effect's callback alone. The interface thread never writes it: switching an
// effect on publishes a reset request, and the callback puts the state back
// to its switch-on values at the start of its next block. So an effect
// switched on again while an earlier instance of it still runs needs no lock:
// both instances share the state, and neither sees it change mid-block.
// The callbacks allocate nothing, take no lock and call nothing but libm.
#pragma once

#include "audio/bass.h"

#include <bit>
#include <cstdint>

enum class SampleEffect { Rotate, Echo, Flanger };

// Swings the sound between the speakers: left times |sin(rotatePhase)|,
// right times |cos(rotatePhase)|, the phase rising 0.00003 a frame.
void RotateDsp(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);
// A cross-feedback echo 1200 frames long: each channel gains half of the
// other channel's output of 1200 frames earlier.
void EchoDsp(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);
// A flanger: 0.7 times the dry input plus a copy of it delayed by 350 -
// flangerSweep frames, the sweep running between 0 and 349.
void FlangerDsp(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);

// The callback that implements `effect`.
DSPPROC* SampleEffectCallback(SampleEffect effect);

// Interface thread (any thread may call it): the effect's callback resets
// its state to the switch-on values below at the start of its next block.
// A callback of length 0 applies a pending reset and does nothing else.
void RequestSampleEffectReset(SampleEffect effect);

inline constexpr int kEchoFrames = 1200;
inline constexpr int kFlangerFrames = 350;

// Switch-on values. The rotate phase starts on the float just below pi/4
// (0.78539813), the flanger's step is the float nearest 0.002.
inline constexpr float kRotatePhaseStart = std::bit_cast<float>(uint32_t{0x3F490FDA});
inline constexpr float kFlangerSweepStart = 175.0f;
inline constexpr float kFlangerStepStart = std::bit_cast<float>(uint32_t{0x3B03126F});

// Each effect's state, zero at program start. Owned by the effect's
// callback (mixing thread); read elsewhere only where nothing runs it.
extern float rotatePhase;               // radians, wrapped into [0, 2 pi) once per block
extern float echoRing[kEchoFrames][2];  // the echo's output of the last 1200 frames
extern int echoPos;                     // frame of echoRing read and then rewritten next
extern float flangerRing[kFlangerFrames][2];  // the flanger's dry input of the last 350 frames
extern int flangerPos;                  // frame of flangerRing rewritten next
extern float flangerSweep;              // read offset into flangerRing, 0 ... 349
extern float flangerStep;               // change of flangerSweep a frame; flips at each end

// The chain the player puts on a playing file: ten peaking equalizer bands
// at the player's centres (bandwidth 3 semitones, non-zero gains so that no
// band is bypassed), the reverb at its slider's middle, and the player's own
// three sample-level effects (effects/sample_effects.h), which keep one state
// per process: chains on several channels share it, as in the player.
//
// Thread: the caller's (an interface thread).
#pragma once

#include "audio/bass.h"

namespace dravius::bench {

constexpr float kEqCentres[10] = {80, 170, 310, 600, 1000, 3000, 6000, 10000, 12000, 14000};
constexpr float kEqGains[10] = {6, -4, 3, -2, 5, -6, 4, -3, 2, 7};

// False when the library refused a part of it.
bool attachPlayerChain(HSTREAM channel);

}  // namespace dravius::bench

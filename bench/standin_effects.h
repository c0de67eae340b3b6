// Stand-ins for the player's three sample-level effects, as DSP callbacks
// with the same work per frame: rotate (a sine and a cosine per frame), a
// 1200-frame cross-feedback echo and a 350-frame interpolated flanger. Used
// until the player's own effects can be attached outside the window.
//
// Thread: each callback runs on the thread that processes its channel, with
// state of that channel's own.
#pragma once

#include "audio/bass.h"

namespace dravius::bench {

// Attaches the three, in the player's order, at priority 2. False when the
// library refused one.
bool attachStandinEffects(HSTREAM channel);

}  // namespace dravius::bench

// The balance: the pan of a channel from TrackBar12 (-5 full left .. +5 full
// right). The tick applies it to the current channel every 40 ms, so it
// follows the slider and carries over to every new source. Interface thread.
#pragma once

#include "audio/bass.h"

void ApplyBalance(DWORD channel);

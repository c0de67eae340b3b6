// The spectrum analyser drawn into PaintBox1's 169 x 97 canvas, once per
// tick, for the given channel. Interface thread.
#pragma once

#include "audio/bass.h"

void DrawSpectrum(DWORD channel);

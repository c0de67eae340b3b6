// The position bar's unit. Its range and position are 32-bit signed, so a
// stream of up to 2^31 bytes is shown byte for byte; a longer one in bytes
// divided by the smallest power of two that makes its range fit. Every
// conversion between the bar and byte positions goes through this pair.
// Interface thread.
#pragma once

#include "audio/bass.h"

class TScrollBar;

// The bar's position for a byte position: the low 32 bits read as signed
// when the bar counts bytes (so the library's failure value, all bits set,
// gives -1 and the bar clamps it to 0).
int BarFromBytes(QWORD bytes);
// The byte position of a bar position, on a whole frame when scaled.
QWORD BytesFromBar(int position);

// Gives the bar the range of a stream of `length` bytes (0 to the last
// byte, in the bar's unit) and takes that unit for later conversions. A
// length of 0 or the failure value gives a range the bar refuses: it throws
// and the unit stays as it was.
void SetBarRange(TScrollBar& bar, QWORD length);

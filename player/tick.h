// The 40 ms tick: the position bar follows the file stream (unless the user
// is seeking), the balance and the spectrum follow the current channel, and
// the CPU, elapsed-time and length read-outs are refreshed. Nothing is
// cached between ticks and no library result is checked. Interface thread.
#pragma once

class TForm1;

void RunTick(TForm1& form);

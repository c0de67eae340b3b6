// The 40 ms tick: the position bar follows the file stream (unless the user
// is seeking), the balance follows the current channel, the CPU,
// elapsed-time and length read-outs are refreshed, and last the spectrum of
// the current channel is drawn and repainted, with all else the tick
// changed, before the tick returns. The library is
// asked afresh on every tick and no result is checked; a read-out's text is
// made again only when its value changed. Interface thread.
#pragma once

class TForm1;

void RunTick(TForm1& form);

// The 40 ms tick: the position bar follows the file stream (unless the user
// is seeking), the balance and the spectrum follow the current channel, and
// the CPU, elapsed-time and length read-outs are refreshed; then what the
// tick changed on screen is repainted in one paint before it returns. The
// library is asked afresh on every tick and no result is checked; a
// read-out's text is made again only when its value changed. Interface
// thread.
#pragma once

class TForm1;

void RunTick(TForm1& form);

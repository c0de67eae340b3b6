// The A-B loop on the file stream. A stores the loop start, B the loop end
// and arms a mix-time sync there; when playback reaches it, OnLoopEnd jumps
// back (or forward) to the start without a gap. Play arms the same sync on
// every file it starts. Both buttons also show that they "do not work yet";
// the loop works all the same.
#pragma once

#include "audio/bass.h"

class TForm1;

// The sync armed last, by Play or the B button; stale once its stream is
// freed. Interface thread.
extern HSYNC loopSync;

// A: loopStart from the position bar. Interface thread.
void SetLoopStartCommand(const TForm1& form);
// B: loopEnd from the position bar; replaces the last sync armed. Interface
// thread.
void SetLoopEndCommand(const TForm1& form);
// Play's part: a new sync at loopEnd on the file stream, the earlier ones
// left in place. Interface thread.
void ArmLoopSync();

// The sync callback, on the mixing thread: moves the channel to loopStart,
// or to its beginning when the library refuses that position.
void OnLoopEnd(HSYNC handle, DWORD channel, DWORD data, void* user);

// The player's shared state: one record of flags, loop points and the effect
// slot, the two channel handles and the rule that picks the one most
// commands address. Everything here belongs to the interface thread, except
// loopStart, which the loop-end callback reads on the mixing thread.
#pragma once

#include "audio/bass.h"

#include <atomic>
#include <cstdint>

struct PlayerState {
    uint8_t started = 0;     // set by Play, cleared by Stop
    uint8_t paused = 0;      // toggled by Pause while started
    uint8_t radioMode = 0;   // set by Radio, cleared by Open
    uint8_t seeking = 0;     // set while the position bar moves the channel
    uint8_t fileOpened = 0;  // set by the first accepted Open, never cleared
    // Written by the A button (interface thread), read by OnLoopEnd on the
    // mixing thread: one indivisible 64-bit value, never half of each.
    std::atomic<QWORD> loopStart{0};
    QWORD loopEnd = 0;       // byte position of the loop-end sync
    HDSP dspHandle = 0;      // the sample-level effect switched on last
};
static_assert(std::atomic<QWORD>::is_always_lock_free, "OnLoopEnd must read loopStart without a lock");

// The one instance, zero at start.
extern PlayerState player;

// The stream made from the file chosen in Open, 0 when it could not be made.
// Freed streams keep their stale handles: the library rejects them harmlessly.
extern HSTREAM fileStream;
// The radio stream made by Radio, 0 when the connection failed.
extern HSTREAM radioStream;

// The radio stream while radioMode is set, else the file stream; worked out
// at each use, never stored.
inline HSTREAM currentChannel()
{
    return player.radioMode ? radioStream : fileStream;
}

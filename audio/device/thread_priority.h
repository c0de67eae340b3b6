// Gives the calling thread real-time-friendly scheduling where the system
// allows it, so that a busy desktop does not starve the sound output.
#pragma once

namespace dravius::audio {

// Asks for SCHED_FIFO at a low real-time priority, else for a raised nice
// level; silently keeps the current scheduling when neither is permitted or
// the thread is real-time already.
// Call it on the thread to raise (an output's render thread), once.
void raiseThreadPriority() noexcept;

}  // namespace dravius::audio

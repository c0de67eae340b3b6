// ALSA's own error messages. alsa-lib prints them to standard error when
// SDL's ALSA back end finds no card (several lines for one failure); they are
// kept instead, so that the last one can go into the reason an output did
// not open, and a person reads one line that says why.
//
// Threads: any; the messages are kept per thread (the one opening an output).
#pragma once

#include <string>

namespace dravius::audio {

// Installs the keeper once, before SDL starts its audio; nothing happens
// when alsa-lib is not there.
void keepAlsaMessages();
// The last message ALSA gave on this thread since the last take; "" if none.
std::string takeAlsaMessage();

}  // namespace dravius::audio

// Making a stream from an internet radio address (BASS_StreamCreateURL).
//
// Threads: any interface thread; blocks until the stream plays or fails.
#pragma once

#include "audio/bass.h"

namespace dravius::audio {

HSTREAM createUrlStream(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user);

}  // namespace dravius::audio

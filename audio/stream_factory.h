// Making streams: from a user procedure or none (dummy), from a file or a
// memory block through the decoders, or from any Decoder (which is how the
// library's own tests feed exact signals with a known length).
//
// Threads: any; each returns the new handle, or throws Error.
#pragma once

#include <memory>

#include "audio/bass.h"
#include "audio/decoders/decoder.h"

namespace dravius::audio {

HSTREAM createUserStream(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user);
HSTREAM createFileStream(bool mem, const void* file, QWORD offset, QWORD length, DWORD flags);
HSTREAM createDecoderStream(std::unique_ptr<Decoder> decoder, DWORD flags);

}  // namespace dravius::audio

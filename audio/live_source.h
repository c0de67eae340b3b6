// What a stream fed live from outside (a radio download) offers beyond its
// decoder: a way to stop it, its tags and its download positions.
//
// Threads: any; cancel() from the thread freeing the stream.
#pragma once

#include <cstdint>
#include <optional>

#include "audio/bass.h"

namespace dravius::audio {

class LiveSource {
public:
    virtual ~LiveSource() = default;
    // Stops the download and wakes the decoder's reads, which return short
    // from then on. Returns once the download's callbacks have stopped.
    virtual void cancel() = 0;
    // BASS_TAG_HTTP, _ICY, _META, _OGG: the tag, or nullptr when there is none.
    virtual const char* tags(DWORD type) = 0;
    // BASS_FILEPOS_*: the value, nullopt when not known; throws
    // Error(BASS_ERROR_ILLTYPE) for a mode that means nothing here.
    virtual std::optional<uint64_t> filePosition(DWORD mode) = 0;
};

}  // namespace dravius::audio

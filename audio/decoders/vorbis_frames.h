// How many frames libvorbis gives for one link of an Ogg Vorbis chain, found
// by walking the link's pages and packets without decoding them.
//
// libvorbisfile takes a link's length from its granule positions, which a
// valid stream may hold out of step with its samples (early encoders wrote
// them so; muxers leap them forward); libvorbis then believes the positions
// for its end trimming but gives every sample the packets hold. This count
// follows the same rules, so it is what decoding the link gives.
//
// Thread: any; the caller's source is used by this call alone.
#pragma once

#include <vorbis/codec.h>

#include <cstdint>

#include "audio/decoders/decoder.h"

namespace dravius::audio {

struct VorbisFrames {
    uint64_t frames = 0;  // what decoding gives
    bool holes = false;   // pages are missing or damaged: the frames they held are not counted
};

// The frames decoded from the audio pages of stream `serial` that lie in
// bytes [from, to) of `source` (a link's first data page up to the next
// link), with `vi` its set-up headers. Leaves the source anywhere.
VorbisFrames countVorbisFrames(ByteSource& source, uint64_t from, uint64_t to, int serial, vorbis_info* vi);

}  // namespace dravius::audio

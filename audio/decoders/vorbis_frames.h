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

#include <cstddef>
#include <cstdint>
#include <optional>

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

// The bytes read at each end of a link by countVorbisFramesAtEnds.
constexpr size_t kVorbisEndWindow = 64 * 1024;

// The same count from the first and the last `window` bytes of the range
// alone: what decoding gives if the granule positions between the two ends
// run in step with the samples, whatever the ends themselves hold (early
// encoders' positions and audio at negative times after a video stream show
// at the start; a cut or stretched end at the end). A leap in the middle of
// a long link goes unseen: the count then follows the positions, as
// libvorbisfile's length does. std::nullopt when the range is too short to
// have two such ends (walk it whole, which is cheap), or when an end holds
// damage or no position.
std::optional<uint64_t> countVorbisFramesAtEnds(ByteSource& source, uint64_t from, uint64_t to, int serial,
                                                vorbis_info* vi, size_t window = kVorbisEndWindow);

}  // namespace dravius::audio

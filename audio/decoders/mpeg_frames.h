// Our own check of MPEG audio frame headers, run over the bytes before
// libmpg123 sees them: libmpg123 resyncs through anything, so it would play
// noise that happens to hold an 11-bit sync word.
//
// Thread: pure functions; locateMpegAudio reads the caller's source.
#pragma once

#include <cstdint>
#include <optional>

#include "audio/decoders/decoder.h"

namespace dravius::audio {

struct MpegHeader {
    int version = 0;    // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    int layer = 0;      // 1, 2, 3
    uint32_t rate = 0;  // Hz
    uint32_t bitrate = 0;  // bits per second
    bool mono = false;     // channel mode 3 (single channel)
    bool freeFormat = false;  // bitrate index 0: the header gives no frame length
    uint32_t padding = 0;  // bytes of padding in this frame (a slot: 4 for layer 1, else 1)
    uint32_t bytes = 0;    // whole frame, header included; 0 for free format
};

// Parses the 4 header bytes at `p`. Nothing for a bad sync, a reserved
// version, layer, rate or emphasis, or the forbidden bitrate index 15.
std::optional<MpegHeader> parseMpegHeader(const uint8_t* p);

// Whether two headers belong to one stream: same version, layer, rate,
// channel-mode class (mono or not) and free format or not; the bitrate of a
// stream that is not free format may vary.
bool sameMpegStream(const MpegHeader& a, const MpegHeader& b);

struct MpegAudio {
    uint64_t begin = 0;  // first frame, after leading ID3v2 / APE tags
    uint64_t end = 0;    // after the last byte of audio, before trailing APE / ID3v1 tags
    MpegHeader first;
};

// Skips the leading tags (several ID3v2 tags, an APE tag) and takes the
// audio only when it starts with at least 3 consecutive valid headers that
// agree, or with a run of agreeing frames that ends exactly at the end of the
// audio (a file of 1 or 2 frames). Nothing otherwise. A free-format stream's
// frame length is the distance from its first header to the next agreeing
// one (less the first frame's padding), and the frames after must follow it.
std::optional<MpegAudio> locateMpegAudio(ByteSource& source);

// A stream joined mid-way (a radio): the first offset in `data` where 3
// agreeing frames follow one another (free format is not taken), with the
// first frame's header.
struct MpegSync {
    size_t offset = 0;
    MpegHeader first;
};
std::optional<MpegSync> findMpegSync(const uint8_t* data, size_t bytes);

// The same over a source of unknown size, reading ahead at most `limit`
// bytes from where it stands; the source is left at the sync.
std::optional<MpegAudio> locateLiveMpegAudio(ByteSource& source, size_t limit);

}  // namespace dravius::audio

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
    uint32_t bytes = 0;    // whole frame, header included
};

// Parses the 4 header bytes at `p`. Nothing for a bad sync, a reserved
// version, layer, rate or emphasis, a forbidden bitrate index, or free format
// (whose frame length the header does not give).
std::optional<MpegHeader> parseMpegHeader(const uint8_t* p);

// Whether two headers belong to one stream: same version, layer, rate and
// channel-mode class (mono or not); the bitrate may vary.
bool sameMpegStream(const MpegHeader& a, const MpegHeader& b);

struct MpegAudio {
    uint64_t begin = 0;  // first frame, after leading ID3v2 / APE tags
    uint64_t end = 0;    // after the last byte of audio, before trailing APE / ID3v1 tags
    MpegHeader first;
};

// Skips the leading tags (several ID3v2 tags, an APE tag) and takes the
// audio only when it starts with at least 3 consecutive valid headers that
// agree, or with a run of agreeing frames that ends exactly at the end of the
// audio (a file of 1 or 2 frames). Nothing otherwise.
std::optional<MpegAudio> locateMpegAudio(ByteSource& source);

}  // namespace dravius::audio

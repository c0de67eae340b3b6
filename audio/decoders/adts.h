// ADTS, the frame headers of raw AAC: found in a file's or a radio stream's
// first bytes by three frames that agree, much as MPEG audio is. The 12-bit
// sync word is MPEG's too; ADTS sets the layer bits to 0, which no MPEG
// frame does.
//
// Thread: pure functions; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace dravius::audio {

struct AdtsHeader {
    unsigned length = 0;  // bytes of the whole frame, header included
    unsigned rate = 0;    // frames per second
    unsigned channels = 0;  // the channel configuration, 0: given in the stream
    unsigned blocks = 1;  // raw data blocks, 1024 frames each
};

// The header at `p` (`n` bytes there), or nothing when it is not one.
std::optional<AdtsHeader> parseAdts(const uint8_t* p, size_t n);

// The offset of the first of three headers in a row that agree (rate and
// channels) in `data`, searched from `from` up to `searchUpTo` (0: at `from`
// only); nothing when there is none.
std::optional<size_t> findAdts(const uint8_t* data, size_t size, size_t from, size_t searchUpTo);

}  // namespace dravius::audio

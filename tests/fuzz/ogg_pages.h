// Ogg page checksums, for the fuzzers' mutator and the seed generator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dravius::fuzz {

// Finds every whole Ogg page ("OggS", version 0, header and segment table
// inside the buffer, body too) in `data` and rewrites its CRC field to match
// its bytes. Returns the number of pages rewritten.
size_t fixOggChecksums(uint8_t* data, size_t size);

}  // namespace dravius::fuzz

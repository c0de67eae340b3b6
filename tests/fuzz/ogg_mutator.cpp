// libFuzzer's custom mutator for Ogg inputs: mutate as usual, then rewrite
// the checksum of every whole page in the result. Without it almost every
// mutation of an Ogg file lands in a page that libogg drops for its checksum,
// and the decoder behind it is never reached.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ogg_pages.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    dravius::fuzz::fixOggChecksums(data, size);
    return size;
}

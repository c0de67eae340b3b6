// A ByteSource over a block of memory: the caller's (which must outlive the
// source) or one the source owns.
//
// Thread: used by one thread at a time, like the decoder that owns it.
#pragma once

#include <vector>

#include "audio/decoders/decoder.h"

namespace dravius::audio {

class MemorySource final : public ByteSource {
public:
    // Reads `size` bytes at `data`, which stay the caller's and must outlive
    // the source. `data` may be null only when `size` is 0.
    MemorySource(const void* data, size_t size);
    // Takes the bytes over.
    explicit MemorySource(std::vector<uint8_t> bytes);

    size_t read(void* dst, size_t bytes) override;
    bool seek(uint64_t offset) override;
    uint64_t tell() const override { return pos_; }
    std::optional<uint64_t> size() const override { return size_; }

private:
    std::vector<uint8_t> owned_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
};

}  // namespace dravius::audio

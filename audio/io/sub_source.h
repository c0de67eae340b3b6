// A window [offset, offset + length) over another ByteSource, seen as a
// source of its own that starts at 0. The MPEG decoder uses it to hand its
// library only the audio between the leading and trailing tags.
//
// Thread: used by one thread at a time, like the decoder that owns it.
#pragma once

#include <memory>

#include "audio/decoders/decoder.h"

namespace dravius::audio {

class SubSource final : public ByteSource {
public:
    // The window is cut at the inner source's end when it knows its size.
    SubSource(std::unique_ptr<ByteSource> inner, uint64_t offset, uint64_t length);

    size_t read(void* dst, size_t bytes) override;
    bool seek(uint64_t offset) override;
    uint64_t tell() const override { return pos_; }
    std::optional<uint64_t> size() const override { return length_; }

private:
    std::unique_ptr<ByteSource> inner_;
    uint64_t offset_;
    uint64_t length_;
    uint64_t pos_ = 0;
    bool placed_ = false;  // the inner source stands at offset_ + pos_
};

}  // namespace dravius::audio

/*
 * Copies from one contiguous block, borrowed or owned, through a cursor that stays within
 * 0..size_.
 */
#include "audio/io/memory_source.h"

#include <cstring>

namespace dravius::audio {

MemorySource::MemorySource(const void* data, size_t size)
    : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}

// Members initialise in declaration order, owned_ first, so data_ and size_ already describe the
// moved-in vector.
MemorySource::MemorySource(std::vector<uint8_t> bytes)
    : owned_(std::move(bytes)), data_(owned_.data()), size_(owned_.size()) {}

size_t MemorySource::read(void* dst, size_t bytes) {
    const size_t left = size_ - pos_;
    if (bytes > left) bytes = left;
    if (bytes == 0) return 0;
    std::memcpy(dst, data_ + pos_, bytes);
    pos_ += bytes;
    return bytes;
}

bool MemorySource::seek(uint64_t offset) {
    if (offset > size_) return false;
    pos_ = static_cast<size_t>(offset);
    return true;
}

}  // namespace dravius::audio

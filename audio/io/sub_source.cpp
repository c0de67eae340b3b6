/*
 * Maps window positions onto the inner source by adding offset_, and defers the first inner seek
 * until a read or seek needs it.
 */
#include "audio/io/sub_source.h"

namespace dravius::audio {

SubSource::SubSource(std::unique_ptr<ByteSource> inner, uint64_t offset, uint64_t length)
    : inner_(std::move(inner)), offset_(offset), length_(length) {
    if (const auto total = inner_->size()) {
        // The test keeps the unsigned subtraction from wrapping: total 100 with offset 120 gives
        // 0, an empty window.
        const uint64_t rest = offset_ < *total ? *total - offset_ : 0;
        if (length_ > rest) length_ = rest;
    }
}

size_t SubSource::read(void* dst, size_t bytes) {
    const uint64_t left = length_ - pos_;
    if (bytes > left) bytes = static_cast<size_t>(left);
    if (bytes == 0) return 0;
    if (!placed_) {
        if (!inner_->seek(offset_ + pos_)) return 0;
        placed_ = true;
    }
    const size_t got = inner_->read(dst, bytes);
    pos_ += got;
    return got;
}

bool SubSource::seek(uint64_t offset) {
    if (offset > length_) return false;
    // Seeking to the current position skips the inner seek once placed_ is set.
    if (offset != pos_ || !placed_) {
        if (!inner_->seek(offset_ + offset)) return false;
        placed_ = true;
    }
    pos_ = offset;
    return true;
}

}  // namespace dravius::audio

/*
 * Splits a body into audio and metadata with a state machine whose position is kept between feed()
 * calls, so pieces must come in stream order. audioLeft_ counts down the audio run; at zero one
 * length byte sets metaLeft_, and block_ gathers text until that reaches zero. Audio is passed on
 * at once, metadata only when its block is complete.
 */
#include "audio/net/icy.h"

#include <algorithm>

namespace dravius::audio::net {

IcyDemuxer::IcyDemuxer(uint32_t interval, Audio audio, Meta meta)
    : interval_(interval), audio_(std::move(audio)), meta_(std::move(meta)), audioLeft_(interval) {
    block_.reserve(kMaxMeta);
}

void IcyDemuxer::feed(const uint8_t* data, size_t bytes) {
    if (interval_ == 0) {
        if (bytes) audio_(data, bytes);
        return;
    }
    while (bytes > 0) {
        if (audioLeft_ > 0) {
            const size_t n = std::min<size_t>(audioLeft_, bytes);
            audio_(data, n);
            data += n, bytes -= n, audioLeft_ -= uint32_t(n);
            continue;
        }
        if (!inMeta_) {  // the length byte
            // A length byte of 3 announces 48 bytes; 0 means no block, and the next audio run
            // starts at once.
            metaLeft_ = size_t(*data) * 16;
            ++data, --bytes;
            block_.clear();
            inMeta_ = metaLeft_ > 0;
            if (!inMeta_) audioLeft_ = interval_;
            continue;
        }
        const size_t n = std::min(metaLeft_, bytes);
        block_.append(reinterpret_cast<const char*>(data), n);
        data += n, bytes -= n, metaLeft_ -= n;
        if (metaLeft_ == 0) {
            inMeta_ = false;
            audioLeft_ = interval_;
            // Text ends at the first NUL, and a block of padding alone is not reported.
            const size_t end = block_.find('\0');
            if (end != std::string::npos) block_.resize(end);
            if (!block_.empty()) meta_(block_);
        }
    }
}

std::optional<uint32_t> IcyDemuxer::parseInterval(const std::string& value) {
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    if (i == value.size()) return std::nullopt;
    uint64_t n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        n = n * 10 + uint64_t(value[i] - '0');
        // Tested after each digit, so a long number cannot overflow n.
        if (n > kMaxInterval) return std::nullopt;
    }
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == '\r')) ++i;
    if (i != value.size() || n == 0) return std::nullopt;
    return uint32_t(n);
}

}  // namespace dravius::audio::net

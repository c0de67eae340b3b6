// The decoder of a URL stream: the format's own decoder over the current
// segment of the download (one per connection), opened afresh on each new
// segment, so a reconnect, or damage the format's decoder gives up on, costs
// a moment of silence and never the stream. It ends when the download ends
// for good, or when a new segment comes at another sample rate (it would
// play at the wrong pitch).
//
// Thread: the stream's decoding thread (or the caller of ChannelGetData).
#pragma once

#include <memory>

#include "audio/decoders/decoder.h"
#include "audio/net/feed.h"

namespace dravius::audio::net {

class LiveDecoder final : public Decoder {
public:
    LiveDecoder(std::shared_ptr<NetFeed> feed, std::unique_ptr<Decoder> first);

    const DecoderInfo& info() const override { return info_; }
    size_t read(float* out, size_t frames) override;
    bool seek(uint64_t frame) override { return frame == position_; }
    std::optional<uint64_t> length() const override { return std::nullopt; }
    bool seekable() const override { return false; }

private:
    void takeTags(bool fire);

    std::shared_ptr<NetFeed> feed_;
    std::unique_ptr<Decoder> inner_;
    DecoderInfo info_;
    uint64_t segment_ = 0;
    uint64_t position_ = 0;
};

}  // namespace dravius::audio::net

// The decoder end of a stream: reads frames from its Decoder, wraps to the
// start at the end when the stream loops (so no gap appears), and tells an end
// from a user stream that merely has nothing yet.
//
// Thread: one at a time, like the decoder: the stream's decoding thread, or
// the caller of ChannelGetData for a decoding channel.
#pragma once

#include <memory>
#include <optional>

#include "audio/decoders/decoder.h"
#include "audio/user_source.h"

namespace dravius::audio {

class SourceReader {
public:
    enum class Event { None, Wrap, End, Stall };
    struct Result {
        size_t frames = 0;
        Event event = Event::None;  // happens after the frames returned
    };

    SourceReader(std::unique_ptr<Decoder> decoder, bool loop);

    // Up to `frames` frames into `out` (stereo float, made safe for the chain by
    // sanitizeSource: finite, normal, within kSourceLimit, unless the decoder
    // gives them so already). An event comes with 0 frames: Wrap (the source
    // is at frame 0 again), End, or Stall.
    Result read(float* out, size_t frames);
    // Exact seek; false when the source cannot go there.
    bool seek(uint64_t frame);

    uint64_t position() const { return position_; }
    std::optional<uint64_t> length() const { return length_; }
    bool seekable() const { return decoder_->seekable(); }
    const DecoderInfo& info() const { return decoder_->info(); }
    UserSource* user() const { return user_; }

private:
    std::unique_ptr<Decoder> decoder_;
    UserSource* user_;  // decoder_ when it is a user stream
    const bool loop_;
    const std::optional<uint64_t> length_;
    const bool sanitize_;  // the decoder's samples are not safe as they come
    uint64_t position_ = 0;
};

}  // namespace dravius::audio

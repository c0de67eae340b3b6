// Decoders for streams made by BASS_StreamCreate: a user stream fed by the
// caller's STREAMPROC, and the dummy stream (no procedure) that holds nothing.
//
// Thread: like every Decoder, used by one thread at a time: the stream's
// decoding thread, or the caller of ChannelGetData for a decoding channel.
// That is also the thread the STREAMPROC is called on.
#pragma once

#include <memory>

#include "audio/decoders/decoder.h"

namespace dravius::audio {

// A source with no frames at all (length 0).
std::unique_ptr<Decoder> makeDummySource(uint32_t rate);

// Reads `chans`-channel frames at `rate` from `proc`, 32-bit float when
// `floatSamples`, else 16-bit, and presents them as stereo float. The
// procedure may return any number of bytes; a partial frame is kept for the
// next call. It cannot seek except to where it already is, and its length is
// unknown. A return of 0 without BASS_STREAMPROC_END means "nothing yet":
// read() then returns 0 and stalled() is true.
class UserSource final : public Decoder {
public:
    UserSource(HSTREAM handle, uint32_t rate, uint32_t chans, bool floatSamples,
               STREAMPROC* proc, void* user);
    ~UserSource() override;

    const DecoderInfo& info() const override { return info_; }
    size_t read(float* out, size_t frames) override;
    bool seek(uint64_t frame) override { return frame == position_; }
    std::optional<uint64_t> length() const override { return std::nullopt; }
    bool seekable() const override { return false; }

    // The last read() returned short because the procedure had nothing yet.
    bool stalled() const { return stalled_; }
    // The handle is set once the stream has one (the procedure receives it).
    void setHandle(HSTREAM handle) { handle_ = handle; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    DecoderInfo info_;
    HSTREAM handle_;
    uint64_t position_ = 0;
    bool stalled_ = false;
    bool ended_ = false;
};

}  // namespace dravius::audio

// What a playing channel put into the mix over the last few tenths of a
// second, device frame by device frame, so that the mixer can render that
// stretch again when the channel's effects change while the output still
// holds it unheard (see Mixer::rerender): each frame as it entered the
// channel's chain, the gains the mix gave it, and what it added to the mix.
// Kept only for a channel at the device's rate, whose frames map one to one
// onto device frames.
//
// Thread: the mixer's only. All memory is allocated with the stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace dravius::audio {

class ReplayHistory {
public:
    // A power of two; more than the output's largest buffer (200 ms) at 48 kHz.
    static constexpr size_t kFrames = size_t(1) << 14;
    // The old rendering fades into the new one over this many frames, so
    // the splice makes no click.
    static constexpr size_t kCrossfadeFrames = 256;

    struct Frame {
        float in[2];     // entering the chain
        float gain[2];   // the mix's gains, left and right
        float added[2];  // what went into the mix
    };

    ReplayHistory() : frames_(new Frame[kFrames]) {}

    Frame& at(uint64_t dev) noexcept { return frames_[dev & (kFrames - 1)]; }

    // The chain's input for device frames [dev, dev + n).
    void source(uint64_t dev, const float* in, size_t n) noexcept {
        for (size_t i = 0; i < n; ++i) std::memcpy(at(dev + i).in, in + 2 * i, sizeof(Frame::in));
    }
    // Device frames [dev, dev + n) were mixed (gains and added written with
    // at()); `whole`: all of them came from the source. A gap (a stall, the
    // end) or a block not following the last one starts the kept run anew.
    void mixed(uint64_t dev, size_t n, bool whole) noexcept {
        if (!whole) {
            from_ = end_ = dev + n;
            return;
        }
        if (dev != end_) from_ = dev;
        end_ = dev + n;
    }
    // The kept run: device frames [from(), end()) all came from the source,
    // one after the other, and are still held.
    uint64_t from() const noexcept { return std::max(from_, end_ > kFrames ? end_ - kFrames : 0); }
    uint64_t end() const noexcept { return end_; }

private:
    std::unique_ptr<Frame[]> frames_;
    uint64_t from_ = 0;
    uint64_t end_ = 0;
};

}  // namespace dravius::audio

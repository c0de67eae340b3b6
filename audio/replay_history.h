// What a playing channel put into the mix over the last few tenths of a
// second, device frame by device frame, so that the mixer can render that
// stretch again when the channel's effects change while the output still
// holds it unheard (see Mixer::rerender): each frame as it entered the
// channel's chain, the gains the mix gave it, and what it added to the mix.
// Kept only for a channel at the device's rate, whose frames map one to one
// onto device frames, and only as many frames as the output can replace.
//
// Thread: the mixer's only. All memory is allocated with the history, on
// the interface thread that first plays the channel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace dravius::audio {

class ReplayHistory {
public:
    // The old rendering fades into the new one over this many frames, so
    // the splice makes no click.
    static constexpr size_t kCrossfadeFrames = 256;

    struct Frame {
        float in[2];     // entering the chain
        float gain[2];   // the mix's gains, left and right
        float added[2];  // what went into the mix
    };

    // Keeps the last `frames` device frames (at least one).
    explicit ReplayHistory(size_t frames)
        : size_(std::max<size_t>(frames, 1)), frames_(std::make_unique_for_overwrite<Frame[]>(size_)) {}

    size_t slot(uint64_t dev) const noexcept { return size_t(dev % size_); }
    size_t next(size_t slot) const noexcept { return slot + 1 == size_ ? 0 : slot + 1; }
    Frame& operator[](size_t slot) noexcept { return frames_[slot]; }
    Frame& at(uint64_t dev) noexcept { return frames_[slot(dev)]; }

    // The chain's input for device frames [dev, dev + n).
    void source(uint64_t dev, const float* in, size_t n) noexcept {
        for (size_t i = 0, s = slot(dev); i < n; ++i, s = next(s)) std::memcpy(frames_[s].in, in + 2 * i, sizeof(Frame::in));
    }
    // Device frames [dev, dev + n) were mixed (gains and added written);
    // `whole`: all of them came from the source. A gap (a stall, the end) or
    // a block not following the last one starts the kept run anew.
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
    uint64_t from() const noexcept { return std::max(from_, end_ > size_ ? end_ - size_ : 0); }
    uint64_t end() const noexcept { return end_; }

private:
    const size_t size_;
    std::unique_ptr<Frame[]> frames_;
    uint64_t from_ = 0;
    uint64_t end_ = 0;
};

}  // namespace dravius::audio

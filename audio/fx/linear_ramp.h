// A value moving linearly to a target over a fixed number of frames. The ramp
// advances per frame, not per block, so how the mixer splits the stream into
// blocks never changes the output. Owned by the mixing thread.
#pragma once

#include <cstddef>

namespace dravius::audio {

class LinearRamp {
public:
    explicit LinearRamp(double value = 0.0) noexcept : value_(value), target_(value) {}

    // Starts moving from the current value to `target` over `frames` frames
    // (at once when frames is 0).
    void moveTo(double target, size_t frames) noexcept {
        target_ = target;
        if (frames == 0 || target == value_) {
            jumpTo(target);
            return;
        }
        remaining_ = frames;
        step_ = (target - value_) / static_cast<double>(frames);
    }
    void jumpTo(double target) noexcept {
        value_ = target_ = target;
        remaining_ = 0;
        step_ = 0.0;
    }
    // One frame on; lands exactly on the target at the end.
    double next() noexcept {
        if (remaining_ > 0 && --remaining_ == 0) {
            value_ = target_;
        } else if (remaining_ > 0) {
            value_ += step_;
        }
        return value_;
    }
    // `frames` frames on at once (for blocks that need no per-frame values).
    void skip(size_t frames) noexcept {
        if (frames >= remaining_) {
            jumpTo(target_);
        } else {
            remaining_ -= frames;
            value_ += step_ * static_cast<double>(frames);
        }
    }
    double value() const noexcept { return value_; }
    double target() const noexcept { return target_; }
    bool moving() const noexcept { return remaining_ > 0; }

private:
    double value_;
    double target_;
    double step_ = 0.0;
    size_t remaining_ = 0;
};

}  // namespace dravius::audio

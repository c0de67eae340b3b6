// Decoded stereo frames waiting to be read: decoders whose library hands out
// whole blocks (a FLAC frame, an AAC packet) keep them here and give them
// out in the sizes read() is asked for.
//
// Thread: owned by its decoder, used by one thread at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace dravius::audio {

class PendingFrames {
public:
    // Frames not yet given out.
    size_t left() const { return (floats_.size() - at_) / 2; }
    // Copies up to `frames` into `out` (interleaved stereo); returns how many.
    size_t take(float* out, size_t frames) {
        const size_t n = std::min(left(), frames);
        std::copy_n(floats_.data() + at_, 2 * n, out);
        at_ += 2 * n;
        return n;
    }
    // Fills `out` with up to `frames`: what waits, then what `more()` decodes
    // into this, block by block (it returns false at the end). Returns the
    // frames given.
    template <class More>
    size_t read(float* out, size_t frames, More&& more) {
        size_t done = 0;
        while (done < frames) {
            if (left() > 0) {
                done += take(out + 2 * done, frames - done);
                continue;
            }
            clear();
            if (!more()) break;
        }
        return done;
    }
    // Drops up to `frames` from the front.
    void drop(size_t frames) { at_ += 2 * std::min(left(), frames); }
    void clear() {
        floats_.clear();
        at_ = 0;
    }
    // Room for `frames` more at the end, to be written by the caller.
    float* append(size_t frames) {
        const size_t at = floats_.size();
        floats_.resize(at + 2 * frames);
        return floats_.data() + at;
    }

private:
    std::vector<float> floats_;  // interleaved stereo
    size_t at_ = 0;              // floats already given out or dropped
};

}  // namespace dravius::audio

// The mixer's per-channel state: the resampler from the channel's rate to the
// device's (libsoxr, made here, off the audio thread) with its buffers, and
// the gains of the last block, from which the next block ramps so volume,
// pan and global-volume changes make no click.
//
// Thread: made and destroyed with its stream (interface thread); used only by
// the mixer's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <soxr.h>

namespace dravius::audio {

// A stereo interleaved-float resampler from `from` to `to` Hz at libsoxr's
// high quality, or nullptr when libsoxr refuses. It runs on the caller's
// thread alone: Debian's libsoxr is built with OpenMP, and asked for more
// threads it would hand each channel of every call to a thread of its pool.
soxr_t makeResampler(uint32_t from, uint32_t to);

struct ChannelMix {
    ChannelMix(uint32_t sourceRate, uint32_t deviceRate);
    ~ChannelMix();
    ChannelMix(const ChannelMix&) = delete;
    ChannelMix& operator=(const ChannelMix&) = delete;

    bool resampling() const { return soxr != nullptr; }
    // A seek from outside (position epoch `epoch`) was asked for: what the
    // resampler holds from before it is dropped, so the first frames out
    // after it are the seek's own.
    void dropHeld(uint32_t epoch);
    // Drops from the front of the `made` frames at `at` what is still to be
    // dropped; returns the frames left there.
    size_t keepMade(float* at, size_t made);

    soxr_t soxr = nullptr;
    double ratio = 1;        // source frames per device frame
    std::vector<float> in;   // source frames waiting for the resampler
    size_t inOffset = 0;
    size_t inAvail = 0;
    uint32_t posEpoch = 0;   // the position epoch of the frames the resampler holds
    // Output frames still to drop: those the resampler made from frames it
    // held at a seek. soxr cannot be cleared on the mixer's thread (that
    // frees and, at the next call, allocates), so they are made and dropped.
    size_t drop = 0;
    std::vector<float> out;  // one block at the device rate
    float gainL = -1, gainR = -1;  // applied at the end of the last block; -1 before the first
};

}  // namespace dravius::audio

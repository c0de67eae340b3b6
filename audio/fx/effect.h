// A built-in effect in a channel's DSP chain (BASS_FX_DX8_PARAMEQ,
// BASS_FX_DX8_REVERB). The chain itself belongs to the channel; an effect only
// transforms blocks and holds its parameters.
//
// Threads: the effect is made and destroyed off the mixing thread (the thread
// calling BASS_ChannelSetFX / RemoveFX). process() runs on the mixing thread
// only, and must not allocate, lock or do I/O. setParameters()/getParameters()
// may run on any thread at any time, concurrently with process(): new values
// travel to the mixing thread through atomics or a mailbox, and process()
// picks them up with exchange-then-act, recomputing coefficients without
// resetting its state and smoothing the change over the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/bass.h"

namespace dravius::audio {

class ParamEq;

class Effect {
public:
    virtual ~Effect() = default;
    // In place, `frames` interleaved stereo float frames at the channel's rate.
    virtual void process(float* samples, size_t frames) noexcept = 0;
    // Validates and stores the effect's record; false (nothing changed) when a
    // value is outside its range.
    virtual bool setParameters(const void* params) noexcept = 0;
    // The record as last set (or the defaults).
    virtual void getParameters(void* params) const noexcept = 0;
    // Mixing thread: whether the output still depends on input from longer
    // ago than a short filter's memory (a reverb's tail). Such an effect is
    // not run a second time over frames it already processed (see
    // Stream::rerender): it would take them into its tail twice.
    virtual bool holdsTail() const noexcept { return false; }
    // Mixing thread, before process(): the channel's sound breaks off here
    // (a seek from outside, which Pause, Stop and a restart make too), so no
    // output before this block runs on into it. A change still ramping, or
    // set and not yet picked up, lands at once: smoothing it across the cut
    // would only shape the first milliseconds of the new sound with settings
    // the listener left behind (a change made while paused would ramp in
    // after the resume). Effects without ramps ignore it.
    virtual void landChanges() noexcept {}
    // The effect as an equalizer band, or nullptr: a chain runs consecutive
    // bands as one cascade (ParamEq::processCascade).
    virtual ParamEq* band() noexcept { return nullptr; }
};

// Makes an effect of BASS_FX_* `type` for a channel running at `rate` Hz.
// Returns nullptr for an unknown type.
std::unique_ptr<Effect> makeEffect(DWORD type, uint32_t rate);

}  // namespace dravius::audio

/*
 * Sets up the conversion of a channel's stereo float frames from its own rate to the device's, and
 * discards the output still held in the resampler when dropHeld() is called, which keepMade() cuts
 * from the front of later blocks.
 */
#include "audio/channel_mix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/error.h"
#include "audio/stream.h"

namespace dravius::audio {

soxr_t makeResampler(uint32_t from, uint32_t to) {
    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_t soxr = soxr_create(from, to, 2, &err, &io, &quality, &runtime);
    if (err && soxr) soxr_delete(soxr);
    return err ? nullptr : soxr;
}

ChannelMix::ChannelMix(uint32_t sourceRate, uint32_t deviceRate)
    : ratio(double(sourceRate) / deviceRate) {
    out.resize(Stream::kMaxBlock * 2);
    if (sourceRate == deviceRate) return;
    soxr = makeResampler(sourceRate, deviceRate);
    if (!soxr) fail(BASS_ERROR_MEM);
    in.resize(Stream::kMaxBlock * 2);
}

void ChannelMix::dropHeld(uint32_t epoch) {
    posEpoch = epoch;
    inAvail = 0;
    drop = size_t(std::lround(soxr_delay(soxr)));
}

size_t ChannelMix::keepMade(float* at, size_t made) {
    // The drop may span several calls: with drop at 100, a block of 64 returns 0 and leaves 36,
    // and the next 64 keeps its last 28 frames.
    const size_t n = std::min(drop, made);
    if (n == 0) return made;
    std::memmove(at, at + 2 * n, (made - n) * 2 * sizeof(float));
    drop -= n;
    return made - n;
}

ChannelMix::~ChannelMix() {
    if (soxr) soxr_delete(soxr);
}

}  // namespace dravius::audio

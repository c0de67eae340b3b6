#include "audio/channel_mix.h"

#include "audio/error.h"
#include "audio/stream.h"

namespace dravius::audio {

ChannelMix::ChannelMix(uint32_t sourceRate, uint32_t deviceRate)
    : ratio(double(sourceRate) / deviceRate) {
    out.resize(Stream::kMaxBlock * 2);
    if (sourceRate == deviceRate) return;
    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr = soxr_create(sourceRate, deviceRate, 2, &err, &io, &quality, nullptr);
    if (err || !soxr) fail(BASS_ERROR_MEM);
    in.resize(Stream::kMaxBlock * 2);
}

ChannelMix::~ChannelMix() {
    if (soxr) soxr_delete(soxr);
}

}  // namespace dravius::audio

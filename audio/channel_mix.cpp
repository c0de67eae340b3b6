// The mixer side of a stream: pulls its frames, resamples them to the device
// rate and adds them to the mix with volume, balance and global volume,
// ramped across the block.
#include "audio/channel_mix.h"

#include <algorithm>
#include <cmath>

#include "audio/error.h"
#include "audio/stream.h"

namespace dravius::audio {

ChannelMix::ChannelMix(uint32_t sourceRate, uint32_t deviceRate)
    : ratio_(double(sourceRate) / deviceRate) {
    out_.resize(Stream::kMaxBlock * 2);
    if (sourceRate == deviceRate) return;
    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_ = soxr_create(sourceRate, deviceRate, 2, &err, &io, &quality, nullptr);
    if (err || !soxr_) fail(BASS_ERROR_MEM);
    in_.resize(Stream::kMaxBlock * 2);
}

ChannelMix::~ChannelMix() {
    if (soxr_) soxr_delete(soxr_);
}

namespace {

// Balance: the far side falls to silence, the near side keeps full level.
void balanceGains(float pan, float gain, float& left, float& right) {
    pan = std::clamp(pan, -1.0f, 1.0f);
    left = gain * (pan > 0 ? 1.0f - pan : 1.0f);
    right = gain * (pan < 0 ? 1.0f + pan : 1.0f);
}

}  // namespace

bool Stream::audible() const noexcept {
    return !freed_.load(std::memory_order_acquire) && state_.load(std::memory_order_acquire) == BASS_ACTIVE_PLAYING &&
           !endedNow();
}

void Stream::mixInto(float* out, size_t frames, uint64_t devStart, float globalGain) noexcept {
    if (!audible()) return;
    stalled_.store(false, std::memory_order_relaxed);
    ChannelMix& m = *mix_;
    float targetL, targetR;
    balanceGains(pan_.load(std::memory_order_relaxed), volume_.load(std::memory_order_relaxed) * globalGain,
                 targetL, targetR);
    if (m.gainL_ < 0) {
        m.gainL_ = targetL;
        m.gainR_ = targetR;
    }
    for (size_t offset = 0; offset < frames;) {
        const size_t n = std::min(kMaxBlock, frames - offset);
        size_t produced = 0;
        if (!m.resampling()) {
            produced = process(m.out_.data(), n, RenderCtx{double(devStart + offset), 1.0});
        } else {
            for (int guard = 0; produced < n && guard < 64; ++guard) {
                if (m.inAvail_ == 0) {
                    const size_t want = std::min(kMaxBlock, size_t(std::ceil((n - produced) * m.ratio_)) + 4);
                    const double base = double(devStart + offset + produced) + soxr_delay(m.soxr_);
                    m.inOffset_ = 0;
                    m.inAvail_ = process(m.in_.data(), want, RenderCtx{base, m.ratio_});
                    if (m.inAvail_ == 0) break;  // stalled or ended
                }
                size_t used = 0, made = 0;
                soxr_process(m.soxr_, m.in_.data() + 2 * m.inOffset_, m.inAvail_, &used,
                             m.out_.data() + 2 * produced, n - produced, &made);
                m.inOffset_ += used;
                m.inAvail_ -= used;
                produced += made;
            }
        }
        std::fill(m.out_.begin() + 2 * produced, m.out_.begin() + 2 * n, 0.0f);
        // Ramp from the last block's gains to the targets over this block.
        const float stepL = (targetL - m.gainL_) / float(n), stepR = (targetR - m.gainR_) / float(n);
        float* dst = out + 2 * offset;
        for (size_t i = 0; i < n; ++i) {
            const float gl = m.gainL_ + stepL * float(i + 1), gr = m.gainR_ + stepR * float(i + 1);
            dst[2 * i] += m.out_[2 * i] * gl;
            dst[2 * i + 1] += m.out_[2 * i + 1] * gr;
        }
        m.gainL_ = targetL;
        m.gainR_ = targetR;
        offset += n;
    }
}

}  // namespace dravius::audio

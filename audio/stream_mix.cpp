// A stream's share of the mix, on the mixer's thread: pulls its frames,
// resamples them to the device rate and adds them to the mix with volume,
// balance and global volume, ramped across the block.
#include <algorithm>
#include <cmath>

#include "audio/channel_mix.h"
#include "audio/stream.h"

namespace dravius::audio {

namespace {

// Balance: the far side falls to silence, the near side keeps full level.
void balanceGains(float pan, float gain, float& left, float& right) {
    pan = std::clamp(pan, -1.0f, 1.0f);
    left = gain * (pan > 0 ? 1.0f - pan : 1.0f);
    right = gain * (pan < 0 ? 1.0f + pan : 1.0f);
}

}  // namespace

void Stream::mixInto(float* out, size_t frames, uint64_t devStart, float globalGain) noexcept {
    if (freed_.load(std::memory_order_acquire) || state_.load(std::memory_order_acquire) != BASS_ACTIVE_PLAYING ||
        endedNow())
        return;
    stalled_.store(false, std::memory_order_relaxed);
    ChannelMix& m = *mix_;
    float targetL, targetR;
    balanceGains(pan_.load(std::memory_order_relaxed), volume_.load(std::memory_order_relaxed) * globalGain,
                 targetL, targetR);
    if (m.gainL < 0) {
        m.gainL = targetL;
        m.gainR = targetR;
    }
    for (size_t offset = 0; offset < frames;) {
        const size_t n = std::min(kMaxBlock, frames - offset);
        size_t produced = 0;
        if (!m.resampling()) {
            produced = process(m.out.data(), n, RenderCtx{double(devStart + offset), 1.0});
        } else {
            for (int guard = 0; produced < n && guard < 64; ++guard) {
                if (m.inAvail == 0) {
                    const size_t want = std::min(kMaxBlock, size_t(std::ceil((n - produced) * m.ratio)) + 4);
                    const double base = double(devStart + offset + produced) + soxr_delay(m.soxr);
                    m.inOffset = 0;
                    m.inAvail = process(m.in.data(), want, RenderCtx{base, m.ratio});
                    if (m.inAvail == 0) break;  // stalled or ended
                }
                size_t used = 0, made = 0;
                soxr_process(m.soxr, m.in.data() + 2 * m.inOffset, m.inAvail, &used,
                             m.out.data() + 2 * produced, n - produced, &made);
                m.inOffset += used;
                m.inAvail -= used;
                produced += made;
            }
        }
        std::fill(m.out.begin() + 2 * produced, m.out.begin() + 2 * n, 0.0f);
        // Ramp from the last block's gains to the targets over this block.
        const float stepL = (targetL - m.gainL) / float(n), stepR = (targetR - m.gainR) / float(n);
        float* dst = out + 2 * offset;
        for (size_t i = 0; i < n; ++i) {
            const float gl = m.gainL + stepL * float(i + 1), gr = m.gainR + stepR * float(i + 1);
            dst[2 * i] += m.out[2 * i] * gl;
            dst[2 * i + 1] += m.out[2 * i + 1] * gr;
        }
        m.gainL = targetL;
        m.gainR = targetR;
        offset += n;
    }
}

}  // namespace dravius::audio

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

// Makes `n` device frames in m.out from the channel's frames, which `pull`
// (in, want, device frame of the first) processes on demand; returns how many
// it made, fewer only when the channel stalled or ended. The resampler first
// gives what it already holds: fed before that, it would take the source on
// ahead of the output without bound (a block of one frame takes six source
// frames and gives one), ending the channel early and misplacing positions.
// It also works in blocks of its own, taking many small pieces of input
// before it gives any output, so the loop ends only when the source has
// nothing more or the resampler takes and gives nothing.
template <typename Pull>
size_t resample(ChannelMix& m, size_t n, double devAt, Pull&& pull) {
    size_t produced = 0;
    while (produced < n) {
        size_t used = 0, made = 0;
        float* at = m.out.data() + 2 * produced;
        if (m.inAvail == 0) {
            soxr_process(m.soxr, m.in.data(), 0, &used, at, n - produced, &made);
            produced += m.keepMade(at, made);
            if (made > 0) continue;
            const size_t want = std::min(Stream::kMaxBlock, size_t(std::ceil(double(n - produced) * m.ratio)) + 4);
            m.inOffset = 0;
            // Frames still to be dropped come out before these.
            m.inAvail = pull(m.in.data(), want, devAt + double(produced) + soxr_delay(m.soxr) - double(m.drop));
            if (m.inAvail == 0) break;  // stalled or ended
        }
        soxr_process(m.soxr, m.in.data() + 2 * m.inOffset, m.inAvail, &used, at, n - produced, &made);
        m.inOffset += used;
        m.inAvail -= used;
        produced += m.keepMade(at, made);
        if (used == 0 && made == 0) break;
    }
    return produced;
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
    // Seen after the seek's ring epoch (SeekMailbox), so the ring holds
    // nothing older for what is pulled next.
    const uint32_t seekEpoch = mailbox_.posRequested.load(std::memory_order_acquire);
    if (m.resampling() && seekEpoch != m.posEpoch) m.dropHeld(seekEpoch);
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
            produced = resample(m, n, double(devStart + offset), [&](float* in, size_t want, double base) {
                return process(in, want, RenderCtx{base, m.ratio});
            });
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

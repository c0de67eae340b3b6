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
    ReplayHistory* const history = replay_.get();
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
        const uint64_t dev = devStart + offset;
        size_t kept = history ? history->slot(dev) : 0;
        for (size_t i = 0; i < n; ++i) {
            const float gl = m.gainL + stepL * float(i + 1), gr = m.gainR + stepR * float(i + 1);
            const float l = m.out[2 * i] * gl, r = m.out[2 * i + 1] * gr;
            dst[2 * i] += l;
            dst[2 * i + 1] += r;
            if (history) {
                ReplayHistory::Frame& f = (*history)[kept];
                f.gain[0] = gl, f.gain[1] = gr;
                f.added[0] = l, f.added[1] = r;
                kept = history->next(kept);
            }
        }
        if (history) history->mixed(dev, n, produced == n);
        m.gainL = targetL;
        m.gainR = targetR;
        offset += n;
    }
}

uint64_t Stream::rerender(uint64_t from, uint64_t to, float* delta) noexcept {
    if (!replay_) return to;
    guard_.enter();
    // A chain that holds a tail is left to take the change as it goes on.
    if (freed_.load(std::memory_order_seq_cst) || !chain_.takeEffectChange() || !chain_.replayable()) {
        guard_.leave();
        return to;
    }
    ReplayHistory& h = *replay_;
    const uint64_t start = std::max(from, h.from()), end = std::min(to, h.end());
    // Every frame of the kept run was processed, so the output frames of
    // device frames [h.from(), h.end()) are the last ones processed.
    const uint64_t outStart = outFrames_.load(std::memory_order_relaxed) - (h.end() - start);
    float* block = mix_->out.data();
    for (uint64_t dev = start; dev < end;) {
        const size_t n = size_t(std::min<uint64_t>(kMaxBlock, end - dev));
        for (size_t i = 0; i < n; ++i) {
            block[2 * i] = h.at(dev + i).in[0];
            block[2 * i + 1] = h.at(dev + i).in[1];
        }
        chain_.run(block, n, float_, scratch16_.get(), handle_);
        recordForFftAt(outStart + (dev - start), block, n);
        for (size_t i = 0; i < n; ++i) {
            ReplayHistory::Frame& f = h.at(dev + i);
            const float fade = std::min(1.0f, float(dev + i - start + 1) / float(ReplayHistory::kCrossfadeFrames));
            float* d = delta + 2 * (dev + i - from);
            for (int c = 0; c < 2; ++c) {
                const float added = f.added[c] + fade * (block[2 * i + c] * f.gain[c] - f.added[c]);
                d[c] += added - f.added[c];
                f.added[c] = added;
            }
        }
        dev += n;
    }
    guard_.leave();
    return start < end ? start : to;
}

}  // namespace dravius::audio

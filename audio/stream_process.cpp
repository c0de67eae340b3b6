// Stream: the processing side. Runs on the mixer's thread for a playing
// stream and on the caller of getData for a decoding one, inside a block of
// the stream's ProcessingGuard: no allocation, no lock, no I/O (a decoding
// channel reads its source here, which is the point of decode mode).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "audio/error.h"
#include "audio/stream.h"

namespace dravius::audio {

void Stream::pushMark(const RenderCtx& ctx, uint64_t outStart) noexcept {
    if (decode_) return;
    const uint64_t out = outFrames_.load(std::memory_order_relaxed);
    history_.push(PositionMark{ctx.devBase + double(out - outStart) / ctx.ratio, out,
                               mixPos_.load(std::memory_order_relaxed), mixPosEpoch_});
}

size_t Stream::process(float* out, size_t frames, const RenderCtx& ctx) noexcept {
    guard_.enter();
    // Checked inside the block: shutdown() sets it and then waits for blocks
    // that may have missed it, so none runs on into a freed stream.
    if (freed_.load(std::memory_order_seq_cst)) {
        guard_.leave();
        return 0;
    }
    const uint64_t outStart = outFrames_.load(std::memory_order_relaxed);
    if (!decode_ && mixEpoch_ != ~0u) pushMark(ctx, outStart);
    size_t done = 0;
    bool more = true;
    while (more && done < frames) {
        const uint64_t from = mixPos_.load(std::memory_order_relaxed);
        size_t want = frames - done;
        // Split the block exactly at the next sync, so the frames before it
        // are processed first and a seek from its callback takes effect at
        // the very next frame.
        if (auto at = syncs_.nextPosition(from, from + want)) want = size_t(*at - from);
        const Pull r = pull(out + 2 * done, want, ctx, outStart);
        if (r.frames > 0) {
            done += r.frames;
            mixPos_.store(from + r.frames, std::memory_order_relaxed);
            outFrames_.store(outFrames_.load(std::memory_order_relaxed) + r.frames,
                             std::memory_order_release);
            firePosSyncs(from + r.frames, ctx, outStart);
        }
        switch (r.event) {
            case SourceReader::Event::None:
                break;
            case SourceReader::Event::Wrap:
                mixPos_.store(0, std::memory_order_relaxed);
                pushMark(ctx, outStart);
                fireEndSyncs(ctx, outStart);
                firePosSyncs(0, ctx, outStart);
                break;
            case SourceReader::Event::End:
                if (decode_) {
                    decodeEnded_.store(true);
                } else {
                    endDev_.store(ctx.devBase + double(outFrames_.load() - outStart) / ctx.ratio);
                    endedEpoch_.store(mixEpoch_ + 1, std::memory_order_release);
                }
                fireEndSyncs(ctx, outStart);
                more = false;
                break;
            case SourceReader::Event::Stall:
                // The ring running dry while a seek's first chunk is on its
                // way is expected; within a run it means the decoder fell behind.
                if (!decode_ && mixEpoch_ == mailbox_.requested.load(std::memory_order_acquire))
                    stalled_.store(true, std::memory_order_relaxed);
                more = false;
                break;
        }
    }
    // The frames as they enter the chain, for a rerender after an effect change.
    if (replay_) replay_->source(uint64_t(ctx.devBase), out, done);
    chain_.run(out, done, float_, scratch16_.get(), handle_, std::exchange(cut_, false));
    recordForFft(out, done);
    guard_.leave();
    return done;
}

Stream::Pull Stream::pull(float* out, size_t want, const RenderCtx& ctx, uint64_t outStart) noexcept {
    if (!decode_) return pullRing(out, want, ctx, outStart);
    auto r = reader_.read(out, want);
    return {r.frames, r.event};
}

// The mixer's end of the ring: drops chunks of superseded seeks, takes up a
// new run of frames where a seek's first chunk begins, and reports a chunk's
// end or wrap after its last frame.
Stream::Pull Stream::pullRing(float* out, size_t want, const RenderCtx& ctx, uint64_t outStart) noexcept {
    for (;;) {
        Chunk* c = ring_->front();
        if (!c) return {0, SourceReader::Event::Stall};
        const uint32_t requested = mailbox_.requested.load(std::memory_order_acquire);
        if (int32_t(c->epoch - requested) < 0) {  // stale: a later seek was asked for
            ring_->pop();
            chunkOffset_ = 0;
            decodingThread_->wake();
            continue;
        }
        if (c->epoch != mixEpoch_) {  // the first chunk of a new run
            // A new position epoch: a seek from outside, not a loop from a
            // MIXTIME sync, which must stay seamless.
            cut_ = cut_ || c->posEpoch != mixPosEpoch_;
            mixEpoch_ = c->epoch;
            mixPosEpoch_ = c->posEpoch;
            chunkOffset_ = 0;
            mixPos_.store(c->startFrame, std::memory_order_relaxed);
            pushMark(ctx, outStart);
            return {0, SourceReader::Event::None};
        }
        const size_t avail = c->frames - chunkOffset_;
        const size_t n = std::min(avail, want);
        std::memcpy(out, c->samples + 2 * chunkOffset_, n * 8);
        chunkOffset_ += n;
        if (chunkOffset_ < c->frames) return {n, SourceReader::Event::None};
        const uint32_t flags = c->flags;
        ring_->pop();
        chunkOffset_ = 0;
        if (ring_->wantsRefill()) decodingThread_->wake();
        if (flags & Chunk::kEnd) return {n, SourceReader::Event::End};
        if (flags & Chunk::kWrap) return {n, SourceReader::Event::Wrap};
        if (n > 0) return {n, SourceReader::Event::None};
    }
}

void Stream::firePosSyncs(uint64_t frame, const RenderCtx& ctx, uint64_t outStart) noexcept {
    const auto& list = syncs_.current();
    bool fired = false;
    for (const auto& s : list) {
        if (s->type != BASS_SYNC_POS || s->frame != frame || !s->alive()) continue;
        fire(*s, ctx, outStart);
        fired = true;
    }
    // A callback that moved the channel starts a new run of frames.
    if (fired && mixPos_.load(std::memory_order_relaxed) != frame) pushMark(ctx, outStart);
}

void Stream::fireEndSyncs(const RenderCtx& ctx, uint64_t outStart) noexcept {
    const uint64_t before = mixPos_.load(std::memory_order_relaxed);
    bool fired = false;
    for (const auto& s : syncs_.current()) {
        if (s->type != BASS_SYNC_END || !s->alive()) continue;
        fire(*s, ctx, outStart);
        fired = true;
    }
    if (fired && mixPos_.load(std::memory_order_relaxed) != before) pushMark(ctx, outStart);
}

void Stream::fire(Sync& s, const RenderCtx& ctx, uint64_t outStart) noexcept {
    if (s.onetime) s.spent.store(true, std::memory_order_release);
    if (decode_ || s.mixtime) {
        // On a decoding channel every sync is called right here: there is no
        // "heard" moment to wait for.
        s.proc(s.handle, handle_, 0, s.user);
        return;
    }
    const double dev = ctx.devBase + double(outFrames_.load(std::memory_order_relaxed) - outStart) / ctx.ratio;
    host_.queueSync(s.handle, handle_, mixPosEpoch_, dev);
}

// A seek asked from a callback inside this stream's processing (a MIXTIME
// sync moving its own channel). The rest of the block continues from `frame`.
void Stream::seekFromProcessing(uint64_t frame) {
    // Already there (a loop back to the start, called at a wrap): nothing to do,
    // and no reason to make the mixer wait for the decoder.
    if (frame == mixPos_.load(std::memory_order_relaxed)) return;
    if (decode_) {
        if (!reader_.seek(frame)) fail(BASS_ERROR_POSITION);
        mixPos_.store(frame, std::memory_order_relaxed);
        decodeEnded_.store(false);
        return;
    }
    // Playing, on the mixer's thread: ask the decoding thread to seek and wait
    // for its first chunk, a bounded short time. This waits only on the
    // decoding thread, which itself waits on nothing but the mixer consuming
    // chunks (and we drop the stale ones while waiting), never on an interface
    // thread, so it cannot deadlock. If the decoder is slower than the bound
    // (a cold disk), the rest of this block is silence and the next block
    // continues from the new position.
    const auto posted = mailbox_.post(frame, false);
    decodingThread_->wake();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    for (;;) {
        Chunk* c = ring_->front();
        if (c && int32_t(c->epoch - posted.ringEpoch) < 0) {
            ring_->pop();
            decodingThread_->wake();
            continue;
        }
        if (c || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::yield();
    }
    // The new run starts with the first chunk of the seek, found by pullRing.
    mixEpoch_ = posted.ringEpoch - 1;
    chunkOffset_ = 0;
    mixPos_.store(frame, std::memory_order_relaxed);
}

void Stream::recordForFft(const float* samples, size_t frames) noexcept {
    const uint64_t end = outFrames_.load(std::memory_order_relaxed);
    if (decode_) {
        // The FFT of a decoding channel is of the last 1024 frames returned;
        // getData's caller holds decodeMutex_, as fft() does to read them.
        const size_t keep = std::min(frames, FftMagnitudes::kFrames);
        const float* from = samples + 2 * (frames - keep);
        for (size_t i = 0, at = size_t((end - keep) % FftMagnitudes::kFrames); i < keep;) {
            const size_t run = std::min(keep - i, FftMagnitudes::kFrames - at);
            std::memcpy(lastFrames_.data() + 2 * at, from + 2 * i, run * 8);
            i += run;
            at = 0;
        }
        return;
    }
    recordForFftAt(end - frames, samples, frames);
}

// A playing channel's FFT is of what is heard, behind what the mixer has
// processed by the output's latency; an interface thread reads it. `start`:
// the output frame of samples[0].
void Stream::recordForFftAt(uint64_t start, const float* samples, size_t frames) noexcept {
    for (size_t i = 0, at = size_t(start % fftRingFrames_); i < frames; ++i) {
        fftRing_[2 * at].store(samples[2 * i], std::memory_order_relaxed);
        fftRing_[2 * at + 1].store(samples[2 * i + 1], std::memory_order_relaxed);
        if (++at == fftRingFrames_) at = 0;
    }
}

}  // namespace dravius::audio

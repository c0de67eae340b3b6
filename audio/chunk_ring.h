// The buffer between a playing stream's decoding thread (the one producer)
// and the mixer (the one consumer): a ring of fixed-size chunks of stereo
// float frames, each tagged with the seek epoch it was decoded for, the
// source frame it starts at, and whether the source ended or wrapped after it.
//
// Lock-free, on an SpscRing of chunk records (see spsc_ring.h for how a
// chunk's contents pass between the threads). All memory is allocated up front.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/spsc_ring.h"

namespace dravius::audio {

struct Chunk {
    enum Flags : uint32_t { kEnd = 1, kWrap = 2 };
    uint32_t epoch = 0;     // ring epoch it was decoded for
    uint32_t posEpoch = 0;  // position epoch of that request
    uint32_t frames = 0;
    uint32_t flags = 0;
    uint64_t startFrame = 0;
    float* samples = nullptr;  // capacity frames * 2 floats, owned by the ring
};

class ChunkRing {
public:
    ChunkRing(size_t chunks, size_t chunkFrames)
        : chunkFrames_(chunkFrames), storage_(new float[chunks * chunkFrames * 2]()), chunks_(chunks) {
        for (size_t i = 0; i < chunks; ++i) chunks_.slot(i).samples = storage_.get() + i * chunkFrames * 2;
    }

    size_t chunkFrames() const { return chunkFrames_; }

    // Producer: the next free chunk, or null when the ring is full. Running
    // ahead fills all but the last chunk; that one is kept for the first chunk
    // after a seek (`afterSeek`), which can then be decoded at once instead of
    // waiting for the mixer to drop the stale chunks ahead of it.
    Chunk* beginWrite(bool afterSeek = false) {
        const size_t count = chunks_.capacity();
        return chunks_.beginWrite(afterSeek || count < 2 ? count : count - 1);
    }
    void commitWrite() { chunks_.commitWrite(); }

    // Consumer: the oldest filled chunk, or null when empty.
    Chunk* front() { return chunks_.front(); }
    void pop() { chunks_.pop(); }
    // Consumer, after a pop: whether the producer should be woken to refill.
    // It fills the ring up and sleeps; woken only once half of it has been
    // played, it decodes many chunks a wake-up instead of one, with half
    // the ring still ahead of the mixer.
    bool wantsRefill() { return chunks_.filled() <= chunks_.capacity() / 2; }

private:
    const size_t chunkFrames_;
    std::unique_ptr<float[]> storage_;
    SpscRing<Chunk> chunks_;
};

}  // namespace dravius::audio

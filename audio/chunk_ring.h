// The buffer between a playing stream's decoding thread (the one producer)
// and the mixer (the one consumer): a ring of fixed-size chunks of stereo
// float frames, each tagged with the seek epoch it was decoded for, the
// source frame it starts at, and whether the source ended or wrapped after it.
//
// Lock-free SPSC: the producer owns `head_`, the consumer `tail_`; a chunk's
// contents are published by the release store of head_ and handed back by the
// release store of tail_. All memory is allocated up front.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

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
        : count_(chunks), chunkFrames_(chunkFrames),
          storage_(new float[chunks * chunkFrames * 2]()), chunks_(new Chunk[chunks]) {
        for (size_t i = 0; i < chunks; ++i) chunks_[i].samples = storage_.get() + i * chunkFrames * 2;
    }

    size_t chunkFrames() const { return chunkFrames_; }

    // Producer: the next free chunk, or null when the ring is full. Running
    // ahead fills all but the last chunk; that one is kept for the first chunk
    // after a seek (`afterSeek`), which can then be decoded at once instead of
    // waiting for the mixer to drop the stale chunks ahead of it.
    Chunk* beginWrite(bool afterSeek = false) {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        const size_t limit = afterSeek || count_ < 2 ? count_ : count_ - 1;
        if (head - tail_.load(std::memory_order_acquire) >= limit) return nullptr;
        return &chunks_[head % count_];
    }
    void commitWrite() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    // Consumer: the oldest filled chunk, or null when empty.
    Chunk* front() {
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) return nullptr;
        return &chunks_[tail % count_];
    }
    void pop() { tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

private:
    const size_t count_;
    const size_t chunkFrames_;
    std::unique_ptr<float[]> storage_;
    std::unique_ptr<Chunk[]> chunks_;
    std::atomic<uint64_t> head_{0};  // written by the producer
    std::atomic<uint64_t> tail_{0};  // written by the consumer
};

}  // namespace dravius::audio

// A playing stream's decoding thread: runs ahead of the mixer, filling the
// stream's ChunkRing from its SourceReader so a slow disk or a busy machine
// causes no drop-out. Seeks reach it through the SeekMailbox: each request
// carries a new ring epoch, and the thread starts over from the target with
// chunks of that epoch; the mixer drops chunks of older epochs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "audio/chunk_ring.h"
#include "audio/doorbell.h"
#include "audio/source_reader.h"

namespace dravius::audio {

// Where the decoding thread should be decoding from. Written by whoever seeks
// (interface threads, or the mixer for a seek from a MIXTIME sync) under
// `mutex`, which is held only for these few fields; read by the decoding thread.
struct SeekMailbox {
    std::mutex mutex;
    uint32_t ringEpoch = 0;  // guarded by mutex; the last request
    uint32_t posEpoch = 0;   // guarded by mutex; copied into the chunks
    uint64_t target = 0;     // guarded by mutex
    std::atomic<uint32_t> requested{0};  // == ringEpoch, readable without the mutex
    // == posEpoch, readable without the mutex. Stored after `requested`: a
    // thread that sees a new position epoch here drops the older chunks.
    std::atomic<uint32_t> posRequested{0};

    struct Posted {
        uint32_t ringEpoch;
        uint32_t posEpoch;
    };
    // Posts a seek. `newPosition` also starts a new position epoch (a seek
    // from outside, which the listener must hear at once).
    Posted post(uint64_t frame, bool newPosition) {
        std::lock_guard lock(mutex);
        target = frame;
        if (newPosition) ++posEpoch;
        requested.store(++ringEpoch, std::memory_order_seq_cst);
        posRequested.store(posEpoch, std::memory_order_seq_cst);
        return {ringEpoch, posEpoch};
    }
};

class DecodingThread {
public:
    DecodingThread(SourceReader& reader, ChunkRing& ring, SeekMailbox& mailbox);
    ~DecodingThread();  // stops and joins the thread
    DecodingThread(const DecodingThread&) = delete;
    DecodingThread& operator=(const DecodingThread&) = delete;

    // Any thread, the mixer's included (no lock, no allocation): something
    // changed (a chunk was consumed, a seek posted).
    void wake() noexcept { bell_.ring(); }

    // The ring epoch of the last chunk committed (any thread): a seek's first
    // chunk is in the ring once this reaches its epoch.
    uint32_t producedEpoch() const noexcept { return produced_.load(std::memory_order_acquire); }

    bool onThisThread() const { return std::this_thread::get_id() == thread_.get_id(); }
    // For a stream freed from its own procedure: the thread ends on return
    // from it, and is detached instead of joined.
    void requestQuit() noexcept {
        quit_.store(true, std::memory_order_seq_cst);
        wake();
    }
    void detach() { thread_.detach(); }

private:
    void run();

    SourceReader& reader_;   // owned by the decoding thread while it runs
    ChunkRing& ring_;
    SeekMailbox& mailbox_;
    Doorbell bell_;  // rung by whoever changed something the thread waits for
    std::atomic<bool> quit_{false};
    std::atomic<uint32_t> produced_{~0u};  // written by the decoding thread
    std::thread thread_;
};

}  // namespace dravius::audio

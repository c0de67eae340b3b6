#include "audio/decoding_thread.h"

#include <chrono>

namespace dravius::audio {

DecodingThread::DecodingThread(SourceReader& reader, ChunkRing& ring, SeekMailbox& mailbox)
    : reader_(reader), ring_(ring), mailbox_(mailbox) {
    thread_ = std::thread([this] { run(); });
}

DecodingThread::~DecodingThread() {
    quit_.store(true, std::memory_order_seq_cst);
    wake();
    if (thread_.joinable()) thread_.join();
}

void DecodingThread::run() {
    uint32_t epoch = mailbox_.requested.load() - 1;  // differs: start with the first request
    uint32_t posEpoch = 0;
    uint64_t next = 0;      // source frame the next chunk starts at
    bool finished = false;  // the source ended (or failed) for this epoch
    bool afterSeek = false; // no chunk committed yet for this epoch
    for (;;) {
        // The count is read before quit_ is looked at: the destructor sets
        // quit_ and then rings, so a ring that lands after this read keeps
        // the wait below from sleeping, and one before it shows quit_ set.
        // Read the other way round, a quit between the two reads was lost
        // and the thread slept on while its owner waited to join it.
        const uint32_t seen = bell_.rings();
        if (quit_.load(std::memory_order_acquire)) break;
        if (mailbox_.requested.load(std::memory_order_acquire) != epoch) {
            uint64_t target;
            {
                std::lock_guard lock(mailbox_.mutex);
                epoch = mailbox_.ringEpoch;
                posEpoch = mailbox_.posEpoch;
                target = mailbox_.target;
            }
            finished = !(reader_.position() == target || reader_.seek(target));
            next = target;
            afterSeek = true;
            if (finished) {
                // The source cannot go there: an empty end chunk tells the mixer.
                if (Chunk* c = ring_.beginWrite(true)) {
                    *c = Chunk{epoch, posEpoch, 0, Chunk::kEnd, target, c->samples};
                    ring_.commitWrite();
                    produced_.store(epoch, std::memory_order_release);
                }
            }
            continue;
        }
        Chunk* chunk = finished ? nullptr : ring_.beginWrite(afterSeek);
        if (!chunk) {
            bell_.wait(seen, std::nullopt);
            continue;
        }
        auto r = reader_.read(chunk->samples, ring_.chunkFrames());
        if (r.event == SourceReader::Event::Stall) {
            // A user stream with nothing yet: ask it again shortly, or as
            // soon as something changes (a seek, a chunk consumed).
            bell_.wait(seen, std::chrono::milliseconds(5));
            continue;
        }
        if (mailbox_.requested.load(std::memory_order_acquire) != epoch) continue;  // stale already
        chunk->epoch = epoch;
        chunk->posEpoch = posEpoch;
        chunk->frames = uint32_t(r.frames);
        chunk->startFrame = next;
        chunk->flags = r.event == SourceReader::Event::End    ? uint32_t(Chunk::kEnd)
                       : r.event == SourceReader::Event::Wrap ? uint32_t(Chunk::kWrap)
                                                              : 0u;
        ring_.commitWrite();
        produced_.store(epoch, std::memory_order_release);
        afterSeek = false;
        next = r.event == SourceReader::Event::Wrap ? 0 : next + r.frames;
        if (r.event == SourceReader::Event::End) finished = true;
    }
}

}  // namespace dravius::audio

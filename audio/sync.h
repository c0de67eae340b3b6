// Syncs: callbacks at a position of a channel (BASS_SYNC_POS) or at its end or
// wrap (BASS_SYNC_END). The processing thread finds them as it processes the
// channel's frames: a MIXTIME sync is called right there, on that thread;
// any other is queued and called on the library's sync thread when its frame
// is heard.
//
// Threads: add/remove/clear on any thread, serialised by the list's mutex,
// which the processing thread never takes; the processing thread reads the
// published snapshot (see snapshot.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/bass.h"
#include "audio/snapshot.h"

namespace dravius::audio {

struct Sync {
    HSYNC handle = 0;
    DWORD type = 0;        // BASS_SYNC_POS, BASS_SYNC_END or BASS_SYNC_META
    bool mixtime = false;
    bool onetime = false;
    uint64_t frame = 0;    // BASS_SYNC_POS: the frame it fires at
    SYNCPROC* proc = nullptr;
    void* user = nullptr;
    // Set by remove()/clear(): never called again. Any thread.
    std::atomic<bool> removed{false};
    // A ONETIME sync that has fired (or been queued to): the processing
    // thread passes it by from then on. Set by the processing thread.
    std::atomic<bool> spent{false};

    bool alive() const { return !removed.load(std::memory_order_acquire) && !spent.load(std::memory_order_acquire); }
};

class SyncList {
public:
    using List = std::vector<std::shared_ptr<Sync>>;

    explicit SyncList(ProcessingGuard& guard) : syncs_(guard) {}

    void add(std::shared_ptr<Sync> sync);
    bool remove(HSYNC handle);  // false when not on this list
    void clear();

    // Processing thread, inside a guard block.
    const List& current() const { return *syncs_.load(); }
    // Any other thread: the live syncs of `type`, copied under the writers' mutex.
    List ofType(DWORD type);

    // The nearest POS sync frame in (from, to], if any (processing thread).
    std::optional<uint64_t> nextPosition(uint64_t from, uint64_t to) const;

private:
    std::mutex mutex_;  // serialises writers; never taken by the processing thread
    Snapshot<List> syncs_;
};

}  // namespace dravius::audio

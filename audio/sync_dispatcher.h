// The library thread that calls non-MIXTIME syncs when their frame is heard.
// The mixer queues each sync it passes (lock-free, single producer: the
// mixing thread) with the device frame it is output at; this thread takes
// them in order and calls each once the output's heard frame reaches it.
// It also frees what callbacks on the mixing thread retired. With nothing
// queued or waiting it sleeps until a sync is queued, housekeeping is asked
// for, or it must stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "audio/bass.h"
#include "audio/doorbell.h"
#include "audio/spsc_ring.h"

namespace dravius::audio {

struct SyncEvent {
    HSYNC sync = 0;
    HSTREAM channel = 0;
    uint32_t posEpoch = 0;  // the channel's position epoch when it was mixed
    double devFrame = 0;    // when it is heard
};

class SyncDispatcher {
public:
    using Deliver = std::function<void(const SyncEvent&)>;
    using Heard = std::function<double()>;
    using Housekeeping = std::function<void()>;

    SyncDispatcher(Deliver deliver, Heard heard, Housekeeping housekeeping);
    ~SyncDispatcher();  // stops and joins the thread

    // Mixing thread only. Drops the event when the queue is full.
    void push(const SyncEvent& e) noexcept;
    // Any thread, the mixing thread included: run the housekeeping soon.
    void requestHousekeeping() noexcept { bell_.ring(); }
    // Any thread but the mixing one (a download's new metadata): delivered
    // as soon as this thread comes round, whatever is heard.
    void post(const SyncEvent& e);

private:
    void run();

    static constexpr size_t kCapacity = 1024;
    SpscRing<SyncEvent> queue_{kCapacity};  // mixing thread -> this thread
    Doorbell bell_;                         // rung by push, housekeeping requests and quitting
    std::atomic<bool> quit_{false};         // set by the destructor
    Deliver deliver_;
    Heard heard_;
    Housekeeping housekeeping_;
    std::mutex postedMutex_;
    std::deque<SyncEvent> posted_;  // guarded by postedMutex_
    std::thread thread_;
};

}  // namespace dravius::audio

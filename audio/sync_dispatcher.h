// The library thread that calls non-MIXTIME syncs when their frame is heard.
// The mixer queues each sync it passes (lock-free, single producer: the
// mixing thread) with the device frame it is output at; this thread takes
// them in order and calls each once the output's heard frame reaches it.
// It also frees, now and then, what callbacks on the mixing thread retired.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "audio/bass.h"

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
    // Any other thread (a download's metadata): delivered as soon as the
    // thread comes round, whatever is heard.
    void post(const SyncEvent& e);

private:
    void run();

    static constexpr size_t kCapacity = 1024;
    std::array<SyncEvent, kCapacity> queue_;
    std::atomic<uint64_t> head_{0};  // written by the mixing thread
    std::atomic<uint64_t> tail_{0};  // written by the dispatcher thread
    Deliver deliver_;
    Heard heard_;
    Housekeeping housekeeping_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool quit_ = false;  // guarded by mutex_
    std::deque<SyncEvent> posted_;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace dravius::audio

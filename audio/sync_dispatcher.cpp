#include "audio/sync_dispatcher.h"

#include <chrono>

namespace dravius::audio {

SyncDispatcher::SyncDispatcher(Deliver deliver, Heard heard, Housekeeping housekeeping)
    : deliver_(std::move(deliver)), heard_(std::move(heard)), housekeeping_(std::move(housekeeping)) {
    thread_ = std::thread([this] { run(); });
}

SyncDispatcher::~SyncDispatcher() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void SyncDispatcher::push(const SyncEvent& e) noexcept {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) >= kCapacity) return;
    queue_[head % kCapacity] = e;
    head_.store(head + 1, std::memory_order_release);
}

void SyncDispatcher::post(const SyncEvent& e) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(e);
    }
    cv_.notify_all();
}

void SyncDispatcher::run() {
    std::deque<SyncEvent> waiting;  // taken from the queue, not heard yet
    std::deque<SyncEvent> posted;   // taken from posted_, to deliver now
    unsigned ticks = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // A few milliseconds is well below what a listener can tell
            // apart; with nothing pending, wake less often. Events are queued
            // as they are mixed, at least an output period before they are heard.
            const bool pending = !waiting.empty() || head_.load(std::memory_order_acquire) != tail_.load();
            cv_.wait_for(lock, std::chrono::milliseconds(pending ? 3 : 10),
                         [this] { return quit_ || !posted_.empty(); });
            if (quit_) return;
            posted.swap(posted_);
        }
        for (const SyncEvent& e : posted) deliver_(e);
        posted.clear();
        const uint64_t head = head_.load(std::memory_order_acquire);
        for (uint64_t t = tail_.load(std::memory_order_relaxed); t < head; ++t) waiting.push_back(queue_[t % kCapacity]);
        tail_.store(head, std::memory_order_release);
        if (!waiting.empty()) {
            const double heard = heard_();
            while (!waiting.empty() && waiting.front().devFrame <= heard) {
                const SyncEvent e = waiting.front();
                waiting.pop_front();
                deliver_(e);
            }
        }
        if (++ticks % 8 == 0) housekeeping_();
    }
}

}  // namespace dravius::audio

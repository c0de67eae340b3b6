#include "audio/sync_dispatcher.h"

#include <chrono>
#include <deque>

namespace dravius::audio {

namespace {
// While syncs wait to be heard, how often the heard frame is read again. A
// few milliseconds is well below what a listener can tell apart; syncs are
// queued as they are mixed, at least an output period before they are heard.
constexpr std::chrono::milliseconds kPendingPoll{3};
}  // namespace

SyncDispatcher::SyncDispatcher(Deliver deliver, Heard heard, Housekeeping housekeeping)
    : deliver_(std::move(deliver)), heard_(std::move(heard)), housekeeping_(std::move(housekeeping)) {
    thread_ = std::thread([this] { run(); });
}

SyncDispatcher::~SyncDispatcher() {
    quit_.store(true, std::memory_order_release);
    bell_.ring();
    thread_.join();
}

void SyncDispatcher::push(const SyncEvent& e) noexcept {
    if (queue_.push(e)) bell_.ring();
}

void SyncDispatcher::post(const SyncEvent& e) {
    {
        std::lock_guard lock(postedMutex_);
        posted_.push_back(e);
    }
    bell_.ring();
}

void SyncDispatcher::run() {
    std::deque<SyncEvent> waiting;  // taken from the queue, not heard yet
    std::deque<SyncEvent> posted;   // taken from posted_, delivered at once
    for (;;) {
        // Read before looking for work: a ring after this wakes the wait below.
        const uint32_t seen = bell_.rings();
        if (quit_.load(std::memory_order_acquire)) return;
        {
            std::lock_guard lock(postedMutex_);
            posted.swap(posted_);
        }
        for (const SyncEvent& e : posted) deliver_(e);
        posted.clear();
        for (SyncEvent* e; (e = queue_.front()) != nullptr; queue_.pop()) waiting.push_back(*e);
        if (!waiting.empty()) {
            const double heard = heard_();
            while (!waiting.empty() && waiting.front().devFrame <= heard) {
                const SyncEvent e = waiting.front();
                waiting.pop_front();
                deliver_(e);
            }
        }
        housekeeping_();
        bell_.wait(seen, waiting.empty() ? std::nullopt : std::optional<std::chrono::nanoseconds>(kPendingPoll));
    }
}

}  // namespace dravius::audio

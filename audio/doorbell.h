// Wakes one sleeping thread from any other, the mixing thread included: ring()
// takes no lock and makes a system call only while the sleeper sleeps.
//
// Threads: ring() and rings() on any thread; wait() on the one thread that
// sleeps on it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace dravius::audio {

class Doorbell {
public:
    // Any thread: wakes the sleeper, or keeps it from falling asleep on the
    // count it read before.
    void ring() noexcept;
    // The count of rings so far, read before looking for work.
    uint32_t rings() const noexcept { return rings_.load(std::memory_order_acquire); }
    // Sleeps while no ring came since `seen` was read, at most `timeout`
    // (none: until a ring). May return early, as a condition wait may.
    void wait(uint32_t seen, std::optional<std::chrono::nanoseconds> timeout) noexcept;

private:
    std::atomic<uint32_t> rings_{0};
    std::atomic<bool> sleeping_{false};  // written by the sleeper
};

}  // namespace dravius::audio

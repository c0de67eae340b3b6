#include "audio/doorbell.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace dravius::audio {

namespace {

long futex(std::atomic<uint32_t>& word, int op, uint32_t value, const timespec* timeout) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), op, value, timeout, nullptr, 0);
}

}  // namespace

// Both sides store, then read the other's word, all sequentially consistent:
// either the ringer sees the sleeper about to sleep and wakes it, or the
// sleeper sees the new count and does not sleep (the kernel compares the
// count again before it puts the thread to sleep).
void Doorbell::ring() noexcept {
    rings_.fetch_add(1, std::memory_order_seq_cst);
    if (sleeping_.load(std::memory_order_seq_cst)) futex(rings_, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

void Doorbell::wait(uint32_t seen, std::optional<std::chrono::nanoseconds> timeout) noexcept {
    sleeping_.store(true, std::memory_order_seq_cst);
    if (rings_.load(std::memory_order_seq_cst) == seen) {
        timespec ts{};
        if (timeout) {
            ts.tv_sec = time_t(timeout->count() / 1000000000);
            ts.tv_nsec = long(timeout->count() % 1000000000);
        }
        futex(rings_, FUTEX_WAIT_PRIVATE, seen, timeout ? &ts : nullptr);
    }
    sleeping_.store(false, std::memory_order_relaxed);
}

}  // namespace dravius::audio

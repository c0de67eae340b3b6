// A ring of slots between one producer thread and one consumer thread, with
// no lock and no allocation after construction. The producer fills the next
// free slot in place and commits it; the consumer reads the oldest committed
// slot in place and pops it. A slot's contents are published by the release
// store of head_ and handed back by the release store of tail_.
//
// Threads: beginWrite/commitWrite/push on the producer only, front/pop on the
// consumer only; debug builds check that each side keeps to one thread.
// slot() is for setting the slots up before either thread uses the ring.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/thread_check.h"

namespace dravius::audio {

template <class T>
class SpscRing {
public:
    explicit SpscRing(size_t capacity) : capacity_(capacity), slots_(new T[capacity]()) {}
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    size_t capacity() const noexcept { return capacity_; }
    T& slot(size_t i) noexcept { return slots_[i]; }

    // Producer: the next free slot while fewer than `limit` slots are
    // filled (at most the capacity), else null.
    T* beginWrite(size_t limit) noexcept {
        producer_.check();
        const uint64_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= limit) return nullptr;
        return &slots_[head % capacity_];
    }
    T* beginWrite() noexcept { return beginWrite(capacity_); }
    void commitWrite() noexcept {
        producer_.check();
        head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    // Producer: copies `value` in; false (nothing queued) when the ring is full.
    bool push(const T& value) noexcept {
        T* slot = beginWrite();
        if (!slot) return false;
        *slot = value;
        commitWrite();
        return true;
    }

    // Consumer: the oldest filled slot, or null when empty.
    T* front() noexcept {
        consumer_.check();
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) return nullptr;
        return &slots_[tail % capacity_];
    }
    void pop() noexcept {
        consumer_.check();
        tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    // Consumer: how many slots are filled now (more may be on their way).
    size_t filled() noexcept {
        consumer_.check();
        return size_t(head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_relaxed));
    }

private:
    const size_t capacity_;
    std::unique_ptr<T[]> slots_;
    std::atomic<uint64_t> head_{0};  // written by the producer
    std::atomic<uint64_t> tail_{0};  // written by the consumer
    ThreadCheck producer_;
    ThreadCheck consumer_;
};

}  // namespace dravius::audio

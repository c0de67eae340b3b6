// A record shared between threads without a lock, under a sequence counter:
// a writer makes the counter odd, stores the record as 32-bit atomic words,
// and makes the counter even again; a reader copies the words and keeps the
// copy only if the counter was even and unchanged around it. No side ever
// waits on another: a reader that meets a writer simply tries again (or, with
// tryLoad, later), and a writer never waits for readers.
//
// Threads: load()/tryLoad() on any thread. Writers::One: store() on one
// thread only (debug builds check it). Writers::Many: store() on any thread;
// concurrent writers take turns on the counter, each waiting only for the
// few stores of another.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "audio/thread_check.h"

namespace dravius::audio {

enum class Writers { One, Many };

template <class T, Writers W>
class Seqlock {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0);
    static constexpr size_t kWords = sizeof(T) / 4;

public:
    Seqlock() noexcept : Seqlock(T{}) {}
    explicit Seqlock(const T& initial) noexcept { storeWords(initial); }

    void store(const T& value) noexcept {
        const uint32_t s = beginWrite();
        std::atomic_thread_fence(std::memory_order_release);
        storeWords(value);
        seq_.store(s + 2, std::memory_order_release);
    }

    // The record, never a mix of two writes; false when a writer was busy.
    // `seq`, when given, receives the counter of the record read.
    bool tryLoad(T& out, uint32_t* seq = nullptr) const noexcept {
        const uint32_t s1 = seq_.load(std::memory_order_acquire);
        if (s1 & 1) return false;
        std::array<uint32_t, kWords> w;
        for (size_t i = 0; i < kWords; ++i) w[i] = words_[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (seq_.load(std::memory_order_relaxed) != s1) return false;
        std::memcpy(static_cast<void*>(&out), w.data(), sizeof(T));
        if (seq) *seq = s1;
        return true;
    }

    T load() const noexcept {
        T out;
        while (!tryLoad(out)) {
        }
        return out;
    }

    // The counter now: even and unchanged while no write happens.
    uint32_t sequence() const noexcept { return seq_.load(std::memory_order_acquire); }

private:
    // Makes the counter odd and returns its even value before.
    uint32_t beginWrite() noexcept {
        if constexpr (W == Writers::One) {
            writer_.check();
            const uint32_t s = seq_.load(std::memory_order_relaxed);
            seq_.store(s + 1, std::memory_order_relaxed);
            return s;
        } else {
            uint32_t s = seq_.load(std::memory_order_relaxed);
            for (;;) {
                if ((s & 1) == 0 &&
                    seq_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
                    return s;
                s = seq_.load(std::memory_order_relaxed);
            }
        }
    }

    void storeWords(const T& value) noexcept {
        std::array<uint32_t, kWords> w;
        std::memcpy(w.data(), &value, sizeof(T));
        for (size_t i = 0; i < kWords; ++i) words_[i].store(w[i], std::memory_order_relaxed);
    }

    std::atomic<uint32_t> seq_{0};  // even: stable; odd: a writer is storing
    std::array<std::atomic<uint32_t>, kWords> words_{};
    [[no_unique_address]] ThreadCheck writer_;  // Writers::One only
};

}  // namespace dravius::audio

// A one-record mailbox carrying an effect's parameters from whichever thread
// sets them to the mixing thread that uses them.
//
// The record is kept as 32-bit atomic words under a sequence counter (a
// seqlock): a writer makes the counter odd, stores the words, makes it even
// again. No side ever blocks on another: the mixing thread's take() never
// waits (a record caught half-written is simply taken on the next block), and
// publish()/read() only spin for the few stores of a concurrent writer.
//
// Threads: publish() and read() on any thread, including a callback on the
// mixing thread; take() on the mixing thread only (it owns `seen_`).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace dravius::audio {

template <class T>
class ParamMailbox {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0);
    static constexpr size_t kWords = sizeof(T) / 4;

public:
    explicit ParamMailbox(const T& initial) noexcept {
        store(initial);
        seq_.store(2, std::memory_order_release);
    }

    // Replaces the record; the mixing thread sees it at its next take().
    void publish(const T& value) noexcept {
        uint32_t s = seq_.load(std::memory_order_relaxed);
        for (;;) {
            if ((s & 1) == 0 &&
                seq_.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
                break;
            }
            s = seq_.load(std::memory_order_relaxed);
        }
        std::atomic_thread_fence(std::memory_order_release);
        store(value);
        seq_.store(s + 2, std::memory_order_release);
    }

    // The record last published, never a mix of two.
    T read() const noexcept {
        T out;
        while (!tryLoad(out, nullptr)) {
        }
        return out;
    }

    // An effect's setParameters(): copies the caller's record (which may be
    // unaligned), checks it with `valid` and publishes it; false, with nothing
    // changed, for a null pointer or a record `valid` refuses.
    bool publishChecked(const void* raw, bool (*valid)(const T&) noexcept) noexcept {
        if (!raw) return false;
        T value;
        std::memcpy(&value, raw, sizeof(T));
        if (!valid(value)) return false;
        publish(value);
        return true;
    }

    // An effect's getParameters(): the record last published into the
    // caller's memory; nothing for a null pointer.
    void readInto(void* raw) const noexcept {
        if (!raw) return;
        const T value = read();
        std::memcpy(raw, &value, sizeof(T));
    }

    // Mixing thread: true and `out` filled when a record was published since
    // the last successful take(); false when there is nothing new, or a writer
    // is busy right now (the record is then taken next time).
    bool take(T& out) noexcept {
        uint32_t s = 0;
        if (seq_.load(std::memory_order_acquire) == seen_ || !tryLoad(out, &s)) {
            return false;
        }
        seen_ = s;
        return true;
    }

private:
    void store(const T& value) noexcept {
        std::array<uint32_t, kWords> w;
        std::memcpy(w.data(), &value, sizeof(T));
        for (size_t i = 0; i < kWords; ++i) words_[i].store(w[i], std::memory_order_relaxed);
    }

    bool tryLoad(T& out, uint32_t* seqOut) const noexcept {
        const uint32_t s1 = seq_.load(std::memory_order_acquire);
        if (s1 & 1) return false;
        std::array<uint32_t, kWords> w;
        for (size_t i = 0; i < kWords; ++i) w[i] = words_[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (seq_.load(std::memory_order_relaxed) != s1) return false;
        std::memcpy(&out, w.data(), sizeof(T));
        if (seqOut) *seqOut = s1;
        return true;
    }

    std::atomic<uint32_t> seq_{0};  // even: stable; odd: a writer is storing
    std::array<std::atomic<uint32_t>, kWords> words_{};
    uint32_t seen_ = 0;  // mixing thread: the counter of the record last taken
};

}  // namespace dravius::audio

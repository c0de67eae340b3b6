// Snapshots: immutable values (a channel's chain, its syncs, the mixer's
// list of playing channels) that a thread processing audio reads without a
// lock while interface threads replace them whole (read-copy-update).
//
// The processing thread brackets each block with enter()/leave(); an
// interface thread stores the new snapshot and then synchronize()s, which
// waits (spinning and yielding on the caller's thread, never blocking the
// processor) until a block that might still see the old snapshot has left.
// Called from inside such a block on the processing thread itself (a callback
// changing its own channel), it must not wait: the old snapshot is kept in a
// pending list instead and freed by a later call from outside.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dravius::audio {

class ProcessingGuard {
public:
    ProcessingGuard() = default;
    ProcessingGuard(const ProcessingGuard&) = delete;
    ProcessingGuard& operator=(const ProcessingGuard&) = delete;
    ~ProcessingGuard() { reclaim(); }

    // Processing thread. Blocks nest only across different guards.
    void enter() noexcept {
        seq_.fetch_add(1, std::memory_order_seq_cst);
        push(this);
    }
    void leave() noexcept {
        pop(this);
        seq_.fetch_add(1, std::memory_order_seq_cst);
    }

    // True when the calling thread is inside a block of this guard.
    bool insideHere() const noexcept {
        for (int i = 0; i < depth_ && i < kMaxDepth; ++i)
            if (stack_[i] == this) return true;
        return false;
    }

    // Any thread, after publishing a new snapshot with a seq_cst store.
    // Returns false (without waiting) when called from inside a block here.
    bool synchronize() const noexcept {
        if (insideHere()) return false;
        const uint64_t s = seq_.load(std::memory_order_seq_cst);
        if (s & 1)
            while (seq_.load(std::memory_order_acquire) == s) std::this_thread::yield();
        return true;
    }

    // Frees `old` once no block can see it: now (after synchronize) or, from
    // inside a block, later. `old` must be safe to destroy on the caller's
    // thread or on whichever interface thread calls reclaim().
    void retire(std::function<void()> old) {
        if (synchronize()) {
            old();
            reclaim();
            return;
        }
        std::lock_guard lock(pendingMutex_);
        pending_.push_back(std::move(old));
    }

    // Frees what was retired from inside blocks. Not from inside a block.
    void reclaim() {
        std::vector<std::function<void()>> done;
        {
            std::lock_guard lock(pendingMutex_);
            if (pending_.empty()) return;
            done.swap(pending_);
        }
        if (!synchronize()) {  // still inside: put them back
            std::lock_guard lock(pendingMutex_);
            for (auto& d : done) pending_.push_back(std::move(d));
            return;
        }
        for (auto& d : done) d();
    }

private:
    static void push(const ProcessingGuard* g) noexcept {
        if (depth_ < kMaxDepth) stack_[depth_] = g;
        ++depth_;
    }
    static void pop(const ProcessingGuard*) noexcept { --depth_; }

    static constexpr int kMaxDepth = 8;
    static thread_local const ProcessingGuard* stack_[kMaxDepth];
    static thread_local int depth_;

    std::atomic<uint64_t> seq_{0};  // odd while a block runs; written by the processing thread
    std::mutex pendingMutex_;
    std::vector<std::function<void()>> pending_;  // guarded by pendingMutex_
};

// Holds a pointer to an immutable T, replaced as a whole. Readers (the
// processing thread, inside a guard block) load(); writers serialise among
// themselves with their own mutex and replace() the snapshot under it.
template <class T>
class Snapshot {
public:
    explicit Snapshot(ProcessingGuard& guard) : guard_(guard), current_(new T()) {}
    ~Snapshot() { delete current_.load(); }

    const T* load() const noexcept { return current_.load(std::memory_order_seq_cst); }

    // One writer's change: under `writers`, `change(current)` returns the
    // next snapshot (a std::unique_ptr<T>), or nullptr to leave it as it is.
    // The old one is retired after unlocking, since a callback on the
    // processing thread may need that mutex while retiring waits for it.
    // True when the snapshot was replaced.
    template <class Change>
    bool replace(std::mutex& writers, Change&& change) {
        const T* old;
        {
            std::lock_guard lock(writers);
            std::unique_ptr<T> next = change(*load());
            if (!next) return false;
            old = current_.exchange(next.release(), std::memory_order_seq_cst);
        }
        guard_.retire([old] { delete old; });
        return true;
    }

private:
    ProcessingGuard& guard_;
    std::atomic<const T*> current_;
};

}  // namespace dravius::audio

// A debug-build check that one side of a lock-free structure is only ever
// used from one thread: the first thread that calls check() owns it, and a
// call from any other thread stops the program. Release builds check nothing
// and the object is empty.
#pragma once

#ifndef NDEBUG
#include <atomic>
#include <cassert>
#include <thread>
#endif

namespace dravius::audio {

class ThreadCheck {
public:
    void check() noexcept {
#ifndef NDEBUG
        std::thread::id owner;
        const std::thread::id self = std::this_thread::get_id();
        if (!owner_.compare_exchange_strong(owner, self, std::memory_order_relaxed))
            assert(owner == self && "a single-thread side of a lock-free structure was used from a second thread");
#endif
    }

private:
#ifndef NDEBUG
    std::atomic<std::thread::id> owner_{};  // the first caller's; never changes after
#endif
};

}  // namespace dravius::audio

// A render function for tests that records what the output asks of it, all
// in atomics so that the output's thread and the test's can share it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "audio/device/output.h"

namespace dravius::audio::test {

inline int64_t monotonicNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct RenderProbe {
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> frames{0};       // all frames rendered
    std::atomic<int> inside{0};            // render calls running now
    std::atomic<int64_t> firstNanos{-1};   // when the first call came
    std::atomic<int64_t> lastNanos{-1};    // when the latest call came
    std::atomic<uint64_t> framesBeforeLast{0};  // frames rendered before the latest call
    std::atomic<uint64_t> minFrames{UINT64_MAX};
    std::atomic<uint64_t> maxFrames{0};

    // Renders silence and notes each call.
    RenderFn fn() {
        return [this](float* out, size_t n) {
            inside.fetch_add(1);
            const int64_t now = monotonicNanos();
            int64_t unset = -1;
            firstNanos.compare_exchange_strong(unset, now);
            framesBeforeLast.store(frames.load());
            lastNanos.store(now);
            for (size_t i = 0; i < 2 * n; ++i) out[i] = 0.0f;
            if (n < minFrames.load()) minFrames.store(n);
            if (n > maxFrames.load()) maxFrames.store(n);
            frames.fetch_add(n);
            calls.fetch_add(1);
            inside.fetch_sub(1);
        };
    }
};

// For what runs on a real-time device thread: checks `done` every few
// milliseconds until it holds or `limit` passes; returns whether it held.
// The limit is generous for a loaded two-core machine under ThreadSanitizer:
// only a test that fails waits that long.
inline bool pollUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

}  // namespace dravius::audio::test

// The no-sound output (device 0): pulls one period of frames at a time on a
// thread of its own, clocked in real time, and drops them, so that positions
// advance as if a device played them.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "audio/device/output.h"

namespace dravius::audio {

class NullOutput final : public Output {
public:
    // Starts the thread at once; render is called one period per period.
    NullOutput(uint32_t rate, RenderFn render, const OutputConfig& config);
    ~NullOutput() override;

    uint32_t rate() const override { return rate_; }
    // 0 or one period: the period being "played" right now.
    uint64_t latencyFrames() const override { return held_.load(std::memory_order_acquire); }
    uint64_t heardFrames() const override { return heard_.load(std::memory_order_acquire); }
    // Drops the period being played; the next render comes at the next tick.
    void flush() override;
    const char* backend() const override { return "none"; }

private:
    void run();

    const uint32_t rate_;
    const size_t periodFrames_;
    const uint32_t bufferMs_;      // how late the clock may fall before it restarts
    RenderFn render_;              // called on thread_ only
    std::vector<float> buffer_;    // thread_'s, sized once here
    std::atomic<uint64_t> held_{0};      // written by thread_ and flush(), read anywhere
    std::atomic<uint64_t> rendered_{0};  // written by thread_ after each render, read anywhere
    std::atomic<uint64_t> heard_{0};     // only ever raised, by thread_ and flush(); read anywhere
    std::atomic<bool> running_{true};    // cleared by the destructor
    std::thread thread_;                 // started last, joined by the destructor
};

}  // namespace dravius::audio

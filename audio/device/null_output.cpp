#include "audio/device/null_output.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

#include "audio/device/thread_priority.h"

namespace dravius::audio {
namespace {

constexpr int64_t kNanos = 1'000'000'000;

int64_t nowNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * kNanos + ts.tv_nsec;
}

void sleepUntil(int64_t deadline) {
    timespec ts{};
    ts.tv_sec = time_t(deadline / kNanos);
    ts.tv_nsec = long(deadline % kNanos);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// Split so that the product cannot overflow in a run of any length.
int64_t framesToNanos(uint64_t frames, uint32_t rate) {
    return int64_t(frames / rate) * kNanos + int64_t(frames % rate) * kNanos / rate;
}

// Raises `value` to at least `to`: the thread and a flush both move the heard
// count on, and whichever comes second must not take it back.
void raiseTo(std::atomic<uint64_t>& value, uint64_t to) {
    uint64_t now = value.load(std::memory_order_relaxed);
    while (now < to && !value.compare_exchange_weak(now, to, std::memory_order_acq_rel)) {
    }
}

}  // namespace

NullOutput::NullOutput(uint32_t rate, RenderFn render, const OutputConfig& config)
    : rate_(rate),
      periodFrames_(std::max<size_t>(1, size_t(rate) * std::clamp<uint32_t>(config.periodMs, 1, 1000) / 1000)),
      bufferMs_(config.bufferMs),
      render_(std::move(render)),
      buffer_(periodFrames_ * 2) {
    thread_ = std::thread([this] { run(); });
}

// Any thread but the output's: what was rendered is dropped, so all of it counts as heard.
void NullOutput::flush() {
    held_.store(0, std::memory_order_release);
    raiseTo(heard_, rendered_.load(std::memory_order_acquire));
}

NullOutput::~NullOutput() {
    running_.store(false, std::memory_order_release);
    thread_.join();
}

// Output thread. Deadlines are absolute and derived from the frame count, so
// rounding never accumulates and the rate holds over any span: a late wake-up
// is made up by rendering the missed periods back to back, as a device would
// drain its buffer. Only a stall longer than that buffer (a suspended
// machine, a debugger) starts the clock afresh instead of a long burst.
void NullOutput::run() {
    raiseThreadPriority();
    int64_t start = nowNanos();
    uint64_t frames = 0;
    const int64_t periodNanos = int64_t(periodFrames_) * kNanos / rate_;
    const int64_t slack = std::max(4 * periodNanos, int64_t(bufferMs_) * 1'000'000);
    while (running_.load(std::memory_order_acquire)) {
        render_(buffer_.data(), periodFrames_);
        held_.store(periodFrames_, std::memory_order_release);
        // The period just rendered is the one playing; all before it was heard.
        const uint64_t rendered = rendered_.fetch_add(periodFrames_, std::memory_order_acq_rel);
        raiseTo(heard_, rendered);
        frames += periodFrames_;
        const int64_t deadline = start + framesToNanos(frames, rate_);
        const int64_t now = nowNanos();
        if (now - deadline > slack) {
            start = now;
            frames = 0;
            continue;
        }
        sleepUntil(deadline);
    }
}

}  // namespace dravius::audio

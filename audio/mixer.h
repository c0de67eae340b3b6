// The mixer: the Output's render callback ("the mixing thread"). For each
// playing stream it pulls, processes, resamples and sums frames; it keeps the
// device frame counter that positions are measured against and the CPU load.
//
// Threads: render() runs on the output's thread only. It never allocates,
// does I/O or takes a lock an interface thread holds while waiting on it: it
// works from its own snapshot of the playing streams, which add()/remove()
// (interface threads) replace RCU style (see snapshot.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/snapshot.h"

namespace dravius::audio {

class Stream;

class Mixer {
public:
    // `deviceRate`: the rate the output runs at, which is known only once the
    // output is open; `globalVolume`: BASS_CONFIG_GVOL_STREAM, 0..10000. Both
    // are read on every block. `keptFrames`: how many of the latest device
    // frames it keeps for rerender(), the most it can render again (0: none).
    Mixer(const std::atomic<uint32_t>& deviceRate, const std::atomic<uint32_t>& globalVolume,
          size_t keptFrames = 0);
    ~Mixer();

    void render(float* out, size_t frames) noexcept;
    // Renders again the last `frames` device frames render() made, which the
    // output still holds unheard and can replace, for the channels whose
    // effects changed since (see Stream::rerender), so that the change is
    // heard as soon as the output plays what it rewrites rather than after
    // all it holds. Returns how many of the most recent frames it wrote to
    // `out`, oldest first (0: nothing changed there; the output keeps what it
    // has). The frame counter, positions and syncs stay as they are. Output's
    // thread, between renders.
    size_t rerender(float* out, size_t frames) noexcept;
    size_t keptFrames() const noexcept { return kept_; }

    void add(std::shared_ptr<Stream> stream);
    void remove(const Stream* stream);
    void clear();

    // Frees playing lists retired by callbacks on the mixing thread. Not on it.
    void reclaim() { guard_.reclaim(); }

    // Frames rendered since the start (any thread).
    uint64_t framesRendered() const { return frames_.load(std::memory_order_acquire); }
    // Percent of real time spent in render(), smoothed over about a second.
    float cpu() const { return cpu_.load(std::memory_order_relaxed); }
    // True when the last render() mixed no stream: it was silence, and every
    // render will be until a stream plays, which flushes the output (see
    // OutputConfig::silent). Any thread.
    bool idle() const { return idle_.load(std::memory_order_acquire); }
    // True on a mixing thread while it renders (a callback running there).
    static bool inRender() noexcept;

private:
    void keepMixed(const float* mix, uint64_t devStart, size_t frames) noexcept;

    using List = std::vector<std::shared_ptr<Stream>>;
    const std::atomic<uint32_t>& deviceRate_;
    const std::atomic<uint32_t>& globalVolume_;
    ProcessingGuard guard_;  // brackets render()
    std::mutex listMutex_;   // serialises add/remove; never taken by render()
    Snapshot<List> list_{guard_};
    std::atomic<uint64_t> frames_{0};  // written by render()
    std::atomic<float> cpu_{0};        // written by render()
    std::atomic<bool> idle_{true};     // written by render()
    // The mix of the last kept_ device frames before it was limited for the
    // device, and the changes a rerender gathers: the output thread's,
    // allocated here.
    const size_t kept_;
    std::unique_ptr<float[]> mixed_;
    std::unique_ptr<float[]> delta_;
};

}  // namespace dravius::audio

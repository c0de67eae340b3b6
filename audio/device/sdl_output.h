// Output through SDL2's audio (ALSA and the rest), used when no PulseAudio
// server answers. SDL's dummy and disk drivers (SDL_AUDIODRIVER) serve tests.
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <string>
#include <vector>

#include "audio/device/output.h"

namespace dravius::audio {

class SdlOutput final : public Output {
public:
    // deviceName empty: SDL's default output. Throws Error(BASS_ERROR_DRIVER)
    // when SDL's audio cannot start or the device does not open.
    SdlOutput(const std::string& deviceName, uint32_t rate, RenderFn render,
              const OutputConfig& config);
    ~SdlOutput() override;  // closes the device: SDL joins its audio thread

    uint32_t rate() const override { return rate_; }
    uint64_t latencyFrames() const override { return latency_; }
    uint64_t heardFrames() const override {
        const uint64_t rendered = rendered_.load(std::memory_order_acquire);
        return rendered > latency_ ? rendered - latency_ : 0;
    }
    // SDL's callback devices cannot drop what they hold; the buffer is kept
    // short (at most two buffers of under 25 ms each in flight) so that
    // changes are heard soon.
    void flush() override {}
    // The device went away (unplugged, a write that failed): SDL stopped it.
    bool failed() const override;
    const char* backend() const override { return "sdl"; }

    // The names of SDL's output devices (its current driver's), and that
    // driver's name. Interface thread.
    static std::vector<std::string> deviceNames(std::string* driver = nullptr);

private:
    static void callback(void* self, Uint8* stream, int len);

    const uint32_t rate_;
    RenderFn render_;            // called on SDL's audio thread only
    SDL_AudioDeviceID device_ = 0;
    uint64_t latency_ = 0;       // fixed once the device is open
    bool raised_ = false;        // SDL's audio thread's: its priority was raised
    std::atomic<uint64_t> rendered_{0};  // written after each render on SDL's audio thread, read anywhere
};

}  // namespace dravius::audio

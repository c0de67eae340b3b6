// A sound output: pulls interleaved stereo float frames from the mixer on a
// real-time thread of its own and delivers them to a device.
//
// Back ends, tried for the default device (-1) in this order: PulseAudio
// through its asynchronous API (PipeWire serves it too) when a server answers,
// else SDL2 (ALSA and the rest; SDL's dummy and disk drivers serve tests).
// Device 0 is the no-sound output: a thread that pulls frames in real time and
// drops them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dravius::audio {

// Fills `frames` interleaved stereo frames at the output's rate. Runs on the
// output's real-time thread: it must not allocate, lock or block.
using RenderFn = std::function<void(float* out, size_t frames)>;

struct OutputConfig {
    uint32_t bufferMs = 200;  // how much the device may hold ahead (BASS_CONFIG_BUFFER)
    uint32_t periodMs = 20;   // how often the mixer is asked at most (BASS_CONFIG_UPDATEPERIOD)
};

struct DeviceInfo {
    std::string name;
    std::string backend;  // "pulse", "sdl", "none"
};

class Output {
public:
    virtual ~Output() = default;  // stops the thread; render is never called after it returns
    virtual uint32_t rate() const = 0;
    // Frames already rendered but not yet heard: what waits in our buffers, the
    // server's and the device's. Any thread.
    virtual uint64_t latencyFrames() const = 0;
    // Drops what is buffered ahead and asks the mixer anew at once, so that a
    // seek, a stop or a pause is heard quickly. Any thread but the output's.
    virtual void flush() = 0;
    virtual const char* backend() const = 0;
};

// The outputs that can be opened as devices 1..N, in that order.
std::vector<DeviceInfo> listOutputDevices();

// device: -1 the default output, 0 no sound, 1..N listOutputDevices()[n-1].
// render is called from the moment this returns until the Output is destroyed.
// Throws audio::Error: BASS_ERROR_ILLPARAM for an unknown device number,
// BASS_ERROR_DRIVER when it cannot be opened.
std::unique_ptr<Output> openOutput(int device, uint32_t rate, RenderFn render,
                                   const OutputConfig& config);

}  // namespace dravius::audio

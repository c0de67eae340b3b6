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
#include <utility>
#include <vector>

namespace dravius::audio {

// Fills `frames` interleaved stereo frames (2 * frames floats) at the
// output's rate. Runs on the output's real-time thread: it must not allocate,
// lock or block. `frames` varies from call to call (the device decides) and
// may be large (up to the whole buffer after a flush).
using RenderFn = std::function<void(float* out, size_t frames)>;

// True when the last render was silence and every render will be until the
// next flush(): nothing plays. Called on the output's thread after a render;
// must not block.
using SilentFn = std::function<bool()>;

// Renders anew the last `frames` frames passed to render, which the output
// can still replace; returns how many of the most recent of them it wrote to
// `out`, oldest first (0: keep what you have). Runs on the output's thread,
// between renders, under the same rules as RenderFn.
using RerenderFn = std::function<size_t(float* out, size_t frames)>;

struct OutputConfig {
    OutputConfig() = default;
    OutputConfig(uint32_t buffer, uint32_t period, SilentFn whenSilent = {})
        : bufferMs(buffer), periodMs(period), silent(std::move(whenSilent)) {}

    uint32_t bufferMs = 200;  // how much the device may hold ahead (BASS_CONFIG_BUFFER)
    uint32_t periodMs = 20;   // how often the mixer is asked at most (BASS_CONFIG_UPDATEPERIOD)
    // When set, an output may stop its device or stream once it has played
    // out all it held before the silence began, so that neither we nor a
    // sound server work for silence; flush() starts it again. Empty: the
    // output runs from opening to closing.
    SilentFn silent;
    // When set, rerender() asks it for what the output still holds unheard.
    RerenderFn rerender;
};

struct DeviceInfo {
    std::string name;     // readable, for a device menu
    std::string backend;  // "pulse", "sdl", "none"
    std::string id;       // what the back end opens it by (a pulse sink name, an SDL device name)
};

class Output {
public:
    // Stops the thread; render is never called after it returns. May run on
    // any thread but the output's own (never from inside render).
    virtual ~Output() = default;
    // Frames per second, as asked for at opening.
    virtual uint32_t rate() const = 0;
    // Frames already rendered but not yet heard: what waits in our buffers, the
    // server's and the device's. Any thread, render included.
    virtual uint64_t latencyFrames() const = 0;
    // Frames the output has asked render for since it opened that have been
    // heard: those frames less latencyFrames(), both read at one instant, so
    // a render finishing meanwhile can never make it step back (subtracting
    // latencyFrames() from a count read a moment earlier can, by a whole
    // write). Counts the frames a flush dropped as heard. It counts exactly
    // the frames passed to render, so it is on the same scale as a count the
    // render function keeps itself. Any thread, render included.
    virtual uint64_t heardFrames() const = 0;
    // Drops what is buffered ahead and asks the mixer anew at once, so that a
    // seek, a stop or a pause is heard quickly; an output stopped for silence
    // (OutputConfig::silent) runs again. Any thread but the output's.
    virtual void flush() = 0;
    // Asks the output to replace what it holds but has not played yet, from a
    // little after the frame being heard, with what OutputConfig::rerender
    // makes, on the output's thread soon after; returns at once. Outputs that
    // cannot replace queued frames do nothing, and then what they hold is
    // heard as it was. Any thread but the output's.
    virtual void rerender() {}
    // Whether rerender() does anything. Any thread.
    virtual bool rewrites() const { return false; }
    // True once the device or sound server went away: render is not called
    // any more, latencyFrames() is 0 and flush() does nothing. Any thread.
    virtual bool failed() const { return false; }
    virtual const char* backend() const = 0;
};

// The outputs that can be opened as devices 1..N, in that order: the
// PulseAudio sinks when a server answers, then SDL's output devices (those
// of a back end other than the same server). Interface thread; may take up
// to the connection timeout (about half a second) when a server hangs.
std::vector<DeviceInfo> listOutputDevices();

// device: -1 the default output, 0 no sound, 1..N listOutputDevices()[n-1].
// render is called from the moment this returns until the Output is destroyed.
// Throws audio::Error: BASS_ERROR_ILLPARAM for an unknown device number, a
// zero rate or an empty render; BASS_ERROR_DRIVER when it cannot be opened.
std::unique_ptr<Output> openOutput(int device, uint32_t rate, RenderFn render,
                                   const OutputConfig& config);

}  // namespace dravius::audio

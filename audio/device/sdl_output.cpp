#include "audio/device/sdl_output.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "audio/device/alsa_messages.h"
#include "audio/device/program_identity.h"
#include "audio/device/sdl_library.h"
#include "audio/device/thread_priority.h"
#include "audio/error.h"

namespace dravius::audio {
namespace {

// SDL counts its subsystem initialisations without a lock of its own; every
// Init/Quit of the audio subsystem goes through this one.
std::mutex& sdlMutex() {
    static std::mutex m;
    return m;
}

bool startSdlAudio() {
    std::lock_guard lock(sdlMutex());
    // The library lives inside a windowed application: SDL must not take over
    // its SIGINT/SIGTERM.
    sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    keepAlsaMessages();
    // SDL's own sound-server back ends name the stream after the program
    // too, and say it plays music. Hints of the same name in the
    // environment still win.
    const ProgramIdentity program = RunningProgram();
    sdl().SetHintWithPriority(SDL_HINT_APP_NAME, program.name.c_str(), SDL_HINT_DEFAULT);
    sdl().SetHintWithPriority(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "music", SDL_HINT_DEFAULT);
    return sdl().InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void stopSdlAudio() {
    std::lock_guard lock(sdlMutex());
    sdl().QuitSubSystem(SDL_INIT_AUDIO);
}

// SDL asks for a power of two. Each buffer stays under about 25 ms so that
// the two SDL's back ends keep in flight are heard within 50 ms of a change.
Uint16 bufferFrames(uint32_t rate, uint32_t bufferMs) {
    const uint64_t wanted = uint64_t(rate) * std::clamp<uint32_t>(bufferMs / 4, 5, 25) / 1000;
    Uint16 frames = 256;
    while (frames < 8192 && uint64_t(frames) * 2 <= wanted) frames = Uint16(frames * 2);
    return frames;
}

}  // namespace

SdlOutput::SdlOutput(const std::string& deviceName, uint32_t rate, RenderFn render,
                     const OutputConfig& config)
    : rate_(rate), render_(std::move(render)) {
    if (!startSdlAudio()) throw Error(BASS_ERROR_DRIVER, std::string("SDL audio did not start (") + sdl().GetError() + ")");
    SDL_AudioSpec want{};
    want.freq = int(rate);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = bufferFrames(rate, config.bufferMs);
    want.callback = &SdlOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the device takes, so the
    // callback always sees float stereo at our rate.
    device_ = sdl().OpenAudioDevice(deviceName.empty() ? nullptr : deviceName.c_str(), 0, &want,
                                  &have, 0);
    if (device_ == 0) {
        const char* driver = sdl().GetCurrentAudioDriver();
        std::string why = std::string("SDL audio device did not open (") + (driver ? driver : "no driver") + ": " +
                          sdl().GetError();
        if (const std::string alsa = takeAlsaMessage(); !alsa.empty()) why += "; alsa-lib: " + alsa;
        why += ")";
        stopSdlAudio();
        throw Error(BASS_ERROR_DRIVER, why);
    }
    // The dummy and disk drivers play one buffer at a time; SDL's real back
    // ends keep about two in flight (ALSA's two periods, a server's queue).
    const char* driver = sdl().GetCurrentAudioDriver();
    const bool simulated = driver && (!strcmp(driver, "dummy") || !strcmp(driver, "disk"));
    latency_ = uint64_t(have.samples) * (simulated ? 1 : 2);
    sdl().PauseAudioDevice(device_, 0);
}

SdlOutput::~SdlOutput() {
    // Returns once SDL's audio thread has ended: no callback runs after this.
    sdl().CloseAudioDevice(device_);
    stopSdlAudio();
}

bool SdlOutput::failed() const { return sdl().GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

// SDL's audio thread.
void SdlOutput::callback(void* self, Uint8* stream, int len) {
    auto* out = static_cast<SdlOutput*>(self);
    if (!out->raised_) {
        out->raised_ = true;
        raiseThreadPriority();
    }
    const size_t frames = size_t(len) / (2 * sizeof(float));
    out->render_(reinterpret_cast<float*>(stream), frames);
    out->rendered_.fetch_add(frames, std::memory_order_release);
}

std::vector<std::string> SdlOutput::deviceNames(std::string* driver) {
    std::vector<std::string> names;
    try {
        if (!startSdlAudio()) return names;
    } catch (const Error&) {
        return names;  // SDL2 is not installed: no devices of its own
    }
    if (driver) {
        const char* d = sdl().GetCurrentAudioDriver();
        *driver = d ? d : "";
    }
    const int n = sdl().GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i) {
        if (const char* name = sdl().GetAudioDeviceName(i, 0)) names.emplace_back(name);
    }
    stopSdlAudio();
    return names;
}

}  // namespace dravius::audio

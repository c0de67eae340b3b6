// Chooses and opens the output for a device number.
#include <cstring>
#include <string>

#include "audio/device/null_output.h"
#include "audio/device/output.h"
#include "audio/device/pulse_output.h"
#include "audio/device/sdl_output.h"
#include "audio/error.h"

namespace dravius::audio {
namespace {

// SDL's own PulseAudio or PipeWire back end would list the server's sinks a
// second time under other names.
bool sameServer(const std::string& sdlDriver) {
    return sdlDriver == "pulseaudio" || sdlDriver == "pipewire";
}

std::vector<DeviceInfo> pulseSinks() {
    try {
        PulseConnection conn(nullptr, PulseOutput::kConnectTimeout);
        return conn.sinks();
    } catch (const Error&) {
        return {};  // no server answers: SDL's devices only
    }
}

// PulseAudio first, then SDL (ALSA or whatever else it has). When neither
// opens, the failure says why for each, in the order they were tried.
std::unique_ptr<Output> openDefault(uint32_t rate, RenderFn render, const OutputConfig& config) {
    std::string pulseWhy;
    try {
        return std::make_unique<PulseOutput>(nullptr, std::string(), rate, render, config);
    } catch (const Error& e) {
        pulseWhy = e.what();
    }
    try {
        return std::make_unique<SdlOutput>(std::string(), rate, std::move(render), config);
    } catch (const Error& e) {
        throw Error(BASS_ERROR_DRIVER, "PulseAudio: " + pulseWhy + "; SDL: " + e.what());
    }
}

}  // namespace

std::vector<DeviceInfo> listOutputDevices() {
    std::vector<DeviceInfo> devices = pulseSinks();
    const bool haveServer = !devices.empty();
    std::string driver;
    const std::vector<std::string> names = SdlOutput::deviceNames(&driver);
    if (haveServer && sameServer(driver)) return devices;
    for (const std::string& name : names) devices.push_back({name, "sdl", name});
    return devices;
}

std::unique_ptr<Output> openOutput(int device, uint32_t rate, RenderFn render,
                                   const OutputConfig& config) {
    if (rate == 0 || !render || device < -1) throw Error(BASS_ERROR_ILLPARAM, "bad output request");
    if (device == 0) return std::make_unique<NullOutput>(rate, std::move(render), config);
    if (device == -1) return openDefault(rate, std::move(render), config);
    const std::vector<DeviceInfo> devices = listOutputDevices();
    if (size_t(device) > devices.size()) throw Error(BASS_ERROR_ILLPARAM, "no such output device");
    const DeviceInfo& info = devices[size_t(device) - 1];
    if (info.backend == "pulse") {
        return std::make_unique<PulseOutput>(nullptr, info.id, rate, std::move(render), config);
    }
    return std::make_unique<SdlOutput>(info.id, rate, std::move(render), config);
}

}  // namespace dravius::audio

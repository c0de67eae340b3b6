// SDL2's functions the fallback output uses, from SDL2 opened when that
// output is first tried (see system_library.h): only machines without a
// PulseAudio server need it, and it loads the X11, Wayland, DRM and ALSA
// libraries with it.
//
// Thread: sdl() from any thread; the first call loads the library.
#pragma once

#include <SDL2/SDL.h>

namespace dravius::audio {

struct SdlLibrary {
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_SetHintWithPriority) SetHintWithPriority;
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_QuitSubSystem) QuitSubSystem;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&SDL_GetAudioDeviceStatus) GetAudioDeviceStatus;
    decltype(&SDL_GetCurrentAudioDriver) GetCurrentAudioDriver;
    decltype(&SDL_GetNumAudioDevices) GetNumAudioDevices;
    decltype(&SDL_GetAudioDeviceName) GetAudioDeviceName;
};

// The functions. Throws Error(BASS_ERROR_DRIVER) when SDL2 cannot be loaded
// (the next call tries again).
const SdlLibrary& sdl();

}  // namespace dravius::audio

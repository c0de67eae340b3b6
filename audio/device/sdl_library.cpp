/*
 * Fills one table of SDL2 function pointers at run time and shares it across the process. The
 * first sdl() call runs load(); threads that arrive meanwhile wait for it, and later calls return
 * the same table.
 */
#include "audio/device/sdl_library.h"

#include "audio/bass.h"
#include "audio/system_library.h"

namespace dravius::audio {

namespace {

SdlLibrary load() {
    const SystemLibrary lib("libSDL2-2.0.so.0", BASS_ERROR_DRIVER);
    SdlLibrary s{};
    // The string alone picks the symbol, so the compiler cannot notice a name that does not match
    // its member.
    lib.bind(s.SetHint, "SDL_SetHint");
    lib.bind(s.SetHintWithPriority, "SDL_SetHintWithPriority");
    lib.bind(s.InitSubSystem, "SDL_InitSubSystem");
    lib.bind(s.QuitSubSystem, "SDL_QuitSubSystem");
    lib.bind(s.GetError, "SDL_GetError");
    lib.bind(s.OpenAudioDevice, "SDL_OpenAudioDevice");
    lib.bind(s.PauseAudioDevice, "SDL_PauseAudioDevice");
    lib.bind(s.CloseAudioDevice, "SDL_CloseAudioDevice");
    lib.bind(s.GetAudioDeviceStatus, "SDL_GetAudioDeviceStatus");
    lib.bind(s.GetCurrentAudioDriver, "SDL_GetCurrentAudioDriver");
    lib.bind(s.GetNumAudioDevices, "SDL_GetNumAudioDevices");
    lib.bind(s.GetAudioDeviceName, "SDL_GetAudioDeviceName");
    return s;
}

}  // namespace

const SdlLibrary& sdl() {
    // A throwing initialiser leaves it to be tried again by the next call.
    static const SdlLibrary library = load();
    return library;
}

}  // namespace dravius::audio

#include "audio_binding.h"

#include <dlfcn.h>

BassCalls RealBassCalls()
{
    return {BASS_GetVersion, BASS_Init, BASS_SetConfig, BASS_StreamCreate, BASS_StreamFree, BASS_Free};
}

ModuleLoader PlatformModuleLoader()
{
    // The program is linked against the library, so loading it by its file
    // name finds the copy already in the process and only counts a reference.
    return {[](const char* fileName) { return dlopen(fileName, RTLD_NOW); },
            [](void* module) { dlclose(module); }};
}

BassCalls bassCalls = RealBassCalls();
ModuleLoader moduleLoader = PlatformModuleLoader();
void* libraryModule = nullptr;
DWORD floatFlag = 0;

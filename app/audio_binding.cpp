#include "audio_binding.h"

#include <dlfcn.h>

#include <cstdio>

BassCalls RealBassCalls()
{
    return {BASS_GetVersion, BASS_Init,  BASS_SetConfig,     BASS_StreamCreate,
            BASS_StreamFree, BASS_Free, BASS_ErrorGetCode, BASS_ErrorGetText};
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

std::string WrongVersionReason(DWORD version)
{
    auto twoParts = [](DWORD v) { return std::to_string((v >> 8) & 0xff) + "." + std::to_string(v & 0xff); };
    return std::string(kLibraryFileName) + " is version " + twoParts(version >> 16) + ", this player needs " +
           twoParts(BASSVERSION);
}

std::string InitFailureReason()
{
    const int code = bassCalls.ErrorGetCode();
    const char* text = bassCalls.ErrorGetText();
    return "the sound device did not start (error " + std::to_string(code) + "): " +
           (text && *text ? text : "no reason given");
}

void ReportStartupFailure(const std::string& reason)
{
    std::fprintf(stderr, "dravius: %s\n", reason.c_str());
    std::fflush(stderr);
}

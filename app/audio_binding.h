// How the window reaches the audio library at start-up and shutdown: the
// library's calls that FormCreate and FormClose make, and the loader that
// takes the second reference to the library's module. Both are tables of
// function pointers that default to the real library and the platform's
// loader, so tests can put in a library of another version, a failing
// device, a module that does not load, and see which calls were made.
// A failed start-up says why on standard error.
// Interface thread only.
#pragma once

#include "audio/bass.h"

#include <string>

struct BassCalls {
    DWORD (*GetVersion)();
    BOOL (*Init)(int device, DWORD freq, DWORD flags, void* win, const void* clsid);
    BOOL (*SetConfig)(DWORD option, DWORD value);
    HSTREAM (*StreamCreate)(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user);
    BOOL (*StreamFree)(HSTREAM handle);
    BOOL (*Free)();
    int (*ErrorGetCode)();
    const char* (*ErrorGetText)();
};
extern BassCalls bassCalls;
BassCalls RealBassCalls();

struct ModuleLoader {
    void* (*Load)(const char* fileName);  // null when it does not load
    void (*Release)(void* module);
};
extern ModuleLoader moduleLoader;
ModuleLoader PlatformModuleLoader();

// Why start-up failed, for standard error: the library reports another
// version; the device did not start (the library's code and reason for the
// last failed call, read at once after it).
std::string WrongVersionReason(DWORD version);
std::string InitFailureReason();
// Writes one line "dravius: <reason>" to standard error; the event log
// keeps its own line as it is.
void ReportStartupFailure(const std::string& reason);

// The file name the library's module is loaded by.
inline constexpr const char* kLibraryFileName = "libbass.so";

// The second reference to the library's module, null when the load failed.
// Written by FormCreate, read by FormClose.
extern void* libraryModule;
// BASS_SAMPLE_FLOAT when the library makes float streams, else 0. Written
// once by FormCreate; OR-ed into the flags of every stream the player makes.
extern DWORD floatFlag;

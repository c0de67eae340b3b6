#include "audio/system_library.h"

#include <dlfcn.h>

#include "audio/error.h"

namespace dravius::audio {

SystemLibrary::SystemLibrary(const char* soname, int code) : soname_(soname), code_(code) {
    // Bound now: a library that lacks a function fails here, not in use.
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        throw Error(code_, soname_ + " cannot be loaded: " + (why ? why : "no reason given"));
    }
}

void* SystemLibrary::symbol(const char* name) const {
    void* found = dlsym(handle_, name);
    if (!found) throw Error(code_, soname_ + " has no " + name);
    return found;
}

}  // namespace dravius::audio

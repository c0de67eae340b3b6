#include "audio/device/alsa_messages.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace dravius::audio {

namespace {

thread_local char lastMessage[256] = "";

// alsa-lib's snd_lib_error_handler_t.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);

extern "C" void keepMessage(const char*, int, const char*, int, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(lastMessage, sizeof lastMessage, fmt, args);
    va_end(args);
}

}  // namespace

void keepAlsaMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The library SDL loads later by the same name is this one; it stays
        // loaded for the handler's sake.
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!alsa) return;
        using SetHandler = int (*)(AlsaErrorHandler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&keepMessage);
    });
}

std::string takeAlsaMessage() {
    std::string message = lastMessage;
    lastMessage[0] = '\0';
    return message;
}

}  // namespace dravius::audio

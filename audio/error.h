// Errors inside the library are exceptions carrying a BASS_ERROR_* code and
// a text saying why; the C shell (api.cpp) turns them into the calling
// thread's last-error code and failure text.
#pragma once

#include <stdexcept>
#include <string>

#include "audio/bass.h"

namespace dravius::audio {

class Error : public std::runtime_error {
public:
    static constexpr const char* kGenericWhat = "audio library error";
    explicit Error(int code, const char* what = kGenericWhat)
        : std::runtime_error(what), code_(code) {}
    Error(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

[[noreturn]] inline void fail(int code) { throw Error(code); }

}  // namespace dravius::audio

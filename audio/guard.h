// The one place where the C shell turns the core's exceptions into the
// calling thread's last-error code and failure text. Every exported function is
//     return guard(FAILURE_VALUE, [&] { ... });
// Nothing thrown inside ever crosses the C boundary.
#pragma once

#include <exception>
#include <new>
#include <type_traits>

#include "audio/bass.h"
#include "audio/error.h"

namespace dravius::audio {

// The calling thread's last-error code (BASS_ErrorGetCode).
int& lastError() noexcept;
// The calling thread's last failure: its code and the text of why
// (BASS_ErrorGetText), cut to what fits a fixed buffer, so that recording a
// failure never allocates (a callback on the mixing thread may fail).
void setLastFailure(int code, const char* why) noexcept;

template <class R, class F>
R guard(R failure, F&& body) noexcept {
    try {
        R result = body();
        setLastFailure(BASS_OK, "");
        return result;
    } catch (const Error& e) {
        setLastFailure(e.code(), e.what());
    } catch (const std::bad_alloc&) {
        setLastFailure(BASS_ERROR_MEM, "out of memory");
    } catch (const std::exception& e) {
        setLastFailure(BASS_ERROR_UNKNOWN, e.what());
    } catch (...) {
        setLastFailure(BASS_ERROR_UNKNOWN, "unknown failure");
    }
    return failure;
}

}  // namespace dravius::audio

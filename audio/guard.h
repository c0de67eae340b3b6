// The one place where the C shell turns the core's exceptions into the
// calling thread's last-error code. Every exported function is
//     return guard(FAILURE_VALUE, [&] { ... });
// Nothing thrown inside ever crosses the C boundary.
#pragma once

#include <new>
#include <type_traits>

#include "audio/bass.h"
#include "audio/error.h"

namespace dravius::audio {

// The calling thread's last-error code (BASS_ErrorGetCode).
int& lastError() noexcept;

template <class R, class F>
R guard(R failure, F&& body) noexcept {
    try {
        R result = body();
        lastError() = BASS_OK;
        return result;
    } catch (const Error& e) {
        lastError() = e.code();
    } catch (const std::bad_alloc&) {
        lastError() = BASS_ERROR_MEM;
    } catch (...) {
        lastError() = BASS_ERROR_UNKNOWN;
    }
    return failure;
}

}  // namespace dravius::audio

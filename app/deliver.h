// Where the window's controls run their event handlers. An exception that
// leaves a handler is shown by the exception display right here, so it never
// unwinds through Qt's own frames (which are built without exception support
// and would skip their clean-up). Interface thread only.
#pragma once

#include "raised_exception.h"

#include <utility>

template <class Handlers>
void Deliver(Handlers&& handlers)
{
    try {
        std::forward<Handlers>(handlers)();
    } catch (...) {
        ShowRaisedException();
    }
}

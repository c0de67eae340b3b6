// Where the window's controls run their event handlers. An exception that
// leaves a handler is shown by the application's exception display right
// here, so it never unwinds through Qt's own frames (which are built without
// exception support and would skip their clean-up). Interface thread only.
#pragma once

#include <utility>

// Shows the exception being handled; call only inside a catch block. Without
// an application object it rethrows.
void ShowRaisedException();

template <class Handlers>
void Deliver(Handlers&& handlers)
{
    try {
        std::forward<Handlers>(handlers)();
    } catch (...) {
        ShowRaisedException();
    }
}

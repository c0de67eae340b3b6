// The start-up sequence of the program, in two guarded blocks: an Exception
// that leaves `body` is shown by the exception display; anything else thrown
// is shown as an Exception with an empty message. Returns 0 in every case.
// Interface thread.
#pragma once

#include <functional>

class TApplication;

int RunGuarded(const std::function<void()>& body);

// The program: initialise, title "DravnikAI", create the main window, put
// the media-player service on the session bus, run the message loop, destroy
// the window.
void StartProgram(TApplication& app);

// The media-player service bound to the main window: Play, Pause and Stop
// are the click handlers of i2, i3 and i4 run as a click runs them (an
// exception they raise is shown by the exception display), the status is
// the player's `started` and `paused`, the title is what the current
// channel names. It is refreshed on every tick of Timer1. Interface thread.
#pragma once

#include "media_player_service.h"

#include <memory>

class TForm1;

// On the desktop's session bus; null, silently, when there is none.
std::unique_ptr<MediaPlayerService> PublishMediaPlayer(TForm1& form);
// The same on `bus` (the tests' private one).
std::unique_ptr<MediaPlayerService> PublishMediaPlayer(TForm1& form, QDBusConnection bus);

// The stream-type read-out's text for a channel's type code: a plug-in's
// own name for the format, else the library's name for the type, else
// "WAVE" for any WAVE codec, else "?". Interface thread.
#pragma once

#include "audio/bass.h"

// A constant UTF-8 text the caller neither owns nor frees.
const char* StreamTypeName(DWORD ctype, HPLUGIN plugin, DWORD channel);

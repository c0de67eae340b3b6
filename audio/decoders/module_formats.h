// The formats of the library's built-in module plug-in, for
// BASS_PluginGetInfo: one entry per type a module stream can report, with a
// readable name and its file extensions.
//
// Thread: the table is constant; callable from any thread.
#pragma once

#include "audio/bass.h"

namespace dravius::audio {

// The plug-in's formats; `*count` receives their number (when not null).
const BASS_PLUGINFORM* moduleFormats(DWORD* count);

}  // namespace dravius::audio

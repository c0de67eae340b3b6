// The formats of the library's second built-in plug-in, for
// BASS_PluginGetInfo: FLAC (native and in Ogg) and Opus, each with its
// stream type, a readable name and its file extensions.
//
// Thread: the table is constant; callable from any thread.
#pragma once

#include "audio/bass.h"

namespace dravius::audio {

// The stream types of the plug-in's formats (ours; the library's own
// constants do not cover them).
inline constexpr DWORD kCtypeFlac = 0x10020;
inline constexpr DWORD kCtypeOggFlac = 0x10021;
inline constexpr DWORD kCtypeOpus = 0x10022;

// The plug-in's formats; `*count` receives their number (when not null).
const BASS_PLUGINFORM* codecFormats(DWORD* count);

}  // namespace dravius::audio

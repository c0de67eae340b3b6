// The formats of the library's built-in module plug-in, for
// BASS_PluginGetInfo: one entry per type a module stream can report, with a
// readable name and its file extensions, and the types libopenmpt names.
//
// Thread: the table is constant; callable from any thread.
#pragma once

#include <string>

#include "audio/bass.h"

namespace dravius::audio {

// The plug-in's formats; `*count` receives their number (when not null).
const BASS_PLUGINFORM* moduleFormats(DWORD* count);

// The stream type for a module of libopenmpt's `type` ("mod", "med", ...):
// the library's own five, one of ours for every other format libopenmpt
// reads, and a generic "Tracker module" type for one it may read later.
uint32_t moduleTypeCtype(const std::string& type);
// True for the five types that MO3 and UMX files wrap with their own types.
bool isClassicModuleType(uint32_t ctype);

}  // namespace dravius::audio

// The media decoder (AAC and WMA over FFmpeg, media.cpp) is a module of its
// own, libbass_media.so beside libbass.so: FFmpeg's libraries, and the
// hundred and more they load in turn, cost every process tens of MiB and a
// good share of its start-up, while most never open such a file. The module
// is loaded at the first one (media_loader.cpp).
//
// The module is built with the library, from the same sources, by the same
// compiler and against the same C++ runtime: C++ objects (the ByteSource
// handed in, the Decoder handed back) and the decoder's exceptions
// (audio::Error) cross between the two. The entry's name carries the
// interface's version: raise it when Decoder or ByteSource change.
#pragma once

#include "audio/decoders/decoder.h"

namespace dravius::audio {

inline constexpr char kMediaModuleFile[] = "libbass_media.so";

// The module's one export, extern "C" dravius_media_open_1: openMedia
// (openers.h). It takes ownership of `source` whatever happens; the caller
// owns the decoder returned, whose code stays loaded for the life of the
// process. Throws audio::Error.
inline constexpr char kMediaModuleEntry[] = "dravius_media_open_1";
using MediaModuleEntry = Decoder* (*)(ByteSource* source, const char* format);

}  // namespace dravius::audio

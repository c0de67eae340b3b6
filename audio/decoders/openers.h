// The decoders' own entry points, called by openDecoder (probe.cpp) in its
// fixed order. Each takes the source positioned anywhere, and throws
// Error(BASS_ERROR_FILEFORM) when the content is not its format.
#pragma once

#include <memory>

#include "audio/decoders/decoder.h"

namespace dravius::audio {

// WAVE (RIFF, RF64), AIFF and AIFF-C through libsndfile.
std::unique_ptr<Decoder> openSndfile(std::unique_ptr<ByteSource> source);
// Ogg Vorbis, chained streams too, through libvorbisfile.
std::unique_ptr<Decoder> openVorbis(std::unique_ptr<ByteSource> source);
// FLAC through libFLAC, native or (`ogg`) in Ogg.
std::unique_ptr<Decoder> openFlac(std::unique_ptr<ByteSource> source, bool ogg);
// Ogg Opus through libopusfile.
std::unique_ptr<Decoder> openOpus(std::unique_ptr<ByteSource> source);
// AAC and WMA through libavformat/libavcodec; `format` names the demuxer
// ("mp4", "asf", "aac"). Built into the media module (media_module.h).
std::unique_ptr<Decoder> openMedia(std::unique_ptr<ByteSource> source, const char* format);
// openMedia from the media module, loaded at the first call; throws
// Error(BASS_ERROR_FILEFORM) when the module or its libraries are missing.
std::unique_ptr<Decoder> openMediaModule(std::unique_ptr<ByteSource> source, const char* format);
// Tracker modules through libopenmpt. `head` is the start of the file, used
// for libopenmpt's quick probe before the whole file is read. openModule
// copies the whole source (modules are small) and does not keep it.
bool looksLikeModule(const uint8_t* head, size_t bytes, uint64_t fileSize);
std::unique_ptr<Decoder> openModule(ByteSource& source);
// MPEG audio layers 1-3 through libmpg123, after our own strict frame check.
std::unique_ptr<Decoder> openMpeg(std::unique_ptr<ByteSource> source);

}  // namespace dravius::audio

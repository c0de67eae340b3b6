// Whole-file decodes by the bare libraries our decoders wrap, with the
// settings our decoders use, to interleaved stereo float: the reference the
// decoder tests compare against and the baseline the decode benchmark times.
//
// Threads: any; each call uses only its own library handle.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace dravius::audio::reference {

// Receives each decoded block: `frames` interleaved stereo float frames, valid
// only during the call.
using StereoSink = std::function<void(const float* stereo, size_t frames)>;

// Each decodes `path` from its start to its end in blocks of at most
// `blockFrames` frames, and throws std::runtime_error when the library cannot
// open it.
void decodeSndfile(const std::string& path, const StereoSink& sink, size_t blockFrames = 8192);  // mono doubled, 2 channels as is, others refused
void decodeMpg123(const std::string& path, const StereoSink& sink, size_t blockFrames = 8192);
void decodeVorbis(const std::string& path, const StereoSink& sink, size_t blockFrames = 8192);  // mono doubled, links in turn
void decodeFlac(const std::string& path, const StereoSink& sink, size_t blockFrames = 8192);    // native or Ogg; mono doubled
void decodeOpus(const std::string& path, const StereoSink& sink, size_t blockFrames = 8192);    // libopusfile's own stereo
// libavformat + libavcodec with their defaults (the decoder drops the delay
// the container marks, nothing more); mono doubled, 2 channels as is.
void decodeMedia(const std::string& path, const StereoSink& sink, size_t blockFrames = 8192);

}  // namespace dravius::audio::reference

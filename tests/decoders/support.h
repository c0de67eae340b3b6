// Helpers shared by the decoder tests: fixture paths, whole-file reads,
// decoding to the end, and reference decodes by the bare libraries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/bass.h"
#include "audio/decoders/decoder.h"

namespace dravius::audio::test {

// The name a plug-in lists for `ctype`, or null when it lists none.
inline const char* listedName(const BASS_PLUGININFO& plug, DWORD ctype)
{
    for (DWORD i = 0; i < plug.formatc; ++i)
        if (plug.formats[i].ctype == ctype) return plug.formats[i].name;
    return nullptr;
}

std::string fixture(const std::string& name);
std::vector<uint8_t> slurp(const std::string& path);
// Writes `bytes` to a fresh file under the test temp dir and returns its path.
std::string writeTemp(const std::string& name, const std::vector<uint8_t>& bytes);

std::unique_ptr<Decoder> openFile(const std::string& path);
std::unique_ptr<Decoder> openBytes(std::vector<uint8_t> bytes);

// Reads `dec` to its end in blocks of `block` frames: interleaved stereo.
std::vector<float> decodeAll(Decoder& dec, size_t block = 4096);

// Reference decodes of a whole file to interleaved stereo float, by the bare
// library with the settings our decoders use (see bare_decode.h).
std::vector<float> refSndfile(const std::string& path);   // mono doubled; 2 channels as is
std::vector<float> refMpg123(const std::string& path);
std::vector<float> refVorbis(const std::string& path);    // mono doubled, links in turn
std::vector<float> refModule(const std::string& path);
std::vector<float> refFlac(const std::string& path);  // native or Ogg (by the .oga name)
std::vector<float> refOpus(const std::string& path);
std::vector<float> refMedia(const std::string& path);
// libopusfile's decode from `frame` on after its own seek there: a seek
// restarts the decoder with a pre-roll, so the first frames after it differ
// from a continuous decode.
std::vector<float> refOpusFrom(const std::string& path, uint64_t frame);

}  // namespace dravius::audio::test

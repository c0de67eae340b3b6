/*
 * Hands out a pointer to one constant static table, which callers must not free; the count follows
 * its rows.
 */
#include "audio/decoders/codec_formats.h"

#include <iterator>

namespace dravius::audio {

namespace {
constexpr BASS_PLUGINFORM kFormats[] = {
    {kCtypeFlac, "FLAC", "*.flac"},
    {kCtypeOggFlac, "Ogg FLAC", "*.oga;*.ogg"},
    {kCtypeOpus, "Opus", "*.opus"},
};
}  // namespace

const BASS_PLUGINFORM* codecFormats(DWORD* count) {
    if (count) *count = DWORD(std::size(kFormats));
    return kFormats;
}

}  // namespace dravius::audio

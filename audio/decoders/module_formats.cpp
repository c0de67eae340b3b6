#include "audio/decoders/module_formats.h"

#include <iterator>

namespace dravius::audio {

namespace {
// An MO3 module reports the type of the module it was packed from with the
// MO3 flag, so each such pair has an entry of its own.
constexpr BASS_PLUGINFORM kFormats[] = {
    {BASS_CTYPE_MUSIC_MOD, "ProTracker module", "*.mod"},
    {BASS_CTYPE_MUSIC_MTM, "MultiTracker module", "*.mtm"},
    {BASS_CTYPE_MUSIC_S3M, "Scream Tracker 3 module", "*.s3m"},
    {BASS_CTYPE_MUSIC_XM, "FastTracker 2 module", "*.xm"},
    {BASS_CTYPE_MUSIC_IT, "Impulse Tracker module", "*.it"},
    {BASS_CTYPE_MUSIC_UMX, "Unreal music", "*.umx"},
    {BASS_CTYPE_MUSIC_MO3 | BASS_CTYPE_MUSIC_MOD, "MO3 module", "*.mo3"},
    {BASS_CTYPE_MUSIC_MO3 | BASS_CTYPE_MUSIC_MTM, "MO3 module", "*.mo3"},
    {BASS_CTYPE_MUSIC_MO3 | BASS_CTYPE_MUSIC_S3M, "MO3 module", "*.mo3"},
    {BASS_CTYPE_MUSIC_MO3 | BASS_CTYPE_MUSIC_XM, "MO3 module", "*.mo3"},
    {BASS_CTYPE_MUSIC_MO3 | BASS_CTYPE_MUSIC_IT, "MO3 module", "*.mo3"},
};
}  // namespace

const BASS_PLUGINFORM* moduleFormats(DWORD* count) {
    if (count) *count = DWORD(std::size(kFormats));
    return kFormats;
}

}  // namespace dravius::audio

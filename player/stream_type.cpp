/*
 * Finds a stream's display name by trying sources from the most specific to the most general. A
 * helper that returns null passes the search on to the next source, so only the final fallback is
 * unconditional.
 */
#include "stream_type.h"

namespace {

struct TypeName {
    DWORD ctype;
    const char* name;
};

constexpr TypeName kTypeNames[] = {
    {BASS_CTYPE_STREAM_OGG, "Ogg Vorbis"},       {BASS_CTYPE_STREAM_MP1, "MPEG layer 1"},
    {BASS_CTYPE_STREAM_MP2, "MPEG layer 2"},     {BASS_CTYPE_STREAM_MP3, "MPEG layer 3"},
    {BASS_CTYPE_STREAM_AIFF, "Audio IFF"},       {BASS_CTYPE_STREAM_WAV_PCM, "PCM WAVE"},
    {BASS_CTYPE_STREAM_WAV_FLOAT, "Floating-point WAVE"},
};

const char* pluginFormatName(DWORD ctype, HPLUGIN plugin)
{
    const BASS_PLUGININFO* info = plugin ? BASS_PluginGetInfo(plugin) : nullptr;
    if (!info || !info->formats)
        return nullptr;
    // An entry that matches but has no name is skipped, and the search continues.
    for (DWORD i = 0; i < info->formatc; ++i)
        if (info->formats[i].ctype == ctype && info->formats[i].name)
            return info->formats[i].name;
    return nullptr;
}

// A media-foundation stream is named by its wave format tag.
const char* mediaFoundationName(DWORD channel)
{
    const auto* format = static_cast<const WAVEFORMATEX*>(BASS_ChannelGetTags(channel, BASS_TAG_WAVEFORMAT));
    if (!format)
        return nullptr;
    // The media-foundation type code is shared by several codecs, so the wave format tag tells
    // them apart: 0x0162, for example, gives "Windows Media Audio".
    switch (format->wFormatTag) {
    case 0x1610: return "Advanced Audio Coding";
    case 0x0161:
    case 0x0162:
    case 0x0163: return "Windows Media Audio";
    default: return nullptr;
    }
}

}  // namespace

const char* StreamTypeName(DWORD ctype, HPLUGIN plugin, DWORD channel)
{
    if (const char* name = pluginFormatName(ctype, plugin))
        return name;
    // Exact codes must come before the WAVE bit test below: PCM and floating-point codes carry
    // that bit too and would otherwise show as plain "WAVE".
    for (const TypeName& t : kTypeNames)
        if (t.ctype == ctype)
            return t.name;
    if (ctype == BASS_CTYPE_STREAM_MF)
        if (const char* name = mediaFoundationName(channel))
            return name;
    if (ctype & BASS_CTYPE_STREAM_WAV)
        return "WAVE";
    return "?";
}

#include "audio/decoders/module_formats.h"

#include <iterator>

namespace dravius::audio {

namespace {

// Our types for the formats beyond the library's five run from 0x20010 up
// (below 0x20100, so none carries the MO3 flag).
constexpr DWORD kOwn = 0x20010;

struct ModuleType {
    const char* type;  // libopenmpt's "type" metadata
    BASS_PLUGINFORM form;
};

// In the order of libopenmpt's own list; each type once. A type keeps the
// number it was first given.
constexpr ModuleType kTypes[] = {
    {"mod", {BASS_CTYPE_MUSIC_MOD, "ProTracker module", "*.mod"}},
    {"mtm", {BASS_CTYPE_MUSIC_MTM, "MultiTracker module", "*.mtm"}},
    {"s3m", {BASS_CTYPE_MUSIC_S3M, "Scream Tracker 3 module", "*.s3m"}},
    {"xm", {BASS_CTYPE_MUSIC_XM, "FastTracker 2 module", "*.xm"}},
    {"oxm", {kOwn + 39, "OggMod module", "*.oxm"}},  // an XM whose samples are Ogg Vorbis
    {"it", {BASS_CTYPE_MUSIC_IT, "Impulse Tracker module", "*.it"}},
    {"mptm", {kOwn + 0, "OpenMPT module", "*.mptm"}},
    {"669", {kOwn + 1, "Composer 669 module", "*.669"}},
    {"amf", {kOwn + 2, "ASYLUM / DSMI module", "*.amf"}},
    {"ams", {kOwn + 3, "Extreme's Tracker / Velvet Studio module", "*.ams"}},
    {"c67", {kOwn + 4, "CDFM module", "*.c67"}},
    {"dbm", {kOwn + 5, "DigiBooster Pro module", "*.dbm"}},
    {"digi", {kOwn + 6, "DigiBooster module", "*.digi"}},
    {"dmf", {kOwn + 7, "X-Tracker module", "*.dmf"}},
    {"dsm", {kOwn + 8, "DSIK module", "*.dsm"}},
    {"dsym", {kOwn + 9, "Digital Symphony module", "*.dsym"}},
    {"dtm", {kOwn + 10, "Digital Tracker module", "*.dtm"}},
    {"far", {kOwn + 11, "Farandole module", "*.far"}},
    {"fmt", {kOwn + 12, "FM Tracker module", "*.fmt"}},
    {"imf", {kOwn + 13, "Imago Orpheus module", "*.imf"}},
    {"ice", {kOwn + 14, "Ice Tracker module", "*.ice"}},
    {"j2b", {kOwn + 15, "Galaxy Sound System module", "*.j2b"}},
    {"m15", {kOwn + 16, "Ultimate Soundtracker module", "*.m15"}},
    {"mdl", {kOwn + 17, "Digitrakker module", "*.mdl"}},
    {"med", {kOwn + 18, "MED module", "*.med"}},
    {"mms", {kOwn + 19, "MultiMedia Sound module", "*.mms"}},
    {"mt2", {kOwn + 20, "MadTracker 2 module", "*.mt2"}},
    {"mus", {kOwn + 21, "Karl Morton music", "*.mus"}},
    {"nst", {kOwn + 22, "NoiseTracker module", "*.nst"}},
    {"okt", {kOwn + 23, "Oktalyzer module", "*.okt"}},
    {"plm", {kOwn + 24, "Disorder Tracker 2 module", "*.plm"}},
    {"psm", {kOwn + 25, "Epic MegaGames MASI module", "*.psm"}},
    {"pt36", {kOwn + 26, "ProTracker 3.6 module", "*.pt36"}},
    {"ptm", {kOwn + 27, "PolyTracker module", "*.ptm"}},
    {"sfx", {kOwn + 28, "SoundFX module", "*.sfx"}},
    {"sfx2", {kOwn + 38, "SoundFX 2 module", "*.sfx2"}},
    {"st26", {kOwn + 29, "Soundtracker 2.6 module", "*.st26"}},
    {"stk", {kOwn + 30, "Soundtracker module", "*.stk"}},
    {"stm", {kOwn + 31, "Scream Tracker 2 module", "*.stm"}},
    {"stx", {kOwn + 32, "Scream Tracker Music Interface Kit module", "*.stx"}},
    {"stp", {kOwn + 33, "Soundtracker Pro II module", "*.stp"}},
    {"symmod", {kOwn + 34, "Symphonie module", "*.symmod"}},
    {"ult", {kOwn + 35, "UltraTracker module", "*.ult"}},
    {"wow", {kOwn + 36, "Grave Composer module", "*.wow"}},
    {"gdm", {kOwn + 37, "General Digital Music module", "*.gdm"}},
    {"", {kOwn + 0xEF, "Tracker module", "*.*"}},  // a type libopenmpt adds later
};

// The plug-in's list: every type above, then the two wrappers. An MO3 module
// reports the type of the module it was packed from with the MO3 flag, so
// each such pair has an entry of its own.
struct Formats {
    BASS_PLUGINFORM list[std::size(kTypes) + 6];
    constexpr Formats() : list{} {
        size_t n = 0;
        for (const ModuleType& t : kTypes) list[n++] = t.form;
        list[n++] = {BASS_CTYPE_MUSIC_UMX, "Unreal music", "*.umx"};
        for (DWORD inner : {BASS_CTYPE_MUSIC_MOD, BASS_CTYPE_MUSIC_MTM, BASS_CTYPE_MUSIC_S3M, BASS_CTYPE_MUSIC_XM,
                            BASS_CTYPE_MUSIC_IT})
            list[n++] = {BASS_CTYPE_MUSIC_MO3 | inner, "MO3 module", "*.mo3"};
    }
};
constexpr Formats kFormats;

}  // namespace

const BASS_PLUGINFORM* moduleFormats(DWORD* count) {
    if (count) *count = DWORD(std::size(kFormats.list));
    return kFormats.list;
}

uint32_t moduleTypeCtype(const std::string& type) {
    for (const ModuleType& t : kTypes)
        if (type == t.type) return t.form.ctype;
    return std::rbegin(kTypes)->form.ctype;
}

bool isClassicModuleType(uint32_t ctype) { return ctype >= BASS_CTYPE_MUSIC_MOD && ctype <= BASS_CTYPE_MUSIC_IT; }

}  // namespace dravius::audio

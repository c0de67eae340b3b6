// The tracker module fixtures, one or more of each format the module plug-in
// lists: shared by the decoder tests and the window's stream-type label test.
#pragma once

#include <array>
#include <cstdint>

namespace dravius::audio::test {

struct ModuleFixture {
    const char* file;
    const char* type;  // libopenmpt's "type" for it
    const char* name;  // the module plug-in's name for that type, which the stream-type label shows
    // Offsets of the most significant byte of counts, sizes and offsets in
    // the file's headers (0 ends the list): set to 0xFF, each makes one huge.
    std::array<uint16_t, 10> counts;
    // After a seek libopenmpt brings back the sample voices that sound at
    // the target, not OPL (FM) ones: those stay silent until their next note.
    bool fmOnly = false;
};

inline constexpr ModuleFixture kModuleFixtures[] = {
    // Written by tools/fixtures/make_modules.py and make_other_modules.py;
    // the offsets follow their layouts.
    {"tone.mod", "mod", "ProTracker module", {42, 950, 952}},
    {"tone.mtm", "mtm", "MultiTracker module", {25, 26, 27, 29, 30, 32, 33}},
    {"tone.s3m", "s3m", "Scream Tracker 3 module", {33, 35, 37}},
    {"tone.xm", "xm", "FastTracker 2 module", {63, 65, 69, 71, 73}},
    {"tone.oxm", "oxm", "OggMod module", {63, 65, 69, 71, 73, 653, 693, 720}},
    {"tone.it", "it", "Impulse Tracker module", {33, 35, 37, 39}},
    {"tone.669", "669", "Composer 669 module", {110, 111}},
    {"openmpt.mptm", "mptm", "OpenMPT module", {}},  // libopenmpt's own test module
    {"tone.med", "med", "MED module", {8, 556, 558, 839, 848, 849, 1042}},  // MMD0
    {"mmd1.med", "med", "MED module", {8, 556, 558, 839, 848, 850, 1112}},
    {"tone.okt", "okt", "Oktalyzer module", {12, 28, 52, 124, 266, 270}},
    {"tone.ult", "ult", "UltraTracker module", {47, 48, 108, 371, 372}},
    {"tone.stm", "stm", "Scream Tracker 2 module", {33, 63, 65}},
    {"tone.far", "far", "Farandole module", {48, 97, 354, 355, 358, 869}},
    {"tone.psm", "psm", "Epic MegaGames MASI module", {71, 73, 75, 77, 79, 105, 162, 163}},
    {"tone.amf", "amf", "ASYLUM / DSMI module", {34, 35, 36, 322}},  // ASYLUM
    {"dsmi.amf", "amf", "ASYLUM / DSMI module", {36, 37, 39, 40, 76, 78, 130, 134, 147, 151}},
    {"tone.dbm", "dbm", "DigiBooster Pro module", {68, 70, 74, 76, 130, 184, 200, 202}},
    {"tone.dsm", "dsm", "DSIK module", {57, 59, 61, 63, 219, 239}},
    {"tone.ptm", "ptm", "PolyTracker module", {33, 35, 37, 39, 353, 629, 633}},
    {"tone.imf", "imf", "Imago Orpheus module", {33, 35, 37, 833, 835, 1243, 1267}},
    {"tone.gdm", "gdm", "General Digital Music module", {121, 122, 126, 127, 135, 136}},
    {"tone.mdl", "mdl", "Digitrakker module", {64, 364, 365, 414, 430, 951, 1005, 1007, 1056, 1058}},
    {"tone.dmf", "dmf", "X-Tracker module", {73, 89, 90, 94, 98, 162, 163, 164, 172, 210}},
    {"tone.sfx", "sfx", "SoundFX module", {1, 64, 106, 108, 530, 531, 532}},
    {"tone.sfx2", "sfx2", "SoundFX 2 module", {1, 128, 170, 172, 1074, 1075, 1076}},
    {"tone.stk", "stk", "Soundtracker module", {42, 45, 46, 48, 470, 471, 472}},
    {"tone.c67", "c67", "CDFM module", {1, 425, 429, 433, 1698, 1957, 2469}},
    {"tone.digi", "digi", "DigiBooster module", {25, 26, 46, 47, 48, 176, 300, 424, 548}},
    {"tone.st26", "st26", "Soundtracker 2.6 module", {42, 45, 48, 950, 951, 952, 955}},
    {"tone.ice", "ice", "Ice Tracker module", {42, 45, 48, 950, 951, 952, 955}},
    {"tone.stx", "stx", "Scream Tracker Music Interface Kit module", {29, 33, 35, 37, 49, 51, 53, 113, 129, 163}},
    {"tone.plm", "plm", "Disorder Tracker 2 module", {54, 92, 93, 95, 97, 98, 103, 107, 112, 370}},
    {"tone.dtm", "dtm", "Digital Tracker module", {4, 14, 38, 42, 59, 61, 75, 81, 131, 141}},
    {"tone.fmt", "fmt", "FM Tracker module", {79, 81, 215, 216, 217, 218, 219, 220}, true},
    {"tone.ams", "ams", "Extreme's Tracker / Velvet Studio module", {8, 9, 10, 12, 14, 17, 21, 29, 35}},
    {"tone.mus", "mus", "Karl Morton music", {7, 72, 73, 1096, 1099, 1103, 1107, 1187, 1223, 1227}},
    {"tone.dsym", "dsym", "Digital Symphony module", {9, 11, 13, 16, 17, 20, 83, 104, 106, 113}},
    {"tone.stp", "stp", "Soundtracker Pro II module", {4, 6, 7, 8, 140, 149, 200, 202, 268, 290}},
};

}  // namespace dravius::audio::test

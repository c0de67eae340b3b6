// The rows of the benchmark's table, each measured side by side in one run.
//
// Thread: the benchmark's main thread.
#pragma once

#include <string>

#include "bench/media.h"
#include "bench/table.h"

namespace dravius::bench {

struct Context {
    Table& table;
    Media& media;
    std::string buildDir;  // where the programs of this build are
};

// 1: decode throughput per format: ours in decode mode, the bare decoder it
// wraps (the floor) and the peers' command-line decoders.
void decodeRows(Context& ctx);
// 2: the player's whole chain in decode mode against the decode floor and
// the nearest chains of sox and ffmpeg.
void chainRows(Context& ctx);
// The library alone while playing, idle after BASS_Init and after a stop,
// beside headless peers, with the sound server's share.
void libraryRows(Context& ctx);
// 3 and 4: the whole window beside Audacious's and qmmp's: launch to
// window mapped, and what the open window costs with nothing playing.
void playerRows(Context& ctx);
// 5: how soon a pause, a seek, an equalizer change and the first play are
// heard on the sink's monitor; the latency the output reports.
void responseRows(Context& ctx);
// 6: cost per second of audio with 1, 2, 4 and 8 chains playing; open and
// seek on a two-hour VBR MP3 without a Xing header.
void growthRows(Context& ctx);

}  // namespace dravius::bench

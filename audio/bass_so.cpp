// libbass.so is the core (bass_core, linked whole) with nothing of its own:
// its exported symbols are exactly the BASS_* functions of bass.h, whose
// definitions (api.cpp) are the only ones with default visibility.
#include "audio/bass.h"

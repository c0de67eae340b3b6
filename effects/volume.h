// The volume slider: TrackBar1's position, 0 to 100, sets the library's
// global stream volume (0 to 10000, one value for every stream, kept across
// changes of source) and then writes "[position] громкость" to the event
// log, once for every change event the slider raises. Interface thread.
#pragma once

void ApplyVolume(int position);

// The ten band sliders and the reverb slider acting on the live chain that
// Play attached last (eqFx, reverbFx). Each reads the effect's current
// parameters, changes only the gain or the mix, and writes them back; before
// the first Play, or once the stream is gone, the library refuses the calls
// and the position waits for the next Play. No result is checked.
// Interface thread.
#pragma once

// Band 0 to 9 (eqFx index) gets 15 - position dB, through eqParams.
void ApplyBandGain(int band, int position);
// The reverb's fReverbMix from TrackBar13's position (ReverbMix).
void ApplyReverbMix(int position);

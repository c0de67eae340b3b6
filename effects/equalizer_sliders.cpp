#include "equalizer_sliders.h"

#include "player/effect_chain.h"

void ApplyBandGain(int band, int position)
{
    // The centre and the bandwidth go back as the effect reported them.
    BASS_FXGetParameters(eqFx[band], &eqParams);
    eqParams.fGain = BandGain(position);
    BASS_FXSetParameters(eqFx[band], &eqParams);
}

void ApplyReverbMix(int position)
{
    // A refused read leaves the record as it was: zeroed, never garbage.
    BASS_DX8_REVERB reverb{};
    BASS_FXGetParameters(reverbFx, &reverb);
    reverb.fReverbMix = ReverbMix(position);
    BASS_FXSetParameters(reverbFx, &reverb);
}

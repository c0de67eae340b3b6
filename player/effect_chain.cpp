/*
 * Builds a channel's effects in two passes: every effect is attached first, then the slider
 * settings are written through the stored handles, which replace those of any earlier chain.
 */
#include "effect_chain.h"

#include <cmath>

HFX eqFx[kEqBandCount] = {};
HFX reverbFx = 0;
BASS_DX8_PARAMEQ eqParams = {};

float ReverbMix(int position)
{
    // The logarithm's argument reaches zero at 20; position 10 still gives 20 ln 0.5, about -13.9.
    if (position >= 20)
        return -96.0f;
    return float(20.0 * std::log(1.0 - 0.05 * position));
}

void AttachEffectChain(const TForm1& form, HSTREAM channel)
{
    for (HFX& fx : eqFx)
        fx = BASS_ChannelSetFX(channel, BASS_FX_DX8_PARAMEQ, 1);
    reverbFx = BASS_ChannelSetFX(channel, BASS_FX_DX8_REVERB, 1);

    const int mixPosition = form.TrackBar13->Position();
    BASS_DX8_REVERB reverb = {};
    // Read first, so the write below changes only the mix and keeps the reverb's other fields.
    BASS_FXGetParameters(reverbFx, &reverb);
    reverb.fReverbMix = ReverbMix(mixPosition);
    BASS_FXSetParameters(reverbFx, &reverb);

    for (int i = 0; i < kEqBandCount; ++i) {
        eqParams.fGain = BandGain((form.*kEqBands[i].slider)->Position());
        eqParams.fBandwidth = kEqBandwidth;
        eqParams.fCenter = kEqBands[i].center;
        BASS_FXSetParameters(eqFx[i], &eqParams);
    }
}

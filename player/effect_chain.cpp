#include "effect_chain.h"

#include <cmath>

HFX eqFx[kEqBandCount] = {};
HFX reverbFx = 0;
BASS_DX8_PARAMEQ eqParams = {};

float ReverbMix(int position)
{
    if (position >= 20)
        return -96.0f;
    return float(20.0 * std::log(1.0 - 0.05 * position));
}

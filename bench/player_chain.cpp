#include "bench/player_chain.h"

#include <cmath>

#include "bench/standin_effects.h"

namespace dravius::bench {

bool attachPlayerChain(HSTREAM channel) {
    for (int b = 0; b < 10; ++b) {
        const HFX fx = BASS_ChannelSetFX(channel, BASS_FX_DX8_PARAMEQ, 1);
        const BASS_DX8_PARAMEQ p{kEqCentres[b], 3, kEqGains[b]};
        if (!fx || !BASS_FXSetParameters(fx, &p)) return false;
    }
    const HFX reverb = BASS_ChannelSetFX(channel, BASS_FX_DX8_REVERB, 1);
    BASS_DX8_REVERB r{};
    if (!reverb || !BASS_FXGetParameters(reverb, &r)) return false;
    r.fReverbMix = static_cast<float>(20 * std::log(1 - 0.05 * 10));  // the slider's middle
    return BASS_FXSetParameters(reverb, &r) && attachStandinEffects(channel);
}

}  // namespace dravius::bench

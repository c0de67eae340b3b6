/*
 * Attaches the equalizer bands, the reverb and the sample effects to one channel, stopping at the
 * first refusal; what was attached before it stays on the channel.
 */
#include "bench/player_chain.h"

#include <cmath>
#include <initializer_list>

#include "effects/sample_effects.h"

namespace dravius::bench {

bool attachPlayerChain(HSTREAM channel) {
    for (int b = 0; b < 10; ++b) {
        const HFX fx = BASS_ChannelSetFX(channel, BASS_FX_DX8_PARAMEQ, 1);
        const BASS_DX8_PARAMEQ p{kEqCentres[b], 3, kEqGains[b]};
        if (!fx || !BASS_FXSetParameters(fx, &p)) return false;
    }
    const HFX reverb = BASS_ChannelSetFX(channel, BASS_FX_DX8_REVERB, 1);
    // Read first, so the fields other than the mix keep the library's values.
    BASS_DX8_REVERB r{};
    if (!reverb || !BASS_FXGetParameters(reverb, &r)) return false;
    // Natural logarithm: 20 * ln(0.5) is about -13.86.
    r.fReverbMix = static_cast<float>(20 * std::log(1 - 0.05 * 10));  // the slider's middle
    if (!BASS_FXSetParameters(reverb, &r)) return false;
    for (SampleEffect e : {SampleEffect::Rotate, SampleEffect::Echo, SampleEffect::Flanger}) {
        RequestSampleEffectReset(e);  // as its box does at switch-on
        // Priority 2 runs before the effects at 1.
        if (!BASS_ChannelSetDSP(channel, SampleEffectCallback(e), nullptr, 2)) return false;
    }
    return true;
}

}  // namespace dravius::bench

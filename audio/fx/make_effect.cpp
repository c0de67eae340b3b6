/*
 * Turns a BASS_FX_* type into a new effect that the caller owns.
 */
#include "audio/fx/effect.h"
#include "audio/fx/param_eq.h"
#include "audio/fx/reverb.h"

namespace dravius::audio {

std::unique_ptr<Effect> makeEffect(DWORD type, uint32_t rate) {
    // ParamEq divides by the rate when it designs its filter, so zero stops here.
    if (rate == 0) return nullptr;
    switch (type) {
    case BASS_FX_DX8_PARAMEQ:
        return std::make_unique<ParamEq>(rate);
    case BASS_FX_DX8_REVERB:
        return std::make_unique<Reverb>(rate);
    default:
        return nullptr;
    }
}

}  // namespace dravius::audio

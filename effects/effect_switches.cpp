/*
 * Attaches or removes an effect's callback on the current channel, checking the format before
 * attaching.
 */
#include "effect_switches.h"

#include "player/player_state.h"

namespace {

constexpr int kEffectPriority = 2;  // ahead of the equalizer and the reverb (1)

bool takesFloatStereo(HSTREAM channel)
{
    // A failed query counts as an unsuitable format, so nothing is attached.
    BASS_CHANNELINFO info{};
    return BASS_ChannelGetInfo(channel, &info) && (info.flags & BASS_SAMPLE_FLOAT) && info.chans == 2;
}

}  // namespace

void SwitchSampleEffect(SampleEffect effect, bool on)
{
    const HSTREAM channel = currentChannel();
    if (!on) {
        BASS_ChannelRemoveDSP(channel, player.dspHandle);
        return;
    }
    if (!takesFloatStereo(channel)) {
        player.dspHandle = 0;
        return;
    }
    // Requested before the attach, so that the new callback's first block sees it.
    RequestSampleEffectReset(effect);
    player.dspHandle = BASS_ChannelSetDSP(channel, SampleEffectCallback(effect), nullptr, kEffectPriority);
}

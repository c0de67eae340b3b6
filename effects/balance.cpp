/*
 * Scales the slider's position to a pan: -5 / 5.0 gives -1.
 */
#include "balance.h"

#include "form1.h"

void ApplyBalance(DWORD channel)
{
    const float pan = float(Form1->TrackBar12->Position() / 5.0);
    BASS_ChannelSetAttribute(channel, BASS_ATTRIB_PAN, pan);
}

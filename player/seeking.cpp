#include "seeking.h"

#include "form1.h"
#include "player_state.h"
#include "position_bar.h"

void SeekToBarCommand(const TForm1& form)
{
    // The tick leaves the bar alone while the channel moves.
    player.seeking = 1;
    BASS_ChannelSetPosition(currentChannel(), BytesFromBar(form.ScrollBar1->Position()), BASS_POS_BYTE);
    player.seeking = 0;
}

#include "tick.h"

#include "effects/balance.h"
#include "form1.h"
#include "player_state.h"
#include "position_bar.h"
#include "readout_text.h"
#include "vis/analyser.h"

void RunTick(TForm1& form)
{
    // The bar asks the file stream, whatever the source: in radio mode that
    // handle is freed (or 0), the answer is the failure value and the bar
    // rests at 0.
    if (!player.seeking)
        form.ScrollBar1->SetPosition(BarFromBytes(BASS_ChannelGetPosition(fileStream, BASS_POS_BYTE)));
    ApplyBalance(currentChannel());
    DrawSpectrum(currentChannel());
    form.Label2->SetCaption(QStringLiteral("Проц ") + FormatCpuLoad(BASS_GetCPU()));

    const HSTREAM channel = currentChannel();
    const double elapsed = BASS_ChannelBytes2Seconds(channel, BASS_ChannelGetPosition(channel, BASS_POS_BYTE));
    if (player.fileOpened)
        form.Label3->SetCaption(FormatClock(elapsed));
    const double length = BASS_ChannelBytes2Seconds(channel, BASS_ChannelGetLength(channel, BASS_POS_BYTE));
    if (player.fileOpened)
        form.Label4->SetCaption(FormatClock(length));
}

#include "transport.h"

#include "effect_chain.h"
#include "event_log.h"
#include "form1.h"
#include "loop_points.h"
#include "player_state.h"
#include "position_bar.h"
#include "readout_text.h"
#include "stream_type.h"

#include <cmath>
#include <cstdint>

namespace {

// What the last Play learnt of its channel and file; kept until the next.
BASS_CHANNELINFO channelInfo = {};
uint32_t fileSize = 0;     // low 32 bits of the file's size in bytes
uint32_t fileSeconds = 0;  // the file stream's whole seconds

// Whole seconds, cut toward zero; a failed conversion (negative) is 0.
uint32_t wholeSeconds(double seconds)
{
    if (!(seconds > 0))
        return 0;
    return seconds >= 4294967295.0 ? UINT32_MAX : uint32_t(seconds);
}

void showStreamType(TForm1& form, HSTREAM channel)
{
    BASS_ChannelGetInfo(channel, &channelInfo);
    form.Label5->SetCaption(QString::fromUtf8(StreamTypeName(channelInfo.ctype, channelInfo.plugin, channel)));
}

void playFile(TForm1& form)
{
    ArmLoopSync();
    BASS_ChannelPlay(fileStream, FALSE);
    showStreamType(form, fileStream);
    fileSize = uint32_t(BASS_StreamGetFilePosition(fileStream, BASS_FILEPOS_END));
    fileSeconds = wholeSeconds(BASS_ChannelBytes2Seconds(fileStream, BASS_ChannelGetLength(fileStream, BASS_POS_BYTE)));
    SetBarRange(*form.ScrollBar1, BASS_ChannelGetLength(fileStream, BASS_POS_BYTE));
    form.Label6->SetCaption(BitrateText(fileSize, fileSeconds));
}

void playRadio(TForm1& form)
{
    BASS_ChannelPlay(radioStream, FALSE);
    showStreamType(form, radioStream);
}

}  // namespace

void PlayCommand(TForm1& form)
{
    player.started = 1;
    LogEvent(QStringLiteral("Плей"), 3);
    if (player.radioMode) {
        playRadio(form);
        // The sliders act on the radio too.
        AttachEffectChain(form, radioStream);
    } else {
        playFile(form);
        AttachEffectChain(form, fileStream);
    }
}

void PauseCommand()
{
    if (!player.started)
        return;
    player.paused = !player.paused;
    LogEvent(QStringLiteral("Пауза"), 4);
    if (player.paused)
        BASS_ChannelPause(currentChannel());
    else
        BASS_ChannelPlay(currentChannel(), FALSE);
}

void StopCommand()
{
    if (!player.started)
        return;
    LogEvent(QStringLiteral("Стоп"), 5);
    BASS_ChannelStop(currentChannel());
    player.started = 0;
}

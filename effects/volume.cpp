#include "volume.h"

#include "audio/bass.h"
#include "event_log.h"

void ApplyVolume(int position)
{
    BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, DWORD(position * 100));
    // The line's code is the position itself.
    LogEvent(QStringLiteral("громкость"), position);
}

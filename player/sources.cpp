/*
 * Switches the playback source: both old streams are freed before a new one is made, and radioMode
 * is set to match, so that currentChannel() picks the right handle. The new handle is stored as
 * the library returns it, zero on failure.
 */
#include "sources.h"

#include "audio_binding.h"
#include "event_log.h"
#include "form1.h"
#include "player_state.h"
#include "radio_url.h"

#include <QGuiApplication>

namespace {

// The wait cursor while the radio connects: the window does not answer then.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

void OpenFileCommand(TForm1& form)
{
    // Cleared before the dialog opens, so cancelling it still leaves the player in file mode.
    player.radioMode = 0;
    BASS_StreamFree(radioStream);
    BASS_StreamFree(fileStream);
    LogEvent(QStringLiteral("Открыть"), 1);
    if (!form.od1->Execute())
        return;
    player.fileOpened = 1;
    const QString path = form.od1->FileName;
    LogEvent(path + QStringLiteral(" жми на плей"), 2);
    // The temporary UTF-8 bytes live until the call returns.
    fileStream = BASS_StreamCreateFile(FALSE, path.toUtf8().constData(), 0, 0, floatFlag | BASS_SAMPLE_LOOP);
}

void RadioCommand()
{
    BASS_StreamFree(fileStream);
    BASS_StreamFree(radioStream);
    player.radioMode = 1;
    {
        // The inner scope restores the cursor as soon as the connection attempt ends, before the
        // result is logged.
        WaitCursor wait;
        radioStream = BASS_StreamCreateURL(radioUrl, 0, floatFlag | BASS_SAMPLE_LOOP, nullptr, nullptr);
    }
    if (radioStream != 0)
        LogEvent(QStringLiteral("Коннект ") + QString::fromUtf8(radioUrl) + QStringLiteral(" жми на плей"), 201);
    else
        LogEvent(QStringLiteral("Ошибка нетрадива"), -201);
}

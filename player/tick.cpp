#include "tick.h"

#include "effects/balance.h"
#include "form1.h"
#include "player_state.h"
#include "position_bar.h"
#include "readout_text.h"
#include "vis/analyser.h"

#include <cstring>

namespace {

// A read-out's text, made again only when the value it shows has changed:
// formatting (printf, the locale's separators) is most of what a tick costs
// while nothing plays, and the values change far less often than 25 times
// a second. The same value always gives the same text.
template <QString (*Format)(double)>
class Readout {
public:
    const QString& Text(double value)
    {
        if (!made_ || std::memcmp(&value, &value_, sizeof value) != 0) {
            text_ = Format(value);
            value_ = value;
            made_ = true;
        }
        return text_;
    }

private:
    double value_ = 0;
    bool made_ = false;
    QString text_;
};

QString CpuText(double load)
{
    return QStringLiteral("Проц ") + FormatCpuLoad(load);
}

Readout<CpuText> cpuReadout;
Readout<FormatClock> elapsedReadout, lengthReadout;

}  // namespace

void RunTick(TForm1& form)
{
    // The bar asks the file stream, whatever the source: in radio mode that
    // handle is freed (or 0), the answer is the failure value and the bar
    // rests at 0.
    const HSTREAM channel = currentChannel();
    const bool barAsks = !player.seeking;
    const QWORD barBytes = barAsks ? BASS_ChannelGetPosition(fileStream, BASS_POS_BYTE) : 0;
    if (barAsks)
        form.ScrollBar1->SetPosition(BarFromBytes(barBytes));
    ApplyBalance(channel);
    DrawSpectrum(channel);
    form.Label2->SetCaption(cpuReadout.Text(BASS_GetCPU()));

    // Playing a file, the elapsed time is the bar's stream's position, asked
    // a moment ago in this tick: a second query would only answer it again,
    // a few frames on.
    const QWORD bytes = barAsks && channel == fileStream ? barBytes : BASS_ChannelGetPosition(channel, BASS_POS_BYTE);
    const double elapsed = BASS_ChannelBytes2Seconds(channel, bytes);
    if (player.fileOpened)
        form.Label3->SetCaption(elapsedReadout.Text(elapsed));
    const double length = BASS_ChannelBytes2Seconds(channel, BASS_ChannelGetLength(channel, BASS_POS_BYTE));
    if (player.fileOpened)
        form.Label4->SetCaption(lengthReadout.Text(length));

    // The screen: the spectrum's new frame is repainted at once, and
    // whatever else the tick changed (a read-out, the bar's thumb) with it.
    // A tick that changed the spectrum alone then costs one paint and no
    // second turn of the message loop for a queued repaint request.
    ShowSpectrum();
}

// What one 40 ms tick costs while a file plays: Timer1Timer of the real
// window (offscreen) with the spectrum drawn, over the real library on its
// no-sound device, which mixes in real time. Median and worst of 1000 ticks
// in microseconds, one tick every 2 ms with the window's events (its
// repaints) handled in between, untimed. Beside it the spectrum alone, and
// the same picture drawn the usual Qt way, through QPainter, as the
// reference. Goal: a tick at most 300 us median; exits non-zero when missed.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "application.h"
#include "audio_binding.h"
#include "form1.h"
#include "player/player_state.h"
#include "vis/analyser.h"

namespace {

constexpr int kTicks = 1000;
constexpr double kGoalUs = 300;

struct Figures {
    double median, worst;  // microseconds
};

Figures time(const std::function<void()>& call)
{
    std::vector<double> us;
    QElapsedTimer clock;
    for (int i = 0; i < kTicks; ++i) {
        clock.start();
        call();
        us.push_back(clock.nsecsElapsed() / 1000.0);
        QCoreApplication::processEvents();
        QThread::usleep(2000);
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us.back()};
}

// The analyser's picture from the current levels, through QPainter.
void drawWithQPainter(QImage& image)
{
    QPainter p(&image);
    p.fillRect(0, 0, 169, 97, QColor(75, 75, 75));
    for (int i = 0; i < kSpectrumBars; ++i) {
        p.setPen(QColor(0, 128, 0));
        p.drawLine(4 * i, 96 - peakLevels[i], 4 * i + 2, 96 - peakLevels[i]);
        if (barLevels[i] > 0)
            p.fillRect(4 * i, 97 - barLevels[i], 3, barLevels[i], QColor(0, 255, 0));
    }
}

BOOL initNoSound(int, DWORD freq, DWORD flags, void* win, const void* clsid)
{
    return BASS_Init(0, freq, flags, win, clsid);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    app.SetTitle(QStringLiteral("DravnikAI"));
    const std::string wav = std::string(DRAVIUS_BINARY_DIR) + "/bench-tick.wav";
    // Pink noise with two tones: bars all across the analyser.
    const std::string synth = "sox -q -n -r 44100 -c 2 -b 16 '" + wav +
                              "' synth 30 pinknoise sine 440 sine 2500 remix 1,2,3 1,2,3 vol 0.3";
    if (std::system(synth.c_str()) != 0) {
        std::fprintf(stderr, "bench-tick: cannot make the input with sox\n");
        return 1;
    }
    bassCalls.Init = initNoSound;
    app.CreateForm(Form1);
    Form1->Timer1->stop();  // the bench runs the ticks itself
    Form1->show();
    fileStream = BASS_StreamCreateFile(FALSE, wav.c_str(), 0, 0, floatFlag | BASS_SAMPLE_LOOP);
    player.fileOpened = 1;
    if (!fileStream || !BASS_ChannelPlay(fileStream, FALSE)) {
        std::fprintf(stderr, "bench-tick: the file does not play (error %d)\n", BASS_ErrorGetCode());
        return 1;
    }
    while (BASS_ChannelIsActive(fileStream) != BASS_ACTIVE_PLAYING)
        QThread::usleep(1000);

    const Figures tick = time([] { Form1->Timer1Timer(Form1->Timer1); });
    const Figures spectrum = time([] { DrawSpectrum(fileStream); });
    const Figures fft = time([] {
        float bins[512];
        BASS_ChannelGetData(fileStream, bins, BASS_DATA_FFT1024);
    });
    QImage reference(169, 97, QImage::Format_RGB32);
    const Figures painter = time([&] { drawWithQPainter(reference); });
    int bars = 0;
    for (int i = 0; i <= 42; ++i)
        bars += barLevels[i] > 0;

    std::printf("%-58s %12s %12s\n", "a file playing, 1000 calls", "median us", "worst us");
    std::printf("%-58s %12.1f %12.1f\n", "Timer1Timer: the whole tick, spectrum drawn", tick.median, tick.worst);
    std::printf("%-58s %12.1f %12.1f\n", "DrawSpectrum: FFT read and drawing", spectrum.median, spectrum.worst);
    std::printf("%-58s %12.1f %12.1f\n", "  of which the library's FFT1024 read", fft.median, fft.worst);
    std::printf("%-58s %12.1f %12.1f\n", "reference: the same picture through QPainter, no FFT", painter.median,
                painter.worst);
    std::printf("visible bars standing at the end: %d of 43\n", bars);
    const bool ok = tick.median <= kGoalUs;
    std::printf("tick median %.1f us (goal: at most %.0f us) %s\n", tick.median, kGoalUs, ok ? "ok" : "BELOW GOAL");
    delete Form1;
    Form1 = nullptr;
    std::remove(wav.c_str());
    return ok ? 0 : 2;
}

// The player's own costs and delays, through the real window (offscreen) and
// the real library on its default device, playing into a private PulseAudio
// server's null sink whose monitor a thread records:
//  - one 40 ms tick (Timer1Timer) while a file plays, median and worst of
//    1000, beside the spectrum's part of it and the library queries alone;
//  - how soon a Pause and a seek with the position bar are heard on the
//    sink, mean and worst over tries, beside the same library calls made
//    directly (the reference). Goal: both heard within 100 ms on average;
//    exits non-zero when missed.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "application.h"
#include "effects/balance.h"
#include "form1.h"
#include "open_dialog.h"
#include "player/player_state.h"
#include "pulse_monitor.h"
#include "pulse_server.h"
#include "ramp_wave.h"
#include "vis/analyser.h"

namespace {

using Clock = std::chrono::steady_clock;
using dravius::audio::test::Monitor;
using dravius::audio::test::PulseServer;
using dravius::audio::test::Ramp;

constexpr int kTicks = 1000;
constexpr int kTries = 20;
constexpr double kGoalMs = 100;

struct Figures {
    double typical, worst;
};

Figures spread(std::vector<double> v, bool median)
{
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    return {median ? v[v.size() / 2] : sum / double(v.size()), v.back()};
}

Figures timeCalls(const std::function<void()>& call)
{
    std::vector<double> us;
    QElapsedTimer clock;
    for (int i = 0; i < kTicks; ++i) {
        clock.start();
        call();
        us.push_back(double(clock.nsecsElapsed()) / 1000.0);
        QCoreApplication::processEvents();
        QThread::usleep(2000);
    }
    return spread(us, true);
}

// What the sink plays, in 10 ms pieces stamped with their arrival.
class Listener {
public:
    explicit Listener(const std::string& server) : monitor_(server)
    {
        if (monitor_.open())
            thread_ = std::thread([this] {
                while (!stop_) {
                    const std::vector<float>& piece = monitor_.next();
                    std::lock_guard<std::mutex> lock(mutex_);
                    pieces_.push_back({Clock::now(), piece});
                }
            });
    }
    ~Listener()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool open() const { return monitor_.open(); }
    // Waits for the first piece arriving after `since` that `heard` accepts;
    // the milliseconds from `since` to its arrival, or -1 after 5 s.
    double msUntil(Clock::time_point since, const std::function<bool(const std::vector<float>&)>& heard)
    {
        const auto deadline = since + std::chrono::seconds(5);
        size_t next = 0;
        while (Clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (; next < pieces_.size(); ++next)
                    if (pieces_[next].at > since && heard(pieces_[next].samples))
                        return std::chrono::duration<double, std::milli>(pieces_[next].at - since).count();
            }
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }

private:
    struct Piece {
        Clock::time_point at;
        std::vector<float> samples;
    };
    Monitor monitor_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Piece> pieces_;
    std::thread thread_;
};

bool silent(const std::vector<float>& piece)
{
    return std::all_of(piece.begin(), piece.end(), [](float v) { return v == 0.0f; });
}

bool sounds(const std::vector<float>& piece)
{
    return std::none_of(piece.begin(), piece.end(), [](float v) { return v == 0.0f; });
}

// A piece holding a frame of `ramp` within 50 ms after `frame`.
std::function<bool(const std::vector<float>&)> reaches(const Ramp& ramp, int64_t frame)
{
    return [&ramp, frame](const std::vector<float>& piece) {
        for (size_t i = 0; i < piece.size(); i += 2) {
            const int64_t f = ramp.frameOf(piece[i]);
            if (f >= frame && f < frame + 2205)
                return true;
        }
        return false;
    };
}

struct Delays {
    std::vector<double> pause, seek;
};

// Pause then resume, and a seek while playing, each timed until heard.
// `pauseNow(bool)` pauses (true) or resumes; `seekTo(bytes)` seeks.
Delays measure(Listener& ear, const Ramp& ramp, const std::function<void(bool)>& pauseNow,
               const std::function<void(int)>& seekTo)
{
    Delays d;
    for (int i = 0; i < kTries; ++i) {
        ear.msUntil(Clock::now(), sounds);
        auto t0 = Clock::now();
        pauseNow(true);
        d.pause.push_back(ear.msUntil(t0, silent));
        pauseNow(false);
        ear.msUntil(Clock::now(), sounds);
        const int64_t frame = int64_t((i * 7919 % 17 + 1) * ramp.frames / 20);
        t0 = Clock::now();
        seekTo(int(frame * 8));
        d.seek.push_back(ear.msUntil(t0, reaches(ramp, frame)));
    }
    return d;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    app.SetTitle(QStringLiteral("DravnikAI"));
    PulseServer server(PulseServer::SinkFormat::Float32);
    if (!server.started()) {
        std::fprintf(stderr, "bench-player: %s\n", server.why().c_str());
        return 1;
    }
    setenv("PULSE_SERVER", server.address().c_str(), 1);
    Listener ear(server.address());
    QTemporaryDir dir;
    const Ramp ramp(uint64_t(Ramp::kRate) * 20);
    const QString path = dir.filePath(QStringLiteral("ramp.wav"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(reinterpret_cast<const char*>(ramp.file.data()), qint64(ramp.file.size()));
    }
    // The library may fall back to SDL when the server is slow to answer:
    // make the window again until it plays into the server.
    for (int tries = 0;; ++tries) {
        app.CreateForm(Form1);
        QThread::msleep(200);
        if (server.sinkInputs() >= 1)
            break;
        if (tries == 20 || !ear.open()) {
            std::fprintf(stderr, "bench-player: the library does not play into the server\n");
            return 1;
        }
        delete Form1;
        BASS_Free();
    }
    Form1->Timer1->stop();  // the bench runs the ticks itself
    Form1->show();
    TOpenDialog::SetRunner([&path](TOpenDialog& d) {
        d.FileName = path;
        return true;
    });
    Form1->i1Click(Form1->i1);
    Form1->i2Click(Form1->i2);
    if (BASS_ChannelIsActive(fileStream) != BASS_ACTIVE_PLAYING) {
        std::fprintf(stderr, "bench-player: the file does not play (error %d)\n", BASS_ErrorGetCode());
        return 1;
    }

    const Figures tick = timeCalls([] { Form1->Timer1Timer(Form1->Timer1); });
    const Figures spectrum = timeCalls([] { DrawSpectrum(currentChannel()); });
    const Figures queries = timeCalls([] {
        const HSTREAM c = currentChannel();
        BASS_ChannelGetPosition(fileStream, BASS_POS_BYTE);
        BASS_ChannelSetAttribute(c, BASS_ATTRIB_PAN, 0.0f);
        BASS_GetCPU();
        BASS_ChannelBytes2Seconds(c, BASS_ChannelGetPosition(c, BASS_POS_BYTE));
        BASS_ChannelBytes2Seconds(c, BASS_ChannelGetLength(c, BASS_POS_BYTE));
    });

    // Through the window: Pause (i3) and the position bar's seek.
    const Delays window = measure(
        ear, ramp,
        [](bool) { Form1->i3Click(Form1->i3); },
        [](int bytes) {
            Form1->ScrollBar1->SetPosition(bytes);
            int pos = bytes;
            Form1->ScrollBar1Scroll(Form1->ScrollBar1, scEndScroll, pos);
        });
    // The reference: the library's calls alone.
    const Delays library = measure(
        ear, ramp,
        [](bool pause) { pause ? BASS_ChannelPause(fileStream) : BASS_ChannelPlay(fileStream, FALSE); },
        [](int bytes) { BASS_ChannelSetPosition(fileStream, QWORD(bytes), BASS_POS_BYTE); });

    std::printf("%-56s %12s %12s\n", "one tick while a file plays, 1000 calls", "median us", "worst us");
    std::printf("%-56s %12.1f %12.1f\n", "Timer1Timer: the whole tick", tick.typical, tick.worst);
    std::printf("%-56s %12.1f %12.1f\n", "  DrawSpectrum alone", spectrum.typical, spectrum.worst);
    std::printf("%-56s %12.1f %12s\n", "  the tick without the spectrum (difference of medians)",
                tick.typical - spectrum.typical, "");
    std::printf("%-56s %12.1f %12.1f\n", "reference: the tick's library calls alone", queries.typical,
                queries.worst);
    bool ok = true;
    auto row = [&ok](const char* what, const std::vector<double>& ms) {
        if (std::find(ms.begin(), ms.end(), -1.0) != ms.end()) {
            std::printf("%-56s %25s\n", what, "NOT HEARD in 5 s");
            ok = false;
            return;
        }
        const Figures f = spread(ms, false);
        std::printf("%-56s %12.1f %12.1f\n", what, f.typical, f.worst);
        ok = ok && f.typical <= kGoalMs;
    };
    std::printf("\n%-56s %12s %12s\n", "heard on the PulseAudio sink's monitor, 20 tries", "mean ms", "worst ms");
    row("Pause (i3) until silence", window.pause);
    row("reference: BASS_ChannelPause until silence", library.pause);
    row("seek with the position bar until the new place", window.seek);
    row("reference: BASS_ChannelSetPosition until the new place", library.seek);
    std::printf("goal: Pause and seek heard within %.0f ms on average: %s\n", kGoalMs, ok ? "ok" : "MISSED");

    delete Form1;
    Form1 = nullptr;
    BASS_Free();
    return ok ? 0 : 1;
}

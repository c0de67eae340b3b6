/*
 * Runs the real player window against a private sound server and records what it plays, so that
 * tests can click controls and then judge the sound. SetUp starts the server, then the recording,
 * then the window; TearDown takes them down in the reverse order. A Capture thread appends samples
 * under a mutex while the test's thread drives the window's events in waitUntil, on which the
 * other waits are built. Files of ramp samples let a test tell from a captured value which frame
 * was playing.
 */
#include "player_window.h"

#include "application.h"
#include "audio_binding.h"
#include "form_fixture.h"
#include "open_dialog.h"
#include "player/effect_chain.h"
#include "player/loop_points.h"
#include "player/player_state.h"
#include "player/radio_url.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cmath>
#include <cstdlib>

namespace player_test {

Capture::Capture(const std::string& server) : monitor_(server), open_(monitor_.open())
{
    // Without an open monitor no thread starts, and the capture stays empty.
    if (open_)
        thread_ = std::thread([this] { run(); });
}

Capture::~Capture()
{
    // The flag is looked at only between pieces, so the join lasts until the current
    // monitor_.next() returns. It must come before the members are destroyed, since the thread
    // uses them.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void Capture::run()
{
    while (!stop_) {
        // Waits for audio outside the lock, so readers are held up only while samples are copied
        // in.
        const std::vector<float>& piece = monitor_.next();
        std::lock_guard<std::mutex> lock(mutex_);
        samples_.insert(samples_.end(), piece.begin(), piece.end());
    }
}

size_t Capture::frames() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_.size() / 2;
}

std::vector<float> Capture::left(size_t from) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<float> out;
    // Left samples sit at the even indexes: frame 3 starts at index 6. A start beyond the end
    // gives an empty result.
    for (size_t i = 2 * from; i < samples_.size(); i += 2)
        out.push_back(samples_[i]);
    return out;
}

std::vector<float> Capture::stereo(size_t from) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps the iterator below from being formed past the end of the samples.
    if (2 * from >= samples_.size())
        return {};
    return std::vector<float>(samples_.begin() + std::ptrdiff_t(2 * from), samples_.end());
}

namespace {

// The player's globals start as the program starts them: each test may run
// in a process that ran others before.
void resetPlayer()
{
    player.started = player.paused = player.radioMode = player.seeking = player.fileOpened = 0;
    player.loopStart = 0;
    player.loopEnd = 0;
    player.dspHandle = 0;
    // Handles are only forgotten here, not freed, so this has to run before the window makes new
    // ones.
    fileStream = radioStream = 0;
    for (HFX& fx : eqFx)
        fx = 0;
    reverbFx = 0;
    eqParams = {};
    loopSync = 0;
}

}  // namespace

void PlayerWindow::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    // A float sink, so the monitor hears every sample exactly as played.
    server = std::make_unique<PulseServer>(PulseServer::SinkFormat::Float32);
    ASSERT_TRUE(server->started()) << server->why();
    // Must be set before the window is created, because the library picks its server when it
    // starts.
    setenv("PULSE_SERVER", server->address().c_str(), 1);
    capture = std::make_unique<Capture>(server->address());
    ASSERT_TRUE(capture->open());
    resetPlayer();
    previousShower_ = SetMessageBoxShower([this](const MessageBoxRequest& r) { boxes.push_back(r); });
    TOpenDialog::SetRunner([this](TOpenDialog& d) {
        // Both no choice and an empty path count as the user cancelling.
        if (!nextChoice_ || nextChoice_->isEmpty())
            return false;
        d.FileName = *nextChoice_;
        return true;
    });
    createWindow();
}

void PlayerWindow::createWindow()
{
    // On a loaded machine the server may answer after the library's connect
    // timeout and the default device falls back to SDL's: make the window
    // again until it plays into the server.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Each attempt gets 2 seconds to show up as an input of the server's sink. A failed assertion
    // returns from here and leaves any window to TearDown.
    for (;;) {
        Application->CreateForm(Form1);
        ASSERT_EQ(memoLines(), QStringList{QStringLiteral("[101] Устройство инициализировано")});
        if (waitUntil([this] { return server->sinkInputs() >= 1; }, 2))
            return;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the library never played into the server";
        // Deleted without being closed, the window has not run FormClose, so the library is freed
        // by hand before the next attempt can start it again. The null pointer keeps TearDown from
        // deleting the window twice.
        delete Form1;
        Form1 = nullptr;
        BASS_Free();
    }
}

// Runs even when SetUp failed halfway, so it copes with a missing window, capture or server.
void PlayerWindow::TearDown()
{
    if (Form1) {
        Form1->close();  // FormClose frees the library
        delete Form1;
        Form1 = nullptr;
    }
    BASS_Free();
    // The recording thread is joined while its server still runs; the server goes only after that.
    capture.reset();
    server.reset();
    unsetenv("PULSE_SERVER");
    TOpenDialog::SetRunner(nullptr);
    SetMessageBoxShower(previousShower_);
}

bool PlayerWindow::waitUntil(const std::function<bool()>& done, double seconds)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds succeeds even with no
    // time left. It runs on the test's thread, between rounds of window events.
    while (!done()) {
        if (t.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void PlayerWindow::runFor(double seconds)
{
    waitUntil([] { return false; }, seconds);
}

void PlayerWindow::click(QWidget* control)
{
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
}

void PlayerWindow::open(const QString& path)
{
    // The dialog runs during the click and reads the choice then. Clearing it afterwards makes any
    // later unexpected dialog count as cancelled.
    nextChoice_ = path;
    click(Form1->i1);
    nextChoice_.reset();
}

QString PlayerWindow::rampFile(double seconds)
{
    auto r = std::make_unique<Ramp>(uint64_t(std::llround(seconds * Ramp::kRate)));
    // The number of ramps so far makes each name unique within the test's directory.
    const QString path = dir.filePath(QStringLiteral("ramp-%1.wav").arg(ramps_.size()));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(r->file.data()), qint64(r->file.size()));
    // Held by pointer, so references handed out by ramp() stay valid when the list grows.
    ramps_.emplace_back(path, std::move(r));
    return path;
}

const Ramp& PlayerWindow::ramp(const QString& path) const
{
    for (const auto& [p, r] : ramps_)
        if (p == path)
            return *r;
    throw std::logic_error("no such ramp");
}

QStringList PlayerWindow::memoLines() const
{
    return MemoLinesOf(*Form1);
}

int64_t PlayerWindow::frameOf(const Ramp& r, float v)
{
    if (v < Ramp::kBase - 0.001f || v > Ramp::kBase + Ramp::kSpan + 0.001f)
        return -1;
    // Undoes the ramp's straight line: in a ramp of 1000 frames, a value halfway up the span gives
    // frame 500.
    return std::llround(double(v - Ramp::kBase) / Ramp::kSpan * double(r.frames));
}

bool PlayerWindow::captureMore(size_t frames, double seconds)
{
    // The target is fixed once, at the call; audio captured earlier does not count.
    const size_t target = capture->frames() + frames;
    return waitUntil([&] { return capture->frames() >= target; }, seconds);
}

namespace {

// Whether every 10 ms of the last `frames` captured is silent (nothing at
// all) or sounds (a level of at least -40 dB).
bool lastAre(const Capture& c, size_t frames, bool silent)
{
    const size_t have = c.frames();
    if (have < frames)
        return false;
    const std::vector<float> tail = c.left(have - frames);
    // 10 ms at 44.1 kHz, so the default of 2205 frames makes five pieces. A remainder shorter than
    // a piece is not judged, so ask for at least 441 frames.
    constexpr size_t kPiece = 441;
    for (size_t at = 0; at + kPiece <= tail.size(); at += kPiece) {
        double energy = 0, peak = 0;
        for (size_t i = at; i < at + kPiece; ++i) {
            energy += double(tail[i]) * tail[i];
            peak = std::max(peak, double(std::fabs(tail[i])));
        }
        const bool pieceSilent = peak < 1e-6;
        // A root mean square of 0.01 is 20 * log10(0.01) = -40 dB.
        const bool pieceSounds = std::sqrt(energy / kPiece) > 0.01;
        if (silent ? !pieceSilent : !pieceSounds)
            return false;
    }
    return true;
}

}  // namespace

bool PlayerWindow::waitSilent(size_t frames, double seconds)
{
    // Each poll judges the newest frames afresh, so sound from before the silence delays success
    // but does not prevent it.
    return waitUntil([&] { return lastAre(*capture, frames, true); }, seconds);
}

bool PlayerWindow::waitSound(size_t frames, double seconds)
{
    return waitUntil([&] { return lastAre(*capture, frames, false); }, seconds);
}

QString PlayerWindow::fixture(const char* name)
{
    return QStringLiteral(DRAVIUS_FIXTURES "/") + QString::fromLatin1(name);
}

}  // namespace player_test

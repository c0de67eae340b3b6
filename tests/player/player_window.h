// The real window over the real library, playing on its default device into
// a private PulseAudio server's null sink, whose monitor a thread of the
// test records from the start. The open dialog is the window's own seam
// (TOpenDialog::SetRunner) and message boxes are recorded, not shown.
#pragma once

#include "form1.h"
#include "message_box.h"
#include "pulse_monitor.h"
#include "pulse_server.h"
#include "ramp_wave.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Readable failures for the window's texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '{' << l.join(QStringLiteral(" | ")).toStdString() << '}'; }

namespace player_test {

using dravius::audio::test::PulseServer;
using dravius::audio::test::Ramp;

// Everything the sink played since the test began, 44.1 kHz stereo float.
class Capture {
public:
    explicit Capture(const std::string& server);
    ~Capture();
    bool open() const { return open_; }
    // Frames recorded so far. Any thread.
    size_t frames() const;
    // The left channel from frame `from` on.
    std::vector<float> left(size_t from = 0) const;
    // Both channels, interleaved, from frame `from` on.
    std::vector<float> stereo(size_t from = 0) const;

private:
    void run();
    dravius::audio::test::Monitor monitor_;
    bool open_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<float> samples_;  // interleaved; guarded by mutex_
    std::thread thread_;
};

class PlayerWindow : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Processes the window's events (its ticks among them) until `done`
    // holds, for at most `seconds`; false on time-out.
    static bool waitUntil(const std::function<bool()>& done, double seconds = 20);
    // Runs the window's events for about `seconds`, for a state that has to
    // last rather than arrive.
    static void runFor(double seconds);

    // The user's gestures.
    void click(QWidget* control);
    // Open with the dialog choosing `path`, or cancelled when empty.
    void open(const QString& path);
    void openCancelled() { open(QString()); }
    // A frame-naming ramp file of `seconds`, written for this test.
    QString rampFile(double seconds);
    const Ramp& ramp(const QString& path) const;

    QStringList memoLines() const;
    // The memo's lines after the start-up line.
    QStringList logSinceStart() const { return memoLines().mid(1); }
    QString label(const TLabel* l) const { return l->Caption(); }

    // The frame a sample of `r` names, to the nearest; -1 when it is none.
    static int64_t frameOf(const Ramp& r, float v);
    // Waits until the capture holds `frames` more frames than now.
    bool captureMore(size_t frames, double seconds = 20);
    // Waits until the last `frames` captured are all silent / all sound.
    bool waitSilent(size_t frames = 2205, double seconds = 20);
    bool waitSound(size_t frames = 2205, double seconds = 20);

    static QString fixture(const char* name);

    std::unique_ptr<PulseServer> server;
    std::unique_ptr<Capture> capture;
    std::vector<MessageBoxRequest> boxes;
    QTemporaryDir dir;

private:
    void createWindow();
    MessageBoxShower previousShower_;
    std::optional<QString> nextChoice_;
    std::vector<std::pair<QString, std::unique_ptr<Ramp>>> ramps_;
};

}  // namespace player_test

// What a radio costs and how soon it comes, against Debian's icecast2 on a
// loopback port fed by ffmpeg (a 1 kHz tone, MP3 at 128 kbit/s), with the
// library's default network settings:
//  - connect: BASS_StreamCreateURL to the bare address of a station on air
//    for a while (the server's burst for new listeners full) until it
//    returns a playable stream (format known, prebuffer full), mean and
//    worst over tries, beside mpg123 decoding its first second of the same
//    stream (from its start to its exit);
//  - resume: the server and its source are stopped and started again while
//    our stream plays; how long from the mount being live again until the
//    same handle is connected again, beside the back-off's bound (its
//    longest wait), and whether the listener heard a gap (STALLED) at all;
//  - CPU: our process while the radio plays on the no-sound device, alone
//    and beside a looping file stream (and the file alone, for what the
//    device clock and the mixer cost anyway), beside mpg123 decoding the
//    same radio for as long (utime + stime over wall time, percent of one core).
// Exits non-zero when a connect takes over 2 s, a resume over 9 s, or our
// radio costs more than 5 % of a core (mpg123 has no device clock or mixer
// running: its figure is the decoding alone).
//
//   bench-radio [seconds per CPU run, default 10] [connect tries, default 10]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/bass.h"
#include "tests/net/icecast_server.h"

using Clock = std::chrono::steady_clock;
using dravius::test::Icecast;

namespace {

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double cpuSeconds(const rusage& r) {
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double selfCpu() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return cpuSeconds(r);
}

bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs mpg123 on `url` in test mode (decoding, no output): `args` before
// the address; `seconds` > 0 stops it then. Wall seconds and CPU seconds.
struct Run {
    double wall = -1, cpu = -1;
};
Run mpg123(const std::string& url, std::vector<std::string> args, double seconds) {
    args.insert(args.begin(), {"mpg123", "-q", "-t"});
    args.push_back(url);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp("mpg123", argv.data());
        _exit(127);
    }
    if (pid < 0) return {};
    if (seconds > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        kill(pid, SIGTERM);
    }
    int status = 0;
    rusage r{};
    wait4(pid, &status, 0, &r);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return {};
    return {msSince(t0) / 1000, cpuSeconds(r)};
}

// Our process's CPU, percent of one core, over `seconds` of playing `streams`.
double ourCpu(const std::vector<HSTREAM>& streams, double seconds) {
    for (HSTREAM h : streams) BASS_ChannelPlay(h, FALSE);
    const double c0 = selfCpu();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double pct = 100 * (selfCpu() - c0) / (msSince(t0) / 1000);
    for (HSTREAM h : streams) BASS_ChannelStop(h);
    return pct;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
    const int tries = argc > 2 ? std::atoi(argv[2]) : 10;
    Icecast icecast;
    if (!icecast.started() || !icecast.feed(Icecast::kMp3Mount, 1000)) {
        std::printf("icecast2/ffmpeg did not come up: %s\n", icecast.why().c_str());
        return 2;
    }
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) {
        std::printf("BASS_Init failed: %d\n", BASS_ErrorGetCode());
        return 2;
    }
    const std::string url = icecast.url();
    bool ok = true;
    // On air a while: the server holds its full burst for new listeners.
    std::this_thread::sleep_for(std::chrono::seconds(5));

    // ---- connect
    double sum = 0, worst = 0;
    for (int i = 0; i < tries; ++i) {
        const auto t0 = Clock::now();
        const HSTREAM h = BASS_StreamCreateURL(url.c_str(), 0, BASS_SAMPLE_FLOAT, nullptr, nullptr);
        const double ms = msSince(t0);
        if (!h) {
            std::printf("connect failed: %d\n", BASS_ErrorGetCode());
            return 1;
        }
        BASS_StreamFree(h);
        sum += ms, worst = std::max(worst, ms);
    }
    double refSum = 0, refWorst = 0;
    for (int i = 0; i < tries; ++i) {
        const Run r = mpg123(url, {"-n", "38"}, 0);  // 38 frames: one second
        refSum += r.wall * 1000, refWorst = std::max(refWorst, r.wall * 1000);
    }
    std::printf("%-44s %12s %12s\n", "connect to a loopback icecast2", "ours", "mpg123");
    std::printf("%-44s %9.1f ms %9.1f ms\n", "  mean", sum / tries, refSum / tries);
    std::printf("%-44s %9.1f ms %9.1f ms\n", "  worst", worst, refWorst);
    ok = ok && worst < 2000;

    // ---- resume after a server restart
    const HSTREAM radio = BASS_StreamCreateURL(url.c_str(), 0, BASS_SAMPLE_FLOAT, nullptr, nullptr);
    if (!radio) return 1;
    BASS_ChannelPlay(radio, FALSE);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto down = Clock::now();
    icecast.stop();
    bool stalled = false;
    auto connected = [&] {
        stalled = stalled || BASS_ChannelIsActive(radio) == BASS_ACTIVE_STALLED;
        return BASS_StreamGetFilePosition(radio, BASS_FILEPOS_CONNECTED) == 1;
    };
    waitFor([&] { return !connected(); }, 30);
    if (!icecast.start() || !icecast.feed(Icecast::kMp3Mount, 1000)) {
        std::printf("icecast2 did not come back: %s\n", icecast.why().c_str());
        return 2;
    }
    const auto up = Clock::now();
    const bool resumed = waitFor(connected, 30);
    const double resumeMs = msSince(up), outageMs = msSince(down);
    waitFor([&] { return (void)connected(), msSince(up) > 3000; }, 10);  // a gap would show by now
    std::printf("%-44s %9.1f ms %9.1f ms\n", "resume after a restart (back-off bound)", resumed ? resumeMs : -1.0, 8000.0);
    std::printf("%-44s %9.1f ms, %s\n", "  server down until reconnected", outageMs,
                stalled ? "heard as a gap (STALLED)" : "no gap heard (the buffer covered it)");
    ok = ok && resumed && resumeMs < 9000;

    // ---- CPU
    const std::string file = std::string(DRAVIUS_SOURCE_DIR) + "/tests/fixtures/tagged.mp3";
    const HSTREAM song = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP);
    const double fileAlone = song ? ourCpu({song}, seconds) : -1;
    const double alone = ourCpu({radio}, seconds);
    const double beside = song ? ourCpu({radio, song}, seconds) : -1;
    const Run ref = mpg123(url, {}, seconds);
    const double refPct = ref.wall > 0 ? 100 * ref.cpu / ref.wall : -1;
    std::printf("%-44s %10.2f %% %10.2f %%\n", "CPU: the radio playing", alone, refPct);
    std::printf("%-44s %10.2f %%\n", "CPU: the radio beside a looping file", beside);
    std::printf("%-44s %10.2f %%\n", "CPU: the file alone (the library's base)", fileAlone);
    std::printf("%-44s %10.2f %%\n", "  the library's mixer (BASS_GetCPU)", double(BASS_GetCPU()));
    ok = ok && alone <= 5;

    BASS_Free();
    return ok ? 0 : 1;
}

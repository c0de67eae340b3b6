// Rows 3 and 4 for the whole window: each player started on a private X
// display (Xvfb) with its sound going to a private PulseAudio server, timed
// from launch to its window's map event, then measured with nothing playing.
// Ours is the player itself; beside it Audacious with its window and qmmp.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "bench/display.h"
#include "bench/measure.h"
#include "bench/peers.h"
#include "bench/rows.h"
#include "tests/device/pulse_server.h"

namespace dravius::bench {
namespace {

constexpr double kSettleSeconds = 1.5;
constexpr double kWindowSeconds = 3;

struct Runs {
    std::vector<double> startup, cpu, server, switches, rss;
};

// One start of `argv`: launch to mapped, then the idle window. False when it
// did not map a window.
bool sample(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, Display& display,
            audio::test::PulseServer& server, Runs& into) {
    const double start = nowSeconds();
    Child child(argv, env);
    const double mapped = display.waitMapped(child.pid(), start, 20);
    if (mapped < 0 || !child.running()) return false;
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
    const auto w = measureWindow({child.pid(), server.pid()}, kWindowSeconds);
    if (w[0].cpuPercent < 0) return false;
    into.startup.push_back(mapped * 1000);
    into.cpu.push_back(w[0].cpuPercent);
    into.switches.push_back(w[0].switchesPerSecond);
    into.rss.push_back(w[0].rssMiB);
    into.server.push_back(w[1].cpuPercent);
    return true;
}

double med(const std::vector<double>& v) { return v.empty() ? -1 : median(v); }

// The tick row, from bench-tick (the window's own Timer1Timer, which needs
// the window's build): its "tick median N us" line, or -1.
double tickMedianUs(const std::string& buildDir) {
    const std::string out = buildDir + "/bench/tick.txt";
    runCommand({buildDir + "/bench/bench-tick"}, {}, out);  // exits non-zero when its goal is missed
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        double us = 0;
        if (std::sscanf(line.c_str(), "tick median %lf us", &us) == 1) return us;
    }
    return -1;
}

}  // namespace

void playerRows(Context& ctx) {
    const std::string ours = ctx.buildDir + "/app/dravius";
    if (access(ours.c_str(), X_OK) != 0) {
        ctx.table.missing("3 player", "the window", "the player is not built (DRAVIUS_WITH_APP)");
        return;
    }
    audio::test::PulseServer server;
    Display display;
    char home[] = "/tmp/dravius-bench-home-XXXXXX";
    if (!server.started() || !display.started() || !mkdtemp(home)) {
        ctx.table.missing("3 player", "the window", server.started() ? "Xvfb did not start" : server.why());
        return;
    }
    auto env = playerEnvironment(server.address(), home);
    env["DISPLAY"] = display.name();
    const std::vector<std::pair<std::string, std::vector<std::string>>> players = {
        {"dravius", {ours}},
        {"audacious (window)", {"audacious"}},
        {"qmmp", {"qmmp"}},
    };
    std::vector<Runs> runs(players.size());
    std::vector<bool> failed(players.size(), false);
    for (int r = 0; r < kRuns; ++r)
        for (size_t i = 0; i < players.size(); ++i)
            if (!failed[i] && !sample(players[i].second, env, display, server, runs[i])) failed[i] = true;
    struct Figure {
        const char* row;
        const char* what;
        const char* unit;
        std::vector<double> Runs::*of;
        Goal goal;
    };
    const Figure figures[] = {
        {"4 start-up", "launch to window mapped (map event)", "ms", &Runs::startup, Goal::atMost(1)},
        {"3 player", "window open, nothing playing: CPU", "%", &Runs::cpu, {}},
        {"", "  the server's CPU for it", "%", &Runs::server, {}},
        {"", "  context switches", "/s", &Runs::switches, {}},
        {"", "  resident memory", "MiB", &Runs::rss, Goal::atMost(1)},
    };
    for (const Figure& f : figures) {
        for (size_t i = 1; i < players.size(); ++i) {
            Line l{i == 1 ? f.row : "", i == 1 ? f.what : "", failed[0] ? -1 : med(runs[0].*f.of), f.unit,
                   players[i].first, failed[i] ? -1 : med(runs[i].*f.of)};
            l.goal = f.goal;
            ctx.table.add(l);
        }
    }
    Line tick{"6 growth", "one tick (Timer1Timer, spectrum drawn), median", tickMedianUs(ctx.buildDir), "us"};
    tick.goal = Goal::atMost(300);
    tick.note = "from bench-tick";
    ctx.table.add(tick);
    ctx.table.print();
    runCommand({"rm", "-rf", home});
}

}  // namespace dravius::bench

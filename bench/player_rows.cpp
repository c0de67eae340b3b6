// Rows 3 and 4 for the whole window: each player started on a private X
// display (Xvfb) with its sound going to a private PulseAudio server with a
// null sink. Ours is the player itself, driven through its window as a
// person would (Open, the path typed into the dialog, Play, the echo box),
// so that the spectrum is drawn and the equalizer, the reverb and one effect
// are on while it plays. Each run of ours: launch to the window mapped and
// to the first [101] line, the open window with nothing playing, then the
// 10-minute MP3 playing, then the window after Stop. Beside it Audacious
// with its window and qmmp (started empty for the idle window, with the
// file to play), and mpv and `audacious -H` playing the same file. Since a
// player that has shown a file dialog carries that dialog's code and caches
// from then on, Audacious with its window and qmmp also play it opened
// through their own dialogs, started empty as ours is, each launch from a
// copy of a home their first start wrote.
// Beside them all, the toolkit's floor: a bare Qt window of our window's
// shape (bench/bare-window.cpp, no audio), launched ticking with nothing in
// it for the idle window and redrawing part of a spectrum box for the
// playing one, on the same display in the same environment. Its playing
// figure plus `audacious -H`'s (a library that plays for less than ours)
// is printed as the floor our whole player is held against.
// Every window measures the player and the server over the same seconds.
//
// DRAVIUS_BENCH_PLAY_SECONDS shortens the playing window (30 s) for a quick
// look, DRAVIUS_BENCH_IDLE_SECONDS sets the windows with nothing playing (3 s);
// the table's figures are taken at the defaults. DRAVIUS_BENCH_BASELINE
// names another build of the player (say, main's) to run beside ours, in
// turn, as one more peer; with DRAVIUS_BENCH_PEERS=0 the other players are
// left out, for a quick before-and-after of a change (the bare window stays:
// it is no player, and it costs a few seconds a run).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "bench/display.h"
#include "bench/measure.h"
#include "bench/peers.h"
#include "bench/rows.h"
#include "bench/window_driver.h"
#include "tests/device/pulse_server.h"

namespace dravius::bench {
namespace {

constexpr double kSettleSeconds = 1.5;
// Our output drops its stream once Stop has been heard; the idle window
// after Stop starts this long after the stream has gone.
constexpr double kStoppedSettleSeconds = 1;
// Client coordinates in our window: Play and Stop, and the echo box.
constexpr int kPlayX = 76, kStopX = 156, kButtonY = 37;
constexpr int kEchoX = 128, kEchoY = 297;

// A window's length from the environment variable `name`, or `fallback`.
double secondsFrom(const char* name, double fallback) {
    const char* s = std::getenv(name);
    const double v = s ? std::atof(s) : 0;
    return v > 0 ? v : fallback;
}
double playSeconds() { return secondsFrom("DRAVIUS_BENCH_PLAY_SECONDS", 30); }
double idleSeconds() { return secondsFrom("DRAVIUS_BENCH_IDLE_SECONDS", 3); }

// The costs of a player and the server over one kind of window, a value a run.
struct Cost {
    std::vector<double> cpu, server, switches, rss;
    void add(const std::vector<Window>& w) {
        cpu.push_back(w[0].cpuPercent);
        switches.push_back(w[0].switchesPerSecond);
        rss.push_back(w[0].rssMiB);
        server.push_back(w[1].cpuPercent);
    }
};

struct Runs {
    std::vector<double> startup, firstLine;
    Cost idle, playing, stopped;
    std::string why;  // what stopped the first failed run, when it says
};

// Notes why a run failed (the first reason holds); false.
bool fail(Runs& into, const std::string& why) {
    if (into.why.empty()) into.why = why;
    return false;
}

// What a run shares: the servers, the environment, the media.
struct Bench {
    audio::test::PulseServer& server;
    Display& display;
    std::map<std::string, std::string> env;
    std::string home, mp3, ours, probe;
};

// Measures `child` and the server over `seconds`; false when it ended.
bool measureInto(Bench& b, Child& child, double seconds, Cost& into) {
    const auto w = measureWindow({child.pid(), b.server.pid()}, seconds);
    if (w[0].cpuPercent < 0 || w[1].cpuPercent < 0 || !child.running()) return false;
    into.add(w);
    return true;
}

void settle(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

bool waitStreams(Bench& b, Child& child, int atLeast) {
    return pollFor([&] { return !child.running() || b.server.sinkInputs() >= atLeast; }, 20, 20) && child.running();
}

// The time the probe wrote for the first [101] line, or -1.
double firstLineAt(const std::string& file) {
    double at = -1;
    pollFor(
        [&] {
            std::ifstream in(file);
            return bool(in >> at);
        },
        10, 5);
    return at;
}

// A launch of a peer's window: to mapped, then the window with nothing playing.
bool peerIdle(Bench& b, const std::vector<std::string>& argv, Runs& into) {
    const double start = nowSeconds();
    Child child(argv, b.env);
    const double mapped = b.display.waitMapped(child.pid(), start, 20);
    if (mapped < 0 || !child.running()) return false;
    settle(kSettleSeconds);
    if (!measureInto(b, child, idleSeconds(), into.idle)) return false;
    into.startup.push_back(mapped * 1000);
    return true;
}

// A launch of a player on the file, which it plays at once.
bool peerPlaying(Bench& b, const std::vector<std::string>& argv, Runs& into) {
    Child child(withFile(argv, b.mp3), b.env);
    if (!waitStreams(b, child, 1)) return false;
    settle(kSettleSeconds);
    return measureInto(b, child, playSeconds(), into.playing);
}

// The environment of a peer whose home is `home`.
std::map<std::string, std::string> homeEnvironment(const Bench& b, const std::string& home) {
    auto env = b.env;
    for (const auto& [k, v] : playerEnvironment(b.server.address(), home)) env[k] = v;
    return env;
}

// A home for a peer's dialog runs, written once by a first start that is not
// measured (in a new home Audacious loads every plug-in to list them, some
// 30 MiB that a user's player never carries again); "" when it did not show.
std::string primedHome(Bench& b, const std::string& program, const OpenWay& way) {
    const std::string primed = b.home + "/primed-" + program;
    if (access(primed.c_str(), F_OK) == 0) return primed;
    if (mkdir(primed.c_str(), 0700) != 0) return {};
    Child child({program}, homeEnvironment(b, primed));
    WindowDriver window(b.display.name(), child.pid(), b.home, way);
    return window.find(20) ? primed : "";
}  // the peer ends on SIGTERM and saves what it keeps

// The bare window in its two modes: "idle" for the window with nothing
// playing, "spectrum" for the playing one, over the same seconds as ours.
bool bareWindow(Bench& b, const std::string& program, Runs& into) {
    if (!peerIdle(b, {program, "idle"}, into)) return fail(into, "its idle window did not show or ended");
    const double start = nowSeconds();
    Child child({program, "spectrum"}, b.env);
    if (b.display.waitMapped(child.pid(), start, 20) < 0 || !child.running())
        return fail(into, "its spectrum window did not show");
    settle(kSettleSeconds);
    return measureInto(b, child, playSeconds(), into.playing) || fail(into, "it ended while drawing");
}

// A launch of a peer with no file, the file then opened through its own
// dialog, which starts it playing. Each launch starts from a copy of the
// primed home, so no playlist or folder saved by an earlier run takes part.
bool peerByDialog(Bench& b, const std::string& program, const OpenWay& way, Runs& into) {
    const std::string primed = primedHome(b, program, way);
    if (primed.empty()) return fail(into, "its window did not show in a new home");
    const std::string home = b.home + "/dialog-home";
    runCommand({"rm", "-rf", home});
    if (runCommand({"cp", "-a", primed, home}).wall < 0) return fail(into, "no copy of its home");
    Child child({program}, homeEnvironment(b, home));
    WindowDriver window(b.display.name(), child.pid(), home, way);
    if (!window.find(20)) return fail(into, "its window did not show");
    if (!window.openFile(b.mp3)) return fail(into, "its dialog did not show or did not close");
    if (!waitStreams(b, child, 1)) return fail(into, "no stream after its dialog");
    settle(kSettleSeconds);
    return measureInto(b, child, playSeconds(), into.playing) || fail(into, "it ended while playing");
}

// A run of a build of ours (`program`), all through its window.
bool oursRun(Bench& b, const std::string& program, Runs& into) {
    const std::string stamp = b.home + "/first-line";
    std::remove(stamp.c_str());
    auto env = b.env;
    env["LD_PRELOAD"] = b.probe;
    env["DRAVIUS_BENCH_FIRST_LINE"] = stamp;
    const double start = nowSeconds();
    Child child({program}, env);
    const double mapped = b.display.waitMapped(child.pid(), start, 20);
    const double line = firstLineAt(stamp);
    if (mapped < 0 || line < 0 || !child.running()) return false;
    into.startup.push_back(mapped * 1000);
    into.firstLine.push_back((line - start) * 1000);
    settle(kSettleSeconds);
    if (!measureInto(b, child, idleSeconds(), into.idle)) return false;

    WindowDriver window(b.display.name(), child.pid(), b.home);
    if (!window.find(10) || !window.openFile(b.mp3) || !window.click(kPlayX, kButtonY) ||
        !window.click(kEchoX, kEchoY) || !waitStreams(b, child, 1))
        return false;
    settle(kSettleSeconds);
    if (!measureInto(b, child, playSeconds(), into.playing)) return false;

    if (!window.click(kStopX, kButtonY) ||
        !pollFor([&] { return !child.running() || b.server.sinkInputs() == 0; }, 20, 20))
        return false;
    settle(kStoppedSettleSeconds);
    return measureInto(b, child, idleSeconds(), into.stopped);
}

double med(const std::vector<double>& v) { return v.empty() ? -1 : median(v); }

// "runs LOW-HIGH UNIT": how far apart the runs behind a median lie.
std::string spread(const std::vector<double>& v, const char* unit) {
    if (v.empty()) return {};
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    char b[64];
    std::snprintf(b, sizeof b, "runs %.3f-%.3f %s", *lo, *hi, unit);
    return b;
}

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

struct Contender {
    std::string name;
    std::function<bool(Bench&, Runs&)> run;
    bool window;         // a player with a window: it has start-up and idle figures
    bool ours = false;   // a build of ours: it has the figures after Stop too
    bool stream = true;  // it plays into the server: it has the server's figures
};

// A peer with a window: started empty for the idle window, then on the file.
Contender windowPeer(const std::string& name, const std::string& program) {
    return {name,
            [program](Bench& b, Runs& r) { return peerIdle(b, {program}, r) && peerPlaying(b, {program, "{in}"}, r); },
            true};
}

// Audacious's window: Ctrl+O, then its file chooser, which takes keys once
// clicked and shows its location field at Ctrl+L; the path typed at once
// loses its first letters, so it is typed again over itself.
OpenWay audaciousOpenWay() {
    return {"^Audacious$", -1, -1, "ctrl+o", "^Open Files$", 400, 300, {"ctrl+l", "{path}", "ctrl+a"}};
}

// qmmp's default skin: its eject button, then the dialog's file name field.
OpenWay qmmpOpenWay() {
    return {"^Qmmp$", 142, 96, "", "^Select one or more files to play$", -1, -1, {"ctrl+a"}};
}

Contender dialogPeer(const std::string& name, const std::string& program, const OpenWay& way) {
    return {name, [program, way](Bench& b, Runs& r) { return peerByDialog(b, program, way, r); }, false};
}

// A figure of ours beside each peer that has it: one line a peer.
struct Figure {
    const char* row;
    const char* what;
    const char* unit;
    std::function<double(const Runs&)> of;
    std::map<std::string, Goal> goals;  // the goal beside a peer, by its name
    bool windowed = false;              // only players with a window have it
    bool oursOnly = false;              // only builds of ours have it (the baseline)
    bool server = false;                // a figure of the server: only for those that play into it
    // A floor line follows the peers' lines: the bare window's CPU while it
    // draws plus this figure of `audacious -H` (a library that plays for
    // less than ours, with no window).
    bool floor = false;
};

constexpr const char* kBareWindow = "bare Qt window";
constexpr const char* kHeadlessFloor = "audacious -H";

// The floor line of figure `f`: ours beside the bare window's CPU while it
// draws plus `audacious -H`'s figure, with the most the goals on `f` allow
// ours; none when either of the two did not run.
std::optional<Line> floorLine(const Figure& f, const std::vector<Contender>& all, const std::vector<Runs>& runs,
                              const std::vector<bool>& failed) {
    const auto ran = [&](const std::string& name) {
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].name == name && !failed[i]) return int(i);
        return -1;
    };
    const int bare = ran(kBareWindow), headless = ran(kHeadlessFloor);
    if (!f.floor || bare < 0 || headless < 0) return std::nullopt;
    const double floor = med(runs[bare].playing.cpu) + f.of(runs[headless]);
    Line l{"", "  floor: bare Qt window drawing + audacious -H", failed[0] ? -1 : f.of(runs[0]), f.unit,
           "bare Qt window + audacious -H", floor};
    double allowed = INFINITY;
    for (const auto& [name, goal] : f.goals)
        if (const int i = ran(name); i >= 0 && goal.kind == Goal::AtMost && f.of(runs[i]) > 0)
            allowed = std::min(allowed, goal.bound * f.of(runs[i]));
    if (std::isfinite(allowed)) {
        char note[96];
        std::snprintf(note, sizeof note, "the goals allow ours %.3f %s; the floor is %.2f of that", allowed,
                      f.unit, floor / allowed);
        l.note = note;
    }
    return l;
}

// Ours with nothing playing over the bare window idle, run by run: each
// pair is measured within a minute or two, so a change in the machine's
// load between runs, which moves both, mostly cancels. None when either
// failed.
std::optional<Line> overBareIdle(const std::vector<Contender>& all, const std::vector<Runs>& runs,
                                  const std::vector<bool>& failed) {
    const auto bare = std::find_if(all.begin(), all.end(), [](const Contender& c) { return c.name == kBareWindow; });
    if (bare == all.end() || failed[0] || failed[bare - all.begin()]) return std::nullopt;
    const std::vector<double>& ours = runs[0].idle.cpu;
    const std::vector<double>& theirs = runs[bare - all.begin()].idle.cpu;
    std::vector<double> over;
    for (size_t r = 0; r < std::min(ours.size(), theirs.size()); ++r)
        if (theirs[r] > 0) over.push_back(ours[r] / theirs[r]);
    Line l{"", "  times the bare Qt window idle, paired by run", med(over), "x"};
    l.note = spread(over, "x");
    return l;
}

}  // namespace

void playerRows(Context& ctx) {
    const std::string ours = ctx.buildDir + "/app/dravius";
    const std::string probe = ctx.buildDir + "/bench/libdravius-bench-first-line.so";
    if (access(ours.c_str(), X_OK) != 0 || access(probe.c_str(), R_OK) != 0) {
        ctx.table.missing("3 player", "the window", "the player is not built (DRAVIUS_WITH_APP)");
        return;
    }
    audio::test::PulseServer server;
    Display display;
    const std::string mp3 = ctx.media.path("mp3-cbr");
    char home[] = "/tmp/dravius-bench-home-XXXXXX";
    if (!server.started() || !display.started() || mp3.empty() || !mkdtemp(home)) {
        ctx.table.missing("3 player", "the window",
                          !server.started() ? server.why() : mp3.empty() ? ctx.media.why() : "Xvfb did not start");
        return;
    }
    Bench b{server, display, playerEnvironment(server.address(), home), home, mp3, ours, probe};
    b.env["DISPLAY"] = display.name();

    std::vector<Contender> all = {
        {"dravius", [](Bench& b, Runs& r) { return oursRun(b, b.ours, r); }, true, true},
    };
    if (const char* before = std::getenv("DRAVIUS_BENCH_BASELINE"); before && *before)
        all.push_back({"dravius baseline", [program = std::string(before)](Bench& b, Runs& r) {
                           return oursRun(b, program, r);
                       }, true, true});
    const char* peers = std::getenv("DRAVIUS_BENCH_PEERS");
    if (!peers || std::string(peers) != "0") {
        all.push_back(windowPeer("audacious (window)", "audacious"));
        all.push_back(dialogPeer("audacious (window, its dialog)", "audacious", audaciousOpenWay()));
        all.push_back(windowPeer("qmmp", "qmmp"));
        all.push_back(dialogPeer("qmmp (its dialog)", "qmmp", qmmpOpenWay()));
        for (const Player& p : headlessPeers())
            all.push_back({p.name, [argv = p.argv](Bench& b, Runs& r) { return peerPlaying(b, argv, r); }, false});
    }
    if (const std::string bare = ctx.buildDir + "/bench/dravius-bench-bare-window"; access(bare.c_str(), X_OK) == 0)
        all.push_back({kBareWindow, [bare](Bench& b, Runs& r) { return bareWindow(b, bare, r); }, true, false, false});

    std::vector<Runs> runs(all.size());
    std::vector<bool> failed(all.size(), false);
    std::vector<double> serverAlone;  // the server with no client, each run
    for (int r = 0; r < kRuns; ++r) {
        serverAlone.push_back(measureWindow({server.pid()}, idleSeconds())[0].cpuPercent);
        for (size_t i = 0; i < all.size(); ++i)
            if (!failed[i] && !all[i].run(b, runs[i])) failed[i] = true;
    }

    const std::string aw = "audacious (window)";
    const Figure figures[] = {
        {"4 start-up", "launch to window mapped (map event)", "ms", [](const Runs& r) { return med(r.startup); },
         {{aw, Goal::atMost(1)}, {"qmmp", Goal::atMost(1)}}, true},
        {"3 player", "playing MP3 (window, EQ, reverb, echo): CPU", "%", [](const Runs& r) { return med(r.playing.cpu); },
         {{aw, Goal::atMost(0.7)}, {"qmmp", Goal::atMost(0.4)}}, false, false, false, true},
        {"", "  the server's CPU for it", "%", [](const Runs& r) { return med(r.playing.server); }, {}, false, false,
         true},
        {"", "  player + server", "%",
         [](const Runs& r) { return r.playing.cpu.empty() ? -1 : med(r.playing.cpu) + med(r.playing.server); },
         {{aw, Goal::atMost(1)}}, false, false, true, true},
        {"", "  context switches", "/s", [](const Runs& r) { return med(r.playing.switches); }, {}},
        {"", "  resident memory", "MiB", [](const Runs& r) { return med(r.playing.rss); }, {{aw, Goal::atMost(1)}}},
        {"", "window open, nothing playing: CPU", "%", [](const Runs& r) { return med(r.idle.cpu); }, {}, true},
        {"", "  the server's CPU", "%", [](const Runs& r) { return med(r.idle.server); }, {}, true, false, true},
        {"", "  context switches", "/s", [](const Runs& r) { return med(r.idle.switches); }, {}, true},
        {"", "  resident memory", "MiB", [](const Runs& r) { return med(r.idle.rss); }, {{aw, Goal::atMost(1)}}, true},
        {"", "window open after Stop: CPU", "%", [](const Runs& r) { return med(r.stopped.cpu); }, {}, true, true},
        {"", "  context switches", "/s", [](const Runs& r) { return med(r.stopped.switches); }, {}, true, true},
    };
    for (const Figure& f : figures) {
        bool first = true;
        for (size_t i = 1; i < all.size(); ++i) {
            if ((f.windowed && !all[i].window) || (f.oursOnly && !all[i].ours) || (f.server && !all[i].stream))
                continue;
            Line l{first ? f.row : "", first ? f.what : "", failed[0] ? -1 : f.of(runs[0]), f.unit, all[i].name,
                   failed[i] ? -1 : f.of(runs[i])};
            if (f.goals.count(all[i].name)) l.goal = f.goals.at(all[i].name);
            if (failed[i] && !runs[i].why.empty()) {
                l.ref = NAN;
                l.note = "n/a: " + runs[i].why;
            }
            ctx.table.add(l);
            first = false;
        }
        if (const auto l = floorLine(f, all, runs, failed)) ctx.table.add(*l);
    }

    // Ours alone: the goals that are bounds, not ratios.
    const Runs& our = runs[0];
    const auto own = [&](const std::vector<double>& v) { return failed[0] ? -1 : med(v); };
    const double alone = med(serverAlone);
    // The server's CPU above what it takes with no client; below that is noise.
    const auto above = [&](const std::vector<double>& v) {
        return own(v) < 0 || alone < 0 ? -1 : std::max(0.0, own(v) - alone);
    };
    const std::string aloneNote = "server alone " + std::to_string(alone).substr(0, 6) + " %";
    Line line{"4 start-up", "launch to the first [101] line", own(our.firstLine), "ms"};
    line.note = "the peers write no such line";
    ctx.table.add(line);
    struct Quiet {
        const char* what;
        const Cost& cost;
    };
    for (const Quiet& q : {Quiet{"nothing playing, window open: CPU", our.idle},
                           Quiet{"after Stop, window open: CPU", our.stopped}}) {
        Line cpu{"3 player", q.what, own(q.cost.cpu), "%"};
        cpu.goal = Goal::atMost(0.3);
        cpu.note = spread(q.cost.cpu, "%");
        ctx.table.add(cpu);
        if (&q.cost == &our.idle)
            if (const auto l = overBareIdle(all, runs, failed)) ctx.table.add(*l);
        ctx.table.add(Line{"", "  context switches", own(q.cost.switches), "/s"});
        Line share{"", "  the server's CPU for it (above none)", above(q.cost.server), "%"};
        share.goal = Goal::atMost(0.01);
        share.note = aloneNote;
        ctx.table.add(share);
    }

    Line tick{"6 growth", "one tick (Timer1Timer, spectrum drawn), median", tickMedianUs(ctx.buildDir), "us"};
    tick.goal = Goal::atMost(300);
    tick.note = "from bench-tick";
    ctx.table.add(tick);
    ctx.table.print();
    runCommand({"rm", "-rf", home});
}

}  // namespace dravius::bench

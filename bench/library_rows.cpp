// The library alone, in the host process, into a private PulseAudio server
// with a null sink: playing the 192 kbps MP3 beside headless peers playing
// it the same way, then idle after BASS_Init and after a stop. Each run
// measures the player's process and the server over the same window.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/measure.h"
#include "bench/peers.h"
#include "bench/rows.h"
#include "tests/device/pulse_server.h"

namespace dravius::bench {
namespace {

constexpr double kWindowSeconds = 3;
// After the stream appears on the server: the player's start-up and its
// first buffer fill are not what is measured.
constexpr double kSettleSeconds = 1.5;

struct Sample {
    std::vector<double> cpu, server, switches, rss;
};

struct Contender {
    std::string name;
    std::vector<std::string> argv;  // empty: no process (the server alone)
    int streams;                    // sink inputs to wait for before settling
    double settle = kSettleSeconds; // then this long before the window
};

// One run of `c`; false when it did not start or play.
bool sample(const Contender& c, audio::test::PulseServer& server, const std::map<std::string, std::string>& env,
            Sample& into) {
    if (c.argv.empty()) {
        std::this_thread::sleep_for(std::chrono::duration<double>(c.settle));
        const auto w = measureWindow({server.pid()}, kWindowSeconds);
        into.server.push_back(w[0].cpuPercent);
        return true;
    }
    Child child(c.argv, env);
    if (!pollFor([&] { return !child.running() || server.sinkInputs() >= c.streams; }, 20, 20) || !child.running())
        return false;
    std::this_thread::sleep_for(std::chrono::duration<double>(c.settle));
    const auto w = measureWindow({child.pid(), server.pid()}, kWindowSeconds);
    if (w[0].cpuPercent < 0 || !child.running()) return false;
    into.cpu.push_back(w[0].cpuPercent);
    into.switches.push_back(w[0].switchesPerSecond);
    into.rss.push_back(w[0].rssMiB);
    into.server.push_back(w[1].cpuPercent);
    return true;
}

// Medians of kRuns alternating runs of each; an empty Sample for one that failed.
std::vector<Sample> measureAll(const std::vector<Contender>& all, audio::test::PulseServer& server,
                               const std::map<std::string, std::string>& env) {
    std::vector<Sample> got(all.size());
    std::vector<bool> failed(all.size(), false);
    for (int r = 0; r < kRuns; ++r)
        for (size_t i = 0; i < all.size(); ++i)
            if (!failed[i] && !sample(all[i], server, env, got[i])) failed[i] = true;
    for (size_t i = 0; i < all.size(); ++i)
        if (failed[i]) got[i] = Sample{};
    return got;
}

double med(const std::vector<double>& v) { return v.empty() ? -1 : median(v); }

}  // namespace

void libraryRows(Context& ctx) {
    audio::test::PulseServer server;
    const std::string mp3 = ctx.media.path("mp3-cbr");
    if (!server.started() || mp3.empty()) {
        ctx.table.missing("3 library", "playing and idle", server.started() ? ctx.media.why() : server.why());
        return;
    }
    char home[] = "/tmp/dravius-bench-home-XXXXXX";
    if (!mkdtemp(home)) {
        ctx.table.missing("3 library", "playing and idle", "no temporary home");
        return;
    }
    const auto env = playerEnvironment(server.address(), home);
    const std::string host = ctx.buildDir + "/bench/dravius-bench-host";

    std::vector<Contender> playing = {{"dravius (library alone)", {host, "play", mp3}, 1}};
    for (const Player& p : headlessPeers()) playing.push_back({p.name, withFile(p.argv, mp3), 1});
    const std::vector<Sample> m = measureAll(playing, server, env);
    // One group of lines per figure, ours against each peer.
    struct Figure {
        const char* what;
        const char* unit;
        double (*of)(const Sample&);
    };
    const Figure figures[] = {
        {"playing MP3: CPU of one core", "%", [](const Sample& s) { return med(s.cpu); }},
        {"  the server's CPU for it", "%", [](const Sample& s) { return med(s.server); }},
        {"  player + server", "%",
         [](const Sample& s) { return s.cpu.empty() ? -1 : med(s.cpu) + med(s.server); }},
        {"  context switches", "/s", [](const Sample& s) { return med(s.switches); }},
        {"  resident memory", "MiB", [](const Sample& s) { return med(s.rss); }},
    };
    bool first = true;
    for (const Figure& f : figures) {
        for (size_t i = 1; i < playing.size(); ++i) {
            ctx.table.add(Line{first ? "3 library" : "", i == 1 ? f.what : "", f.of(m[0]), f.unit, playing[i].name,
                               f.of(m[i])});
            first = false;
        }
    }
    ctx.table.print();

    const std::vector<Contender> quiet = {
        // A second past the stop, and as long after BASS_Init: what the
        // library does once it has nothing to play, not the stop itself.
        {"idle after BASS_Init", {host, "idle"}, 0, 2.5},
        {"after a stop", {host, "stopped", mp3}, 0, 2.5},
        {"no client", {}, 0, 2.5},
    };
    const std::vector<Sample> q = measureAll(quiet, server, env);
    const double alone = med(q[2].server);
    for (size_t i = 0; i < 2; ++i) {
        Line cpu{i == 0 ? "3 library" : "", quiet[i].name + ": CPU", med(q[i].cpu), "%"};
        cpu.goal = Goal::atMost(0.3);
        ctx.table.add(cpu);
        ctx.table.add(Line{"", "  context switches", med(q[i].switches), "/s"});
        // Below the server alone is within the noise: none.
        const double above = med(q[i].server) < 0 || alone < 0 ? -1 : std::max(0.0, med(q[i].server) - alone);
        Line share{"", "  the server's CPU for it (above none)", above, "%"};
        share.goal = Goal::atMost(0.01);
        share.note = "server alone " + std::to_string(alone).substr(0, 6) + " %";
        ctx.table.add(share);
    }
    ctx.table.print();
    runCommand({"rm", "-rf", home});
}

}  // namespace dravius::bench

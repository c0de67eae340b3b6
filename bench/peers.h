// The peer players the benchmark runs beside ours, each started on one file
// into a given PulseAudio server, with a home of its own so that no user
// setting or running instance of it takes part.
//
// Thread: the benchmark's main thread.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace dravius::bench {

struct Player {
    std::string name;
    std::vector<std::string> argv;           // "{in}" is the file
    std::map<std::string, std::string> env;  // over the environment below
};

// PULSE_SERVER and a private HOME, XDG folders and no session bus.
std::map<std::string, std::string> playerEnvironment(const std::string& pulseServer, const std::string& home);

// Headless players: mpv, audacious -H.
std::vector<Player> headlessPeers();

std::vector<std::string> withFile(std::vector<std::string> argv, const std::string& file);

}  // namespace dravius::bench

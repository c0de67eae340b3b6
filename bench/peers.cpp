/*
 * Supplies what a caller needs to start a peer player: an environment in which each folder lies
 * under one home, argv templates, and withFile() to put the file into a template. No process is
 * started here.
 */
#include "bench/peers.h"

namespace dravius::bench {

std::map<std::string, std::string> playerEnvironment(const std::string& pulseServer, const std::string& home) {
    return {
        {"PULSE_SERVER", pulseServer},
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/config"},
        {"XDG_CACHE_HOME", home + "/cache"},
        {"XDG_DATA_HOME", home + "/data"},
        {"XDG_RUNTIME_DIR", home},
        // No session bus: nothing is autolaunched and no running instance answers.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/no-bus"},
    };
}

std::vector<Player> headlessPeers() {
    return {
        {"mpv --no-video", {"mpv", "--no-config", "--no-video", "--really-quiet", "--ao=pulse", "--loop-file=inf", "{in}"}, {}},
        {"audacious -H", {"audacious", "-H", "{in}"}, {}},
    };
}

// Takes argv by value, so a Player's template stays unfilled for the next run.
std::vector<std::string> withFile(std::vector<std::string> argv, const std::string& file) {
    for (auto& a : argv)
        if (a == "{in}") a = file;
    return argv;
}

}  // namespace dravius::bench

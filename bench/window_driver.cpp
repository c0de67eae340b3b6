#include "bench/window_driver.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "bench/measure.h"

namespace dravius::bench {
namespace {

// Where the picture buttons sit: the centre of each 41 x 41 face.
constexpr int kOpenX = 36, kButtonY = 37;

}  // namespace

WindowDriver::WindowDriver(std::string display, pid_t pid, std::string scratch)
    : env_{{"DISPLAY", std::move(display)}}, pid_(pid), scratch_(std::move(scratch)) {}

bool WindowDriver::run(std::initializer_list<std::string> args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args);
    return runCommand(argv, env_).wall >= 0;
}

std::string WindowDriver::search(std::initializer_list<std::string> args) {
    std::vector<std::string> argv{"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid_)};
    argv.insert(argv.end(), args);
    const std::string out = scratch_ + "/xdotool-search.txt";
    runCommand(argv, env_, out);  // exits 1 when it finds none
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string WindowDriver::dialog() {
    std::istringstream ids(search({}));
    for (std::string id; std::getline(ids, id);)
        if (!id.empty() && id != window_) return id;
    return {};
}

bool WindowDriver::find(double seconds) {
    return pollFor(
        [this] {
            std::istringstream ids(search({"--name", "^Dravius$"}));
            return bool(std::getline(ids, window_)) && !window_.empty();
        },
        seconds, 100);
}

bool WindowDriver::click(int x, int y) {
    return !window_.empty() &&
           run({"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "click", "1"});
}

bool WindowDriver::openFile(const std::string& path) {
    // The dialog, once up, blocks the main window: click until it shows.
    std::string box;
    const bool shown = pollFor(
        [&] {
            click(kOpenX, kButtonY);
            return pollFor([&] { return !(box = dialog()).empty(); }, 3, 50);
        },
        30, 0);
    if (!shown) return false;
    return pollFor(
        [&] {
            run({"windowfocus", "--sync", box});
            run({"key", "ctrl+a"});
            run({"type", "--delay", "5", path});
            run({"key", "Return"});
            return pollFor([&] { return dialog().empty(); }, 5, 50);
        },
        30, 0);
}

}  // namespace dravius::bench

/*
 * Operates another program's window from outside by running xdotool against one display and
 * process id. find() has to succeed first: it stores the main window's id, which clicks and focus
 * changes address and which dialog() needs to tell a dialog from the main window. openFile() then
 * brings up the dialog, types the path and waits for the dialog to go.
 */
#include "bench/window_driver.h"

#include <fstream>
#include <sstream>

#include "bench/measure.h"

namespace dravius::bench {

// The negative field position makes openFile() skip its click into the field; ctrl+a is sent
// before the path is typed.
OpenWay oursOpenWay() {
    // The Open picture button: the centre of its 41 x 41 face.
    return {"^Dravius$", 36, 37, "", "", -1, -1, {"ctrl+a"}};
}

WindowDriver::WindowDriver(std::string display, pid_t pid, std::string scratch, OpenWay way)
    : env_{{"DISPLAY", std::move(display)}}, pid_(pid), scratch_(std::move(scratch)), way_(std::move(way)) {}

bool WindowDriver::run(std::initializer_list<std::string> args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args);
    return runCommand(argv, env_).wall >= 0;
}

// Returns the ids found, one per line, or an empty string. The file name is fixed, so drivers
// running at the same time need scratch directories of their own.
std::string WindowDriver::search(std::initializer_list<std::string> args) {
    // --all: xdotool's default matches a window that meets any one option.
    std::vector<std::string> argv{"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid_)};
    argv.insert(argv.end(), args);
    const std::string out = scratch_ + "/xdotool-search.txt";
    runCommand(argv, env_, out);  // exits 1 when it finds none
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first matching window other than the main one; empty means none is up, which openFile() uses
// to see the dialog both appear and close.
std::string WindowDriver::dialog() {
    std::istringstream ids(way_.dialog.empty() ? search({}) : search({"--name", way_.dialog}));
    for (std::string id; std::getline(ids, id);)
        if (!id.empty() && id != window_) return id;
    return {};
}

// Takes the first id listed. A try that finds nothing leaves window_ empty, and click() then
// refuses to act.
bool WindowDriver::find(double seconds) {
    return pollFor(
        [this] {
            std::istringstream ids(search({"--name", way_.window}));
            return bool(std::getline(ids, window_)) && !window_.empty();
        },
        seconds, 100);
}

bool WindowDriver::click(int x, int y) {
    return !window_.empty() &&
           run({"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "click", "1"});
}

bool WindowDriver::typePath(const std::string& path) { return run({"type", "--delay", "5", path}); }

void WindowDriver::askForDialog() {
    if (way_.openX >= 0) {
        click(way_.openX, way_.openY);
        return;
    }
    // The key goes to whichever window has the focus, so --sync waits for the focus to arrive
    // first.
    run({"windowfocus", "--sync", window_});
    run({"key", way_.openKey});
}

bool WindowDriver::openFile(const std::string& path) {
    // The dialog, once up, blocks the main window: ask until it shows.
    std::string box;
    const bool shown = pollFor(
        [&] {
            askForDialog();
            // Each request gets up to 3 s to show a dialog before the next is made; box keeps the
            // id for the steps below.
            return pollFor([&] { return !(box = dialog()).empty(); }, 3, 50);
        },
        30, 0);
    if (!shown) return false;
    return pollFor(
        [&] {
            // A try that leaves the dialog up is repeated from the focus onwards, as the typing
            // carries no window id.
            run({"windowfocus", "--sync", box});
            if (way_.fieldX >= 0)
                run({"mousemove", "--window", box, std::to_string(way_.fieldX), std::to_string(way_.fieldY), "click",
                     "1"});
            for (const std::string& k : way_.keys) k == "{path}" ? typePath(path) : run({"key", k});
            typePath(path);
            run({"key", "Return"});
            // Success means that the dialog closed, not that the file was loaded.
            return pollFor([&] { return dialog().empty(); }, 5, 50);
        },
        30, 0);
}

}  // namespace dravius::bench

// Drives our window on the benchmark's private display as a person does,
// with xdotool: clicks at the window's client coordinates, and the open
// dialog's file name field typed into. The player takes no file on its
// command line, so this is how a row gets it to play.
//
// Thread: the benchmark's main thread.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace dravius::bench {

class WindowDriver {
public:
    // The window of process `pid` on `display` (":N"); `scratch` is a
    // folder for xdotool's answers.
    WindowDriver(std::string display, pid_t pid, std::string scratch);

    // Finds the main window; false when it is not shown within `seconds`.
    bool find(double seconds);
    // A left click at (x, y) of the main window's client area.
    bool click(int x, int y);
    // Open, the path typed into the dialog's file name field, Enter; true
    // once the dialog has gone. Retries what a loaded machine may lose (a
    // click before the window takes input, keys before the field does).
    bool openFile(const std::string& path);

private:
    bool run(std::initializer_list<std::string> args);
    // The windows xdotool finds for `args` (search options), one id a line.
    std::string search(std::initializer_list<std::string> args);
    // A shown window of the process other than the main one, or "".
    std::string dialog();

    std::map<std::string, std::string> env_;
    pid_t pid_;
    std::string scratch_;
    std::string window_;
};

}  // namespace dravius::bench

// Drives a player's window on the benchmark's private display as a person
// does, with xdotool: clicks at the window's client coordinates, keys, and
// its open dialog's file name field typed into. Our player takes no file on
// its command line, so this is how a row gets it to play; a peer is driven
// the same way when its row opens the file through its own dialog.
//
// Thread: the benchmark's main thread.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace dravius::bench {

// How a player's main window is found and its open dialog reached and
// filled in. Titles are xdotool's regular expressions.
struct OpenWay {
    std::string window;  // the main window's title
    // The dialog is asked for by a click at (openX, openY) of the main
    // window, or, with openX < 0, by the key `openKey` sent to it.
    int openX = -1, openY = -1;
    std::string openKey;
    std::string dialog;  // the dialog's title; empty: any other shown window
    // Before the path is typed: a click at (fieldX, fieldY) of the dialog
    // when fieldX >= 0 (a toolkit that takes no keys from a window it was
    // only given the focus of), then `keys`, which reach and clear the
    // field; a key "{path}" types the path there (a field that takes keys
    // only some moments after it was asked for drops the first ones).
    int fieldX = -1, fieldY = -1;
    std::vector<std::string> keys;
};

// Our window: the Open button, then the dialog's file name field.
OpenWay oursOpenWay();

class WindowDriver {
public:
    // The window of process `pid` on `display` (":N"); `scratch` is a
    // folder for xdotool's answers.
    WindowDriver(std::string display, pid_t pid, std::string scratch, OpenWay way = oursOpenWay());

    // Finds the main window; false when it is not shown within `seconds`.
    bool find(double seconds);
    // A left click at (x, y) of the main window's client area.
    bool click(int x, int y);
    // The dialog asked for, the path typed into its file name field, Enter;
    // true once the dialog has gone. Retries what a loaded machine may lose
    // (a click or key before the window takes input, keys before the field
    // does).
    bool openFile(const std::string& path);

private:
    bool run(std::initializer_list<std::string> args);
    // The windows of the process xdotool finds for `args` (more search
    // options, all of which must hold), one id a line.
    std::string search(std::initializer_list<std::string> args);
    // The shown dialog, or "".
    std::string dialog();
    void askForDialog();
    bool typePath(const std::string& path);

    std::map<std::string, std::string> env_;
    pid_t pid_;
    std::string scratch_;
    OpenWay way_;
    std::string window_;
};

}  // namespace dravius::bench

/*
 * Starts an Xvfb server, connects to it and times how long a process takes to get a top-level
 * window mapped. If a step of the constructor fails, display_ stays null and waitMapped() returns
 * -1 at once. Map events queue on the connection between calls, and each call consumes those it
 * reads.
 */
#include "bench/display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include "bench/measure.h"

namespace dravius::bench {
namespace {

::Display* dpy(void* d) { return static_cast<::Display*>(d); }

// The _NET_WM_PID of `w`, or 0.
pid_t windowPid(::Display* d, ::Window w) {
    const Atom prop = XInternAtom(d, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    // Xlib returns format-32 data as an array of long, 8 bytes each on 64-bit Linux, hence the
    // cast below.
    if (XGetWindowProperty(d, w, prop, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
        pid = pid_t(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

int ignoreErrors(::Display*, XErrorEvent*) { return 0; }  // a window gone before we asked about it

}  // namespace

Display::Display() {
    int fds[2];
    if (pipe(fds) != 0) return;
    // Xvfb writes the display number it chose to the descriptor (inherited:
    // pipe() does not set close-on-exec), then serves.
    server_ = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                                               "0", "1280x1024x24", "-nolisten", "tcp"},
                                      std::map<std::string, std::string>{});
    // With our write end closed, read() can meet end of file when Xvfb exits without writing a
    // number.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    name_ = ":" + number;
    // Applies to the whole process; Xlib's default handler would exit on the first error.
    XSetErrorHandler(ignoreErrors);
    ::Display* d = XOpenDisplay(name_.c_str());
    if (!d) return;
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    // The server has the event selection before the constructor returns, so later maps are
    // reported.
    XSync(d, False);
    display_ = d;
}

Display::~Display() {
    if (display_) XCloseDisplay(dpy(display_));
}

double Display::waitMapped(pid_t pid, double since, double seconds) {
    if (!display_) return -1;
    ::Display* d = dpy(display_);
    const double deadline = nowSeconds() + seconds;
    for (;;) {
        // Drain Xlib's own queue before sleeping: poll() watches only the socket and would not
        // wake for events already read from it.
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            // Taken before windowPid(), whose round trip would otherwise be counted.
            const double at = nowSeconds();
            if (e.type == MapNotify && e.xmap.event == DefaultRootWindow(d) && windowPid(d, e.xmap.window) == pid)
                return at - since;
        }
        const double left = deadline - nowSeconds();
        if (left <= 0) return -1;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, int(left * 1000) + 1);
    }
}

}  // namespace dravius::bench

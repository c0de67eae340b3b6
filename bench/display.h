// A private X display for the window rows: Xvfb on a display number it
// picks itself (-displayfd, so benchmarks and tests running side by side
// never share one), with a connection that watches top-level windows map.
//
// Thread: the benchmark's main thread.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace dravius::bench {

class Child;

class Display {
public:
    Display();
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool started() const { return display_ != nullptr; }
    const std::string& name() const { return name_; }  // ":N", for DISPLAY

    // Seconds from `since` (nowSeconds()) until a top-level window of
    // process `pid` is mapped, waiting for the X server's map event; -1 when
    // none is within `seconds`. Windows mapped before the call count from
    // when they are seen.
    double waitMapped(pid_t pid, double since, double seconds);

private:
    std::unique_ptr<Child> server_;
    std::string name_;
    void* display_ = nullptr;  // Xlib's Display*, kept out of this header
};

}  // namespace dravius::bench

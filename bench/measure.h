// What every row of the benchmark measures with: medians over runs that take
// turns, wall and CPU time of a command, and the cost of a running process
// read from /proc.
//
// Thread: the benchmark's main thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dravius::bench {

// How many runs each contender gets; the runs of all contenders of a row
// take turns, so a busy moment of the machine hits them alike.
constexpr int kRuns = 5;

double median(std::vector<double> values);
double nowSeconds();

// Runs each contender kRuns times in turn (a, b, c, a, b, c, ...) and returns
// each one's median. A contender returns its figure, or a negative value when
// it failed; a contender that failed in any run has a negative median.
std::vector<double> alternate(const std::vector<std::function<double()>>& contenders, int runs = kRuns);

struct Timed {
    double wall = -1;  // seconds; negative when the command failed
    double cpu = -1;   // user + system seconds of the command and its children
};
// Runs argv (no shell) with its output to /dev/null (or its standard output
// to the file `out`), `env` added to ours.
Timed runCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                 const std::string& out = {});

// A command started in the background, killed (SIGTERM, then SIGKILL) when
// the object goes.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    bool running();
    // Waits for it to end; its exit status, or -1.
    int wait();

private:
    pid_t pid_ = -1;
};

// The cost of a process so far, summed over its threads.
struct ProcessCost {
    double cpu = 0;          // seconds on a CPU (schedstat, nanoseconds)
    uint64_t switches = 0;   // voluntary + involuntary context switches
    uint64_t rssKiB = 0;     // resident memory now
    bool ok = false;
};
ProcessCost processCost(pid_t pid);

// The cost of a process over a window of `seconds`, in percent of one core
// and switches per second, with its resident memory at the end.
struct Window {
    double cpuPercent = -1;
    double switchesPerSecond = -1;
    double rssMiB = -1;
};
// Measures `pids` over the same window; one Window each, in order.
std::vector<Window> measureWindow(const std::vector<pid_t>& pids, double seconds);

// Polls `done` every `everyMs` until it holds or `seconds` pass.
bool pollFor(const std::function<bool()>& done, double seconds, int everyMs = 1);

}  // namespace dravius::bench

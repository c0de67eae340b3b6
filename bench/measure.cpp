/*
 * Runs commands and long-lived children with their output discarded or sent to a file, and
 * measures what they cost. runCommand() times one process from spawn to exit, while
 * measureWindow() compares two /proc readings of processes that keep running. Both kinds of
 * process start through spawnQuiet(), each as leader of its own group, which lets Child's
 * destructor signal the whole group. Failed runs become -1 in alternate(), which reduces repeated
 * runs to medians.
 */
#include "bench/measure.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace dravius::bench {

// Takes a copy because it sorts. An even count averages the middle two: 10, 1, 3, 2 gives (2 + 3)
// / 2 = 2.5.
double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Monotonic, so setting the system clock cannot bend an interval. On Linux this is
// CLOCK_MONOTONIC, which makes stamps written by other processes comparable.
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Goes round all contenders once per run, so that a slow drift of the machine touches each alike.
// One negative value drops a contender for good and makes its result -1, whatever it scored
// before; 0 counts as a valid figure. Results keep the contenders' order.
std::vector<double> alternate(const std::vector<std::function<double()>>& contenders, int runs) {
    std::vector<std::vector<double>> got(contenders.size());
    std::vector<bool> failed(contenders.size(), false);
    for (int r = 0; r < runs; ++r) {
        for (size_t i = 0; i < contenders.size(); ++i) {
            if (failed[i]) continue;
            const double v = contenders[i]();
            if (v < 0) failed[i] = true;
            else got[i].push_back(v);
        }
    }
    std::vector<double> medians;
    for (size_t i = 0; i < contenders.size(); ++i) medians.push_back(failed[i] ? -1 : median(got[i]));
    return medians;
}

namespace {

// argv and envp for posix_spawnp, our environment with `env` over it.
struct SpawnArgs {
    std::vector<std::string> envStore;
    // Pointers into envStore and into the caller's args, so both must outlive the spawn call.
    std::vector<char*> argv, envp;
    SpawnArgs(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            const std::string key = kv.substr(0, kv.find('='));
            if (!env.count(key)) envStore.push_back(kv);
        }
        for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Only once envStore is complete: a push_back that reallocates would move the strings and
        // leave earlier pointers dangling.
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
};

pid_t spawnQuiet(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::string& out = {}) {
    SpawnArgs args(argv, env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A process group of its own, so that what it starts goes with it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    // The pid is unspecified after a failed spawn, so it is set back to -1.
    if (posix_spawnp(&pid, args.argv[0], &actions, &attr, args.argv.data(), args.envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return pid;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Callers pass the name with a leading newline, otherwise "voluntary_ctxt_switches:" would also
// match inside "nonvoluntary_ctxt_switches:". strtoull skips the blanks and stops at the unit, so
// "VmRSS:   5120 kB" gives 5120. An absent field reads as 0.
uint64_t statusField(const std::string& status, const char* name) {
    const size_t at = status.find(name);
    if (at == std::string::npos) return 0;
    return std::strtoull(status.c_str() + at + std::strlen(name), nullptr, 10);
}

}  // namespace

Timed runCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::string& out) {
    const double start = nowSeconds();
    const pid_t pid = spawnQuiet(argv, env, out);
    if (pid < 0) return {};
    int status = 0;
    rusage usage{};
    // wait4() reports the usage of this child and the descendants it waited for, not of all our
    // children so far.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    Timed t;
    t.wall = nowSeconds() - start;
    t.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return t;
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
    : pid_(spawnQuiet(argv, env)) {}

Child::~Child() {
    // A child still running here has not been reaped, so its number cannot have been reused when
    // the group is signalled.
    if (pid_ <= 0 || !running()) return;
    ::kill(-pid_, SIGTERM);
    if (!pollFor([this] { return !running(); }, 3)) {
        ::kill(-pid_, SIGKILL);
        wait();
    }
}

// Also reaps: once the exit is seen, pid_ becomes -1 and the status is dropped, so a later wait()
// returns -1.
bool Child::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        pid_ = -1;
        return false;
    }
    return r == 0;
}

int Child::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, 0);
    pid_ = -1;
    return r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProcessCost processCost(pid_t pid) {
    namespace fs = std::filesystem;
    ProcessCost cost;
    std::error_code ec;
    const std::string base = "/proc/" + std::to_string(pid);
    // Summed over the threads alive now. ec is set when the directory cannot be opened, as for a
    // process that is gone.
    for (const auto& task : fs::directory_iterator(base + "/task", ec)) {
        std::ifstream sched(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (sched >> ns) cost.cpu += double(ns) / 1e9;
        const std::string status = readFile(task.path() / "status");
        cost.switches += statusField(status, "\nvoluntary_ctxt_switches:") +
                         statusField(status, "\nnonvoluntary_ctxt_switches:");
    }
    cost.rssKiB = statusField(readFile(base + "/status"), "\nVmRSS:");
    cost.ok = !ec;
    return cost;
}

std::vector<Window> measureWindow(const std::vector<pid_t>& pids, double seconds) {
    std::vector<ProcessCost> before;
    for (pid_t p : pids) before.push_back(processCost(p));
    const double start = nowSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // The sleep may overrun, so rates divide by the time that really passed.
    const double wall = nowSeconds() - start;
    std::vector<Window> out;
    for (size_t i = 0; i < pids.size(); ++i) {
        const ProcessCost after = processCost(pids[i]);
        Window w;
        // A thread that ends within the window takes its time out of the sum, which can then fall;
        // such a window keeps its defaults.
        if (before[i].ok && after.ok && after.cpu >= before[i].cpu) {
            // 100 is one full core: 0.06 s of CPU over 3 s gives 2.
            w.cpuPercent = 100 * (after.cpu - before[i].cpu) / wall;
            w.switchesPerSecond = double(after.switches - before[i].switches) / wall;
            w.rssMiB = double(after.rssKiB) / 1024;
        }
        out.push_back(w);
    }
    return out;
}

bool pollFor(const std::function<bool()>& done, double seconds, int everyMs) {
    const double deadline = nowSeconds() + seconds;
    // The condition is tested before the deadline, so it is checked at least once and again after
    // the last sleep.
    while (!done()) {
        if (nowSeconds() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
    }
    return true;
}

}  // namespace dravius::bench

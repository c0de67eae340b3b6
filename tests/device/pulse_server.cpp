/*
 * Runs pulseaudio as a child process on a script written into a fresh temporary directory, then
 * queries it as a libpulse client over a Unix socket there. The constructor sets started_ only
 * once a probe connection succeeds, and the queries give up at once without it. Each query opens
 * its own connection, passes a struct on its stack to a callback on the loop thread, and waits
 * under the loop's lock until the callback marks it done. A positive pid_ means a child still to
 * be reaped, which kill() and the destructor go by.
 */
#include "pulse_server.h"

#include <signal.h>
#include <sys/prctl.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "audio/device/pulse_connection.h"
#include "audio/error.h"

extern char** environ;

namespace dravius::audio::test {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts the server with its output in `log`. It is killed when the test
// process ends in any way (a sanitizer's abort included), so no server is
// left behind. Between fork and exec the child calls only async-signal-safe
// functions, as the test process has threads.
pid_t spawn(char* const argv[], char* const envp[], const char* log) {
    // The close-on-exec flag applies to this descriptor alone; the copies dup2 makes as 1 and 2
    // stay open in the server.
    const int out = open(log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return -1;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The death signal covers only a parent that dies after this call, so the parent's pid,
        // read before the fork, is compared next.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the parent is already gone
        dup2(out, 1);
        dup2(out, 2);
        execvpe("pulseaudio", argv, envp);
        // Reached only when exec fails. The parent already holds a valid pid by then, so it learns
        // of this from waitpid in the constructor's polling loop.
        _exit(127);
    }
    close(out);
    return pid;
}

}  // namespace

PulseServer::PulseServer(SinkFormat format) {
    char tmpl[] = "/tmp/dravius-pulse-XXXXXX";
    if (!mkdtemp(tmpl)) {
        why_ = "no temporary directory";
        return;
    }
    dir_ = tmpl;
    const std::string socket = dir_ + "/native";
    address_ = "unix:" + socket;
    {
        // The block closes the stream, so the script is flushed to disk before the server reads
        // it.
        std::ofstream conf(dir_ + "/server.pa");
        conf << "load-module module-null-sink sink_name=" << kSinkName << " rate=44100"
             << (format == SinkFormat::Float32 ? " format=float32le" : "") << "\n"
             << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket << "\n"
             << "set-default-sink " << kSinkName << "\n";
    }
    // Everything the server keeps (runtime files, cookie, state) stays in
    // dir_; no D-Bus, no real-time request, no idle exit.
    std::vector<std::string> env = {"HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_,
                                    "PULSE_RUNTIME_PATH=" + dir_ + "/runtime",
                                    "PULSE_STATE_PATH=" + dir_ + "/state"};
    // The child gets only the variables listed here, not the test's whole environment.
    if (const char* path = getenv("PATH")) env.push_back(std::string("PATH=") + path);
    // Without daemonizing, the server stays our direct child, so pid_ is its own pid and waitpid
    // can watch it.
    std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--system=no",
                                     "--use-pid-file=no", "--exit-idle-time=-1",
                                     "--disallow-exit", "--realtime=no", "--high-priority=no",
                                     "--log-target=stderr", "--log-level=error",
                                     "-F", dir_ + "/server.pa"};
    // These point into the strings of args and env, which must not change before spawn returns.
    // exec needs the closing null pointers.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string log = dir_ + "/server.log";
    pid_ = spawn(argv.data(), envp.data(), log.c_str());
    if (pid_ < 0) {
        why_ = "pulseaudio could not be started (is it installed?)";
        return;
    }
    // The server is a separate process coming up: poll until it answers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Returns 0 while the server runs. Once it has exited this call reaps it, so pid_ is
        // cleared lest the destructor signal a pid since reused.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            why_ = "pulseaudio exited at start: " + readFile(log);
            return;
        }
        // The socket file alone does not prove that clients are served, hence the probe; an Error
        // from it just means another round.
        if (access(socket.c_str(), F_OK) == 0) {
            try {
                PulseConnection probe(address_.c_str(), std::chrono::milliseconds(1000));
                started_ = true;
                return;
            } catch (const Error&) {
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // pid_ stays set here, so the destructor still stops the slow server.
    why_ = "pulseaudio did not answer in time: " + readFile(log);
}

namespace {

struct LatencyQuery {
    pa_threaded_mainloop* loop;
    int64_t usec = -1;
    bool done = false;
};

// Loop thread: the sink's record, then one call with eol set.
void onSinkLatency(pa_context*, const pa_sink_info* info, int eol, void* user) {
    auto* q = static_cast<LatencyQuery*>(user);
    if (!eol && info) q->usec = int64_t(info->latency);
    // libpulse also sets eol, to a negative value, when the query fails; usec then keeps its -1.
    if (eol) q->done = true;
    pa_threaded_mainloop_signal(q->loop, 0);
}

}  // namespace

int64_t PulseServer::sinkLatencyUsec() const {
    if (!started_) return -1;
    try {
        PulseConnection conn(address_.c_str(), std::chrono::milliseconds(2000));
        LatencyQuery q{conn.loop()};
        PulseConnection::Lock lock(conn.loop());
        pa_operation* op = pa_context_get_sink_info_by_name(conn.context(), kSinkName, &onSinkLatency, &q);
        if (!op) return -1;
        const bool complete = conn.waitLocked([&q] { return q.done; }, std::chrono::milliseconds(2000));
        // After a timeout the callback could still come and write to q, which is about to go out
        // of scope; cancelling under the lock prevents that.
        pa_operation_cancel(op);
        pa_operation_unref(op);
        return complete ? q.usec : -1;
    } catch (const Error&) {
        return -1;
    }
}

namespace {

struct InputsQuery {
    pa_threaded_mainloop* loop;
    std::vector<PulseServer::Properties> inputs;
    bool done = false;
};

// Loop thread: one call for each stream, then one with eol set.
void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* user) {
    auto* q = static_cast<InputsQuery*>(user);
    if (!eol && info) {
        PulseServer::Properties props;
        void* state = nullptr;
        while (const char* key = pa_proplist_iterate(info->proplist, &state))
            if (const char* value = pa_proplist_gets(info->proplist, key)) props[key] = value;
        // A stream without readable properties still adds an empty map, as sinkInputs() counts the
        // entries.
        q->inputs.push_back(std::move(props));
    }
    if (eol) q->done = true;
    pa_threaded_mainloop_signal(q->loop, 0);
}

}  // namespace

std::optional<std::vector<PulseServer::Properties>> PulseServer::sinkInputProperties() const {
    if (!started_) return std::nullopt;
    try {
        PulseConnection conn(address_.c_str(), std::chrono::milliseconds(2000));
        InputsQuery q{conn.loop(), {}, false};
        PulseConnection::Lock lock(conn.loop());
        pa_operation* op = pa_context_get_sink_input_info_list(conn.context(), &onSinkInput, &q);
        if (!op) return std::nullopt;
        const bool complete = conn.waitLocked([&q] { return q.done; }, std::chrono::milliseconds(2000));
        pa_operation_cancel(op);
        pa_operation_unref(op);
        // A list cut short by the timeout is dropped: two streams received out of three must not
        // pass for the full answer.
        if (!complete) return std::nullopt;
        return std::move(q.inputs);
    } catch (const Error&) {
        return std::nullopt;
    }
}

int PulseServer::sinkInputs() const {
    const auto inputs = sinkInputProperties();
    return inputs ? int(inputs->size()) : -1;
}

void PulseServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Blocks until the child is reaped; clearing pid_ then makes a second kill() and the
    // destructor's shutdown do nothing.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

PulseServer::~PulseServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // 0 means still running. SIGTERM gets five seconds to work before kill() forces the end.
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Removal comes after the server has ended, so it cannot write there meanwhile; the error_code
    // overload reports failures without throwing from a destructor.
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

}  // namespace dravius::audio::test

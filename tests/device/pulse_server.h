// A private PulseAudio server with one null sink, started for a test in a
// temporary directory of its own (so tests running side by side never share
// one) and killed when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace dravius::audio::test {

class PulseServer {
public:
    // Starts the server and waits (up to a generous deadline) until it
    // accepts clients. On failure started() is false and why() says why.
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool started() const { return started_; }
    const std::string& why() const { return why_; }
    // The server string for libpulse ("unix:/tmp/.../native").
    const std::string& address() const { return address_; }
    static constexpr const char* kSinkName = "dravius_null";
    pid_t pid() const { return pid_; }
    // How far ahead of real time the sink has rendered, in microseconds
    // (what a stream joining now waits behind); -1 when it cannot be asked.
    // Test thread.
    int64_t sinkLatencyUsec() const;
    // Kills the server at once (SIGKILL), as a crash would.
    void kill();

private:
    std::string dir_;
    std::string address_;
    std::string why_;
    pid_t pid_ = -1;
    bool started_ = false;
};

}  // namespace dravius::audio::test

// A private PulseAudio server with one null sink, started for a test in a
// temporary directory of its own (so tests running side by side never share
// one) and killed when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/error.h"

namespace dravius::audio::test {

class PulseServer {
public:
    // How the null sink holds samples: the server's default (16-bit), or
    // 32-bit float, which passes float streams bit for bit to its monitor.
    enum class SinkFormat { Default, Float32 };
    // Starts the server and waits (up to a generous deadline) until it
    // accepts clients. On failure started() is false and why() says why.
    explicit PulseServer(SinkFormat format = SinkFormat::Default);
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
    // How many streams play into the server now; -1 when it cannot be
    // asked. Test thread.
    int sinkInputs() const;
    // The properties of each stream playing into the server, as the sound
    // panel reads them (the client's merged in); none when it cannot be
    // asked. Test thread.
    using Properties = std::map<std::string, std::string>;
    std::optional<std::vector<Properties>> sinkInputProperties() const;
    // Kills the server at once (SIGKILL), as a crash would.
    void kill();

private:
    std::string dir_;
    std::string address_;
    std::string why_;
    pid_t pid_ = -1;
    bool started_ = false;
};

// Makes what `open` makes, trying again while it throws Error: on a loaded
// machine the server may not answer within the library's connect timeout,
// which is not what the tests check. Rethrows after a generous deadline.
template <class Open>
auto openPatiently(Open open) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        try {
            return open();
        } catch (const Error&) {
            if (std::chrono::steady_clock::now() > deadline) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace dravius::audio::test

// A small HTTP server of the tests' own on a free loopback port, each path
// answered by a script of the test's (any bytes, paced or stalled, closed
// early), so the URL streams meet every way a server can fail or lie.
//
// Threads: the accepting thread and one per connection run the scripts;
// the test's thread calls the rest. The destructor drops every connection
// and joins every thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dravius::test {

class FaultServer {
public:
    class Conn {
    public:
        // False once the client has gone or the server is dropping connections.
        bool send(std::string_view bytes);
        // Waits until the test opens the gate (or the server stops); false when stopping.
        bool waitGate();
        // Waits `ms` on the server's side (pacing a script), false when stopping.
        bool pause(int ms);
        const std::string& request() const { return request_; }

    private:
        friend class FaultServer;
        Conn(FaultServer& server, int fd) : server_(server), fd_(fd) {}
        FaultServer& server_;
        int fd_;
        std::string request_;
    };
    using Script = std::function<void(Conn&)>;

    FaultServer();
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    uint16_t port() const { return port_; }
    std::string url(std::string_view path) const;

    // Answers requests for `path` with `script` (others get a 404).
    void on(const std::string& path, Script script);
    // Requests seen for `path`.
    int hits(const std::string& path) const;
    // Waits (polling, with a generous deadline) until `path` has had `n` requests.
    bool awaitHits(const std::string& path, int n) const;

    // Stops listening (connections are refused) and drops the open ones.
    void down();
    // Listens again on the same port.
    void up();
    void openGate();

private:
    void listen();
    void acceptLoop();
    void serve(int fd);
    bool stopping() const { return stopping_.load(); }

    uint16_t port_ = 0;
    int listenFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<uint32_t> generation_{0};  // bumped by down(): scripts of older connections stop
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, Script> scripts_;
    std::map<std::string, int> hits_;
    std::vector<int> open_;            // connection fds being served
    std::vector<std::thread> threads_;
    bool gate_ = false;
    std::thread acceptor_;
};

// ---- what the scripts send --------------------------------------------------------

// The bytes of a committed fixture.
std::string fixture(const std::string& name);
// A response head: the status line, the header lines, the blank line.
std::string head(std::string_view status, std::initializer_list<std::string_view> headers);
// An endless station on one connection: `audio` repeated, with an ICY
// metadata block every `metaint` bytes (0: none) carrying `meta()`'s text
// (an empty block when there is no `meta`).
class Station {
public:
    Station(FaultServer::Conn& c, std::string audio, uint32_t metaint = 0, std::function<std::string()> meta = {})
        : c_(c), audio_(std::move(audio)), metaint_(metaint), untilMeta_(metaint), meta_(std::move(meta)) {}
    bool chunked = false;  // send each piece as an HTTP/1.1 chunk
    size_t at = 0;         // where in `audio` the stream goes on (a start mid-frame joins mid-way)
    // The next `bytes` of audio (and the metadata among them); false when the client went away.
    bool send(size_t bytes);
    // On and on, `bytes` every `ms` (0: as fast as the client takes it), until the client goes.
    void forever(size_t bytes = 16384, int ms = 0);

private:
    FaultServer::Conn& c_;
    const std::string audio_;
    const uint32_t metaint_;
    size_t untilMeta_;
    std::function<std::string()> meta_;
};
// An ICY metadata block for `text` (length byte, text, NUL padding).
std::string icyBlock(std::string_view text);
// A 302 to `to`, with `extra` among its header lines when given. It says
// the connection closes, as it does after every answer of this server: a
// client taking it for kept alive would send its next request into the
// close and see a reset where the test looks for the redirect's result.
FaultServer::Script redirect(std::string to, std::string extra = {});

}  // namespace dravius::test

// Debian's icecast2 for a test, on a free loopback port with a config
// generated into a temporary directory of its own, its "/" aliased to the
// MP3 mount; Debian's ffmpeg as the source client feeding each mount a tone.
// Everything started is stopped (and the directory removed) by the
// destructor, and killed with the test process if that dies first.
//
// Thread: the test's.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace dravius::test {

class Icecast {
public:
    static constexpr const char* kMp3Mount = "/live.mp3";
    static constexpr const char* kOggMount = "/live.ogg";

    // Starts the server; started() says whether it answers, why() why not.
    Icecast();
    ~Icecast();
    Icecast(const Icecast&) = delete;
    Icecast& operator=(const Icecast&) = delete;

    bool started() const { return server_ > 0; }
    const std::string& why() const { return why_; }
    uint16_t port() const { return port_; }
    std::string url(const std::string& path = "") const;

    // Starts ffmpeg sending a `hz` tone to `mount` (MP3 at 128 kbit/s, or Ogg
    // Vorbis with the comment title=`title`), and waits until the mount is
    // live. False (with why()) when it does not come up.
    bool feed(const std::string& mount, int hz, const std::string& title = "");
    // Sets the title listeners of an MP3 mount get in its ICY metadata.
    bool setTitle(const std::string& mount, const std::string& title);

    // Stops the server (killed, as a crash would) and its sources, and
    // starts it again on the same port (the feeds must be started again).
    // start() returns once the server has started in full (one that crashed
    // while starting is started again); false (with why()) when it does not.
    void stop();
    bool start();

private:
    enum class Launch { up, crashed, failed };
    void writeConfig();
    Launch launch(std::chrono::steady_clock::time_point deadline);
    std::string get(const std::string& path, bool admin, size_t enough = 1);

    std::string dir_, why_;
    uint16_t port_ = 0;
    pid_t server_ = -1;
    std::vector<pid_t> sources_;
};

}  // namespace dravius::test

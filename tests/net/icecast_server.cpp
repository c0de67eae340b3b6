#include "tests/net/icecast_server.h"

#include "tests/net/processes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace dravius::test {

namespace {

constexpr const char* kSourcePassword = "dravius-source";
constexpr const char* kAdmin = "admin";
constexpr const char* kAdminPassword = "dravius-admin";

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16;
        if (i + 1 < in.size()) v |= uint32_t(uint8_t(in[i + 1])) << 8;
        if (i + 2 < in.size()) v |= uint8_t(in[i + 2]);
        out += t[v >> 18 & 63];
        out += t[v >> 12 & 63];
        out += i + 1 < in.size() ? t[v >> 6 & 63] : '=';
        out += i + 2 < in.size() ? t[v & 63] : '=';
    }
    return out;
}

std::string urlEncode(const std::string& s) {
    std::string out;
    char hex[4];
    for (unsigned char c : s) {
        if (isalnum(c)) out += char(c);
        else snprintf(hex, sizeof hex, "%%%02X", c), out += hex;
    }
    return out;
}

std::string describeExit(int status) {
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

Icecast::Icecast() {
    char tmpl[] = "/tmp/dravius-icecast-XXXXXX";
    if (!mkdtemp(tmpl)) {
        why_ = "no temporary directory";
        return;
    }
    dir_ = tmpl;
    // As root icecast2 insists on changing its user; the logs must be
    // writable for that one.
    chmod(dir_.c_str(), 0777);
    // Another program may take the port between our look and the server's
    // bind: a few tries.
    for (int attempt = 0; attempt < 5 && !started(); ++attempt) {
        port_ = freePort();
        start();
    }
}

Icecast::~Icecast() {
    stop();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

std::string Icecast::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool Icecast::start() {
    writeConfig();
    // Debian's icecast2 (2.4.4) can crash as it starts, and more often on a
    // loaded machine: a connection taken before its statistics thread has
    // created the server's counters makes that thread count into a counter
    // that is not there (a NULL strdup, SIGSEGV). Any client may come that
    // early (a listener retrying, our own poll), so a server killed by a
    // signal while starting is started again on the same port, and it is up
    // only once its statistics hold the counters: from then on that race is
    // over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int crashes = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        switch (launch(deadline)) {
            case Launch::up:
                return true;
            case Launch::failed:
                return false;
            case Launch::crashed:
                ++crashes;
                break;
        }
    }
    why_ = "icecast2 crashed " + std::to_string(crashes) + " times while starting: " + why_;
    return false;
}

void Icecast::writeConfig() {
    std::ofstream c(dir_ + "/icecast.xml");
    c << "<icecast>\n"
      << "<limits><clients>64</clients><sources>4</sources><burst-size>65536</burst-size>"
      << "<source-timeout>10</source-timeout></limits>\n"
      << "<authentication><source-password>" << kSourcePassword << "</source-password>"
      << "<admin-user>" << kAdmin << "</admin-user><admin-password>" << kAdminPassword
      << "</admin-password></authentication>\n"
      << "<hostname>127.0.0.1</hostname><location>test</location><admin>test@localhost</admin>\n"
      << "<listen-socket><port>" << port_ << "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
      << "<paths><basedir>/usr/share/icecast2</basedir><logdir>" << dir_ << "</logdir>"
      << "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>"
      << "<alias source=\"/\" destination=\"" << kMp3Mount << "\"/></paths>\n"
      << "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
      << "<loglevel>2</loglevel></logging>\n"
      << "<security><chroot>0</chroot>";
    if (geteuid() == 0) c << "<changeowner><user>nobody</user><group>nogroup</group></changeowner>";
    c << "</security>\n</icecast>\n";
}

Icecast::Launch Icecast::launch(std::chrono::steady_clock::time_point deadline) {
    server_ = spawn({"icecast2", "-c", dir_ + "/icecast.xml"}, dir_ + "/server.out");
    if (server_ < 0) {
        why_ = "icecast2 could not be started (is it installed?)";
        return Launch::failed;
    }
    // A separate process coming up: poll until its counters are there.
    while (std::chrono::steady_clock::now() < deadline) {
        int status;
        if (waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            why_ = "icecast2 exited (" + describeExit(status) + "): " + readFile(dir_ + "/server.out") +
                   readFile(dir_ + "/error.log");
            return WIFSIGNALED(status) ? Launch::crashed : Launch::failed;
        }
        const std::string stats = get("/admin/stats", true, 64 * 1024);
        if (stats.rfind("HTTP/1.0 200", 0) == 0 && stats.find("<connections>") != std::string::npos) return Launch::up;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why_ = "icecast2 did not answer: " + readFile(dir_ + "/error.log");
    stopProcess(server_);
    return Launch::failed;
}

void Icecast::stop() {
    for (auto& pid : sources_) stopProcess(pid);
    sources_.clear();
    // At once, as a crash would (its orderly shutdown takes seconds, and
    // nothing of it is kept).
    stopProcess(server_, SIGKILL);
}

bool Icecast::feed(const std::string& mount, int hz, const std::string& title) {
    const bool ogg = mount.size() > 4 && mount.substr(mount.size() - 4) == ".ogg";
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re",
                                     "-f", "lavfi", "-i", "sine=frequency=" + std::to_string(hz) + ":sample_rate=44100",
                                     "-ac", "2"};
    if (ogg) {
        args.insert(args.end(), {"-c:a", "libvorbis", "-q:a", "2", "-page_duration", "100000", "-content_type", "application/ogg", "-f", "ogg"});
    } else {
        args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "128k", "-content_type", "audio/mpeg", "-f", "mp3"});
    }
    if (!title.empty()) args.insert(args.end(), {"-metadata", "title=" + title});
    args.push_back("icecast://source:" + std::string(kSourcePassword) + "@127.0.0.1:" + std::to_string(port_) + mount);
    // A source that could not get in (a loaded machine's server slow to take
    // it) gives up at once: it is started again until the mount is live.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pid_t pid = -1;
    while (std::chrono::steady_clock::now() < deadline) {
        int status;
        if (server_ > 0 && waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            stopProcess(pid);
            why_ = "icecast2 exited (" + describeExit(status) + ") while a source was connecting: " +
                   readFile(dir_ + "/error.log");
            return false;
        }
        if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) pid = -1;
        if (pid < 0) {
            pid = spawn(args, dir_ + "/ffmpeg.out");
            if (pid < 0) {
                why_ = "ffmpeg could not be started";
                return false;
            }
        }
        if (get(mount, false).rfind("HTTP/1.0 200", 0) == 0) {
            sources_.push_back(pid);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid > 0) sources_.push_back(pid);
    why_ = "the mount did not come up: " + readFile(dir_ + "/ffmpeg.out") + readFile(dir_ + "/error.log");
    return false;
}

bool Icecast::setTitle(const std::string& mount, const std::string& title) {
    return get("/admin/metadata?mount=" + urlEncode(mount) + "&mode=updinfo&song=" + urlEncode(title), true)
               .rfind("HTTP/1.0 200", 0) == 0;
}

// What a GET brings back, until `enough` bytes came, the server closed, or
// it was quiet for a second.
std::string Icecast::get(const std::string& path, bool admin, size_t enough) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port_);
    timeval tv{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
        if (admin) request += "Authorization: Basic " + base64(std::string(kAdmin) + ":" + kAdminPassword) + "\r\n";
        request += "\r\n";
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buf[4096];
        ssize_t n;
        while (answer.size() < enough && (n = recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, size_t(n));
    }
    close(fd);
    return answer;
}

}  // namespace dravius::test

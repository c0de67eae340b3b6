/*
 * Plays a scripted HTTP server on the loopback address, for tests that need stations which stall,
 * break off or answer badly. One thread accepts connections and gives each its own thread, which
 * reads the request head, counts the hit and runs the script registered for the path. A single
 * mutex guards the scripts, hits, gate, threads and sockets, and one condition variable serves
 * every wait. The helpers at the end build the bytes that scripts send: headers, metadata blocks
 * and endless audio.
 */
#include "tests/net/fault_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dravius::test {

namespace {

// Takes what stands between the first two spaces: "GET /a HTTP/1.0" gives "/a". Without a second
// space the rest of the text is taken, and without a first one the path is empty.
std::string pathOf(const std::string& request) {
    const size_t a = request.find(' ');
    if (a == std::string::npos) return "";
    const size_t b = request.find(' ', a + 1);
    return request.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

}  // namespace

// ---- Conn -------------------------------------------------------------------------

bool FaultServer::Conn::send(std::string_view bytes) {
    while (!bytes.empty()) {
        if (server_.stopping()) return false;
        // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
        // connection closed by the client into an error return, where SIGPIPE would end the test
        // process.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

bool FaultServer::Conn::waitGate() {
    std::unique_lock lock(server_.mutex_);
    server_.cv_.wait(lock, [&] { return server_.gate_ || server_.stopping(); });
    return !server_.stopping();
}

bool FaultServer::Conn::pause(int ms) {
    std::unique_lock lock(server_.mutex_);
    // The wait yields true only when the server is stopping, so the result is inverted: true means
    // the full time passed and the script may go on.
    return !server_.cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return server_.stopping(); });
}

// ---- FaultServer ----------------------------------------------------------------------

FaultServer::FaultServer() {
    // Listening comes before the thread starts, so the port is known when the constructor returns,
    // and a failed bind throws while there is no thread to join.
    listen();
    acceptor_ = std::thread([this] { acceptLoop(); });
}

FaultServer::~FaultServer() {
    stopping_.store(true);
    cv_.notify_all();
    down();
    // Only this thread adds to threads_, so once it has ended the list is complete.
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> threads;
    {
        // The threads are joined outside the lock, because serve() needs the mutex to finish.
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
}

void FaultServer::listen() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    // Allows up() to bind the same port again while connections from before down() still linger in
    // the TCP stack.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port_);  // 0 the first time: a free port
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        throw std::runtime_error("bind/listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // The port the system chose is kept, so a later listen() through up() returns to it and URLs
    // already handed out still hold.
    port_ = ntohs(addr.sin_port);
    std::lock_guard lock(mutex_);
    listenFd_ = fd;
}

void FaultServer::down() {
    std::lock_guard lock(mutex_);
    generation_.fetch_add(1);
    if (listenFd_ >= 0) {
        ::shutdown(listenFd_, SHUT_RDWR);
        ::close(listenFd_);
        listenFd_ = -1;
    }
    // Connections are shut down but not closed here: serve() owns the descriptor, and closing it
    // early could let its number be reused while a script still writes to it.
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
}

void FaultServer::up() {
    listen();
}

void FaultServer::acceptLoop() {
    while (!stopping()) {
        int fd;
        {
            std::lock_guard lock(mutex_);
            fd = listenFd_;
        }
        if (fd < 0) {
            std::unique_lock lock(mutex_);
            cv_.wait_for(lock, std::chrono::milliseconds(5));
            continue;
        }
        const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) continue;  // the listening socket went down, or a passing error
        std::lock_guard lock(mutex_);
        if (stopping()) {
            ::close(conn);
            break;
        }
        // The socket is listed before its thread can take the mutex, so serve() cannot try to
        // remove it before it is there.
        open_.push_back(conn);
        threads_.emplace_back([this, conn] { serve(conn); });
    }
}

void FaultServer::serve(int fd) {
    Conn c(*this, fd);
    char buf[4096];
    while (c.request_.find("\r\n\r\n") == std::string::npos && c.request_.size() < 65536) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        c.request_.append(buf, size_t(n));
    }
    const std::string path = pathOf(c.request_);
    Script script;
    {
        std::lock_guard lock(mutex_);
        ++hits_[path];
        auto it = scripts_.find(path);
        // The script is copied so that it runs without the lock; waitGate() and pause() take the
        // same mutex, and on() may replace the entry meanwhile.
        if (it != scripts_.end()) script = it->second;
    }
    cv_.notify_all();
    if (script) script(c);
    else c.send(head("HTTP/1.1 404 Not Found", {"Content-Length: 0"}));
    // Removal and close share one lock, so down() never sees a descriptor number that has already
    // been closed and perhaps reused.
    std::lock_guard lock(mutex_);
    open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
    ::close(fd);
}

std::string FaultServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void FaultServer::on(const std::string& path, Script script) {
    std::lock_guard lock(mutex_);
    scripts_[path] = std::move(script);
}

int FaultServer::hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
}

bool FaultServer::awaitHits(const std::string& path, int n) const {
    std::unique_lock lock(mutex_);
    // Waiting changes the condition variable, hence the cast in this const method. The result is
    // false if the count is not reached within 30 seconds.
    return const_cast<std::condition_variable&>(cv_).wait_for(lock, std::chrono::seconds(30), [&] {
        auto it = hits_.find(path);
        return it != hits_.end() && it->second >= n;
    });
}

void FaultServer::openGate() {
    {
        std::lock_guard lock(mutex_);
        gate_ = true;
    }
    cv_.notify_all();
}

// ---- what the scripts send ------------------------------------------------------------

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(DRAVIUS_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string head(std::string_view status, std::initializer_list<std::string_view> headers) {
    std::string out(status);
    out += "\r\n";
    for (auto h : headers) {
        out += h;
        out += "\r\n";
    }
    return out + "\r\n";
}

std::string icyBlock(std::string_view text) {
    // The length byte counts units of 16 bytes, rounded up and padded with zeros.
    // "StreamTitle='Monkey';" has 21 bytes, so it takes 2 units and 33 bytes in all. One byte can
    // count at most 255 units, or 4080 bytes of text.
    const size_t blocks = (text.size() + 15) / 16;
    std::string out(1, char(blocks));
    out += text;
    out.resize(1 + blocks * 16, '\0');
    return out;
}

bool Station::send(size_t bytes) {
    std::string out;
    for (size_t sent = 0; sent < bytes;) {
        // Each piece stops at the end of the audio, the end of the request or the next metadata
        // point, whichever is nearest. The position carries over between calls and wraps, and only
        // audio counts towards bytes.
        size_t n = std::min(audio_.size() - at % audio_.size(), bytes - sent);
        if (metaint_) n = std::min(n, untilMeta_);
        out.append(audio_, at % audio_.size(), n);
        at += n, sent += n;
        if (metaint_ && (untilMeta_ -= n) == 0) {
            out += meta_ ? icyBlock(meta_()) : std::string(1, '\0');
            untilMeta_ = metaint_;
        }
    }
    // The whole call becomes one chunk, with its size in hexadecimal. An empty call thus yields
    // the zero chunk that ends a chunked body.
    if (chunked) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", out.size());
        out = size + out + "\r\n";
    }
    return c_.send(out);
}

void Station::forever(size_t bytes, int ms) {
    while (send(bytes))
        if (ms && !c_.pause(ms)) return;
}

FaultServer::Script redirect(std::string to, std::string extra) {
    std::string answer = head("HTTP/1.1 302 Found", {"Location: " + to, "Connection: close", "Content-Length: 0"});
    // The head ends with a blank line, so the extra header goes in before its last two bytes.
    if (!extra.empty()) answer.insert(answer.size() - 2, extra + "\r\n");
    return [answer](FaultServer::Conn& c) { c.send(answer); };
}

}  // namespace dravius::test

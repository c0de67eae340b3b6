// One HTTP(S) request through libcurl, pumped on the calling thread with
// libcurl's multi interface so that a cancel from any other thread wakes it
// at once, whatever stage it is in (resolving, connecting, waiting for an
// answer, reading the body).
//
// Only http and https are allowed, for redirects too (at most 10); TLS
// certificates are verified; "ICY 200 OK" is taken as an HTTP/1.0 status;
// ICY metadata is asked for. Response headers go to a ResponseHeaders (its
// limits abort the transfer); the body goes to the body callback, which may
// refuse it for now (the transfer pauses until resume()).
//
// Threads: a Transfer is used by one thread at a time (it may move from the
// opening thread to the download thread); cancel() from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "audio/net/response.h"

struct curl_slist;

namespace dravius::audio::net {

// A cancel shared by everything one stream does on the network: set once,
// it wakes the transfer being pumped and every wait.
class CancelToken {
public:
    void cancel();
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // Waits for `duration` or until cancelled; false when cancelled.
    bool sleepFor(std::chrono::milliseconds duration);
    // The multi handle being pumped (nullptr: none), woken by cancel().
    void attach(void* multi);

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable_any woken_;
    void* multi_ = nullptr;  // guarded by mutex_
};

class Transfer {
public:
    using Clock = std::chrono::steady_clock;
    // Takes body bytes (headers complete, status 2xx) and says what became
    // of them: taken; refused for now (the transfer pauses and the same bytes
    // come again after resume()); or refused for good (the transfer fails
    // with BASS_ERROR_NETWORK: the server broke the protocol).
    enum class Taken { Yes, Later, Never };
    using Body = std::function<Taken(const uint8_t* data, size_t bytes)>;

    enum class Outcome {
        Running,   // pump() returned because `done` said so
        Ended,     // the server ended the body (or closed)
        Failed,    // see error()
        TimedOut,  // the deadline passed
        Cancelled,
    };

    Transfer(const std::string& url, std::shared_ptr<CancelToken> cancel, Body body);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Runs the transfer until `done()` (checked after every step) is true,
    // it ends or fails, `deadline` passes or it is cancelled.
    Outcome pump(Clock::time_point deadline, const std::function<bool()>& done);
    // After the body callback refused bytes: take them again (any thread;
    // the pumping thread acts on it).
    void resume();

    const ResponseHeaders& headers() const { return headers_; }
    // BASS_ERROR_* for a Failed outcome.
    int error() const { return error_; }
    // The body callback refused bytes and has not been resumed yet.
    bool paused() const { return paused_; }

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    int mapError(int curlCode) const;

    std::shared_ptr<CancelToken> cancel_;
    Body body_;
    void* easy_ = nullptr;
    void* multi_ = nullptr;
    ::curl_slist* requestHeaders_ = nullptr;
    ::curl_slist* aliases_ = nullptr;
    // The rest belongs to the thread pumping the transfer.
    ResponseHeaders headers_;
    bool headersBroken_ = false;  // over the limit or malformed
    bool paused_ = false;         // the body callback refused; pumping thread only
    std::atomic<bool> resume_{false};  // set by any thread (resume()), taken by the pumping thread
    int error_ = 0;
    bool finished_ = false;
    bool started_ = false;  // the connect timeout has been set
    int result_ = 0;  // CURLcode once finished_
};

}  // namespace dravius::audio::net

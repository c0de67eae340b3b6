#include "audio/net/transfer.h"

#include <algorithm>
#include <mutex>

#include "audio/bass.h"
#include "audio/error.h"
#include "audio/net/curl_library.h"

namespace dravius::audio::net {

namespace {

// How long one wait for the network may last before the pumping thread
// looks at its deadline again (a cancel wakes it at once).
constexpr auto kPollSlice = std::chrono::milliseconds(50);

}  // namespace

// ---- CancelToken ---------------------------------------------------------------

void CancelToken::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_.store(true, std::memory_order_release);
    if (multi_) curl().multi_wakeup(static_cast<CURLM*>(multi_));
    woken_.notify_all();
}

bool CancelToken::sleepFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    woken_.wait_for(lock, duration, [&] { return cancelled(); });
    return !cancelled();
}

void CancelToken::attach(void* multi) {
    std::lock_guard lock(mutex_);
    multi_ = multi;
}

// ---- Transfer --------------------------------------------------------------------

Transfer::Transfer(const std::string& url, std::shared_ptr<CancelToken> cancel, Body body)
    : cancel_(std::move(cancel)), body_(std::move(body)) {
    const CurlLibrary& c = curl();
    CURL* easy = c.easy_init();
    CURLM* multi = c.multi_init();
    if (!easy || !multi) {
        if (easy) c.easy_cleanup(easy);
        if (multi) c.multi_cleanup(multi);
        fail(BASS_ERROR_MEM);
    }
    easy_ = easy;
    multi_ = multi;
    requestHeaders_ = c.slist_append(nullptr, "Icy-MetaData: 1");
    aliases_ = c.slist_append(nullptr, "ICY 200 OK");
    c.easy_setopt(easy, CURLOPT_URL, url.c_str());
    c.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    c.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    c.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    c.easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    c.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    c.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    c.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A name still being resolved when the transfer is cancelled is left to
    // its resolver thread: the cancel does not wait for it.
    c.easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    c.easy_setopt(easy, CURLOPT_HTTPHEADER, requestHeaders_);
    c.easy_setopt(easy, CURLOPT_HTTP200ALIASES, aliases_);
    c.easy_setopt(easy, CURLOPT_USERAGENT, "Dravius/0.1");
    c.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    c.easy_setopt(easy, CURLOPT_HEADERDATA, this);
    c.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    c.easy_setopt(easy, CURLOPT_WRITEDATA, this);
    c.multi_add_handle(multi, easy);
}

Transfer::~Transfer() {
    cancel_->attach(nullptr);
    curl().multi_remove_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(easy_));
    curl().easy_cleanup(static_cast<CURL*>(easy_));
    curl().multi_cleanup(static_cast<CURLM*>(multi_));
    curl().slist_free_all(requestHeaders_);
    curl().slist_free_all(aliases_);
}

size_t Transfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t bytes = size * count;
    if (!t->headers_.add(std::string_view(data, bytes))) {
        t->headersBroken_ = true;
        return 0;  // aborts the transfer
    }
    // An error status ends it here: its body is no audio.
    if (t->headers_.complete() && t->headers_.status() >= 400) {
        t->error_ = BASS_ERROR_FILEOPEN;
        return 0;
    }
    return bytes;
}

size_t Transfer::onBody(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t bytes = size * count;
    const int status = t->headers_.status();
    if (status < 200 || status >= 300) {
        // Only a final answer that is not 2xx gets here (redirects are
        // followed): it holds no stream.
        t->error_ = BASS_ERROR_FILEOPEN;
        return 0;
    }
    switch (t->body_(reinterpret_cast<const uint8_t*>(data), bytes)) {
        case Taken::Yes: return bytes;
        case Taken::Later: t->paused_ = true; return CURL_WRITEFUNC_PAUSE;
        case Taken::Never: break;
    }
    t->error_ = BASS_ERROR_NETWORK;
    return 0;
}

void Transfer::resume() {
    resume_.store(true, std::memory_order_release);
    curl().multi_wakeup(static_cast<CURLM*>(multi_));
}

int Transfer::mapError(int code) const {
    if (error_) return error_;
    if (headersBroken_) return BASS_ERROR_NETWORK;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return BASS_ERROR_TIMEOUT;
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_HTTP_RETURNED_ERROR: return BASS_ERROR_FILEOPEN;
        // libcurl says so of a header line too long to hold as well: while
        // the headers come, that is the server's doing.
        case CURLE_OUT_OF_MEMORY: return headers_.complete() ? BASS_ERROR_MEM : BASS_ERROR_NETWORK;
        default: return BASS_ERROR_NETWORK;
    }
}

Transfer::Outcome Transfer::pump(Clock::time_point deadline, const std::function<bool()>& done) {
    auto* multi = static_cast<CURLM*>(multi_);
    auto* easy = static_cast<CURL*>(easy_);
    cancel_->attach(multi_);
    for (;;) {
        if (cancel_->cancelled()) return Outcome::Cancelled;
        if (finished_) {
            if (result_ == CURLE_OK) return Outcome::Ended;
            // The server closing a body of unknown length counts as its end.
            if (result_ == CURLE_PARTIAL_FILE && !error_ && !headersBroken_) return Outcome::Ended;
            error_ = mapError(result_);
            return Outcome::Failed;
        }
        if (done && done()) return Outcome::Running;
        const auto now = Clock::now();
        if (now >= deadline) return Outcome::TimedOut;
        if (!started_) {
            // The connection attempt is bounded by the time given as well.
            started_ = true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::clamp<long long>(left, 1, 600000)));
        }
        if (paused_ && resume_.exchange(false, std::memory_order_acq_rel)) {
            paused_ = false;
            curl().easy_pause(easy, CURLPAUSE_CONT);  // may deliver the held bytes right here
            continue;
        }
        int running = 0;
        curl().multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl().multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                finished_ = true;
                result_ = msg->data.result;
            }
        }
        if (finished_ || (done && done())) continue;
        const auto slice = std::min<long long>(
            kPollSlice.count(),
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count() + 1);
        curl().multi_poll(multi, nullptr, 0, int(std::max<long long>(1, slice)), nullptr);
    }
}

}  // namespace dravius::audio::net

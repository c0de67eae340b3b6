#include "audio/net/feed.h"

#include <algorithm>

#include "audio/error.h"
#include "audio/library.h"

namespace dravius::audio::net {

namespace {

using Clock = std::chrono::steady_clock;

// The pipe holds at least this (a piece of a body is at most 16 KiB).
constexpr size_t kMinPipe = 64 * 1024;
constexpr size_t kMaxPipe = 16 * 1024 * 1024;
// The largest piece libcurl hands over at once (CURL_MAX_WRITE_SIZE).
constexpr size_t kPiece = 16 * 1024;
// Versions of a tag kept readable after it changed.
constexpr size_t kTagVersions = 3;
constexpr auto kDefaultReadTimeout = std::chrono::seconds(10);

size_t pipeBytes(const Sniffed& format, const NetOptions& options) {
    const uint64_t bytes = uint64_t(format.bytesPerSecond) * options.bufferMs / 1000;
    return size_t(std::clamp<uint64_t>(bytes, kMinPipe, kMaxPipe));
}

}  // namespace

NetFeed::NetFeed(std::unique_ptr<OpenedEntry> first, const NetOptions& options,
                 std::shared_ptr<CancelToken> cancel, DOWNLOADPROC* proc, void* user)
    : options_(options),
      cancel_(std::move(cancel)),
      proc_(proc),
      user_(user),
      pipe_(pipeBytes(first->format, options)),
      first_(std::move(first)) {
    const uint64_t wanted = uint64_t(first_->format.bytesPerSecond) * options.bufferMs / 1000 * options.prebufPercent / 100;
    prebuffer_ = size_t(std::min<uint64_t>(wanted, pipeBytes(first_->format, options) - kPiece));
    candidates_.push_back(first_->url);
    for (const auto& other : first_->others) candidates_.push_back(other);
    pipe_.onSpace([this] {
        std::lock_guard lock(transferMutex_);
        if (current_) current_->resume();
    });
    adopt(*first_, true);
}

NetFeed::~NetFeed() {
    cancel();
}

void NetFeed::start() {
    thread_ = std::thread([this] { run(); });
}

void NetFeed::cancel() {
    cancel_->cancel();
    pipe_.cancel();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool NetFeed::awaitPrebuffer(Clock::time_point deadline) {
    // What the decoder took to find the format counts: it filled the buffer too.
    const auto dropped = [this] { return !connected_.load(std::memory_order_acquire); };
    return pipe_.awaitWritten(prebuffer_, deadline, dropped) || dropped() || pipe_.cancelled();
}

std::chrono::milliseconds NetFeed::backoff(int n) {
    return std::chrono::milliseconds(std::min(500 << std::min(n, 4), 8000));
}

// ---- the download thread --------------------------------------------------------

void NetFeed::run() {
    // However the thread ends, a cancel wakes whoever waits on the pipe.
    struct WakeOnCancel {
        NetFeed& feed;
        ~WakeOnCancel() {
            if (feed.cancel_->cancelled()) feed.pipe_.cancel();
        }
    } wake{*this};
    std::unique_ptr<OpenedEntry> entry = std::move(first_);
    bool first = true;
    while (entry) {
        if (!first) adopt(*entry, false);
        first = false;
        // What came while opening goes first, as room allows.
        const std::vector<uint8_t> head = std::move(entry->head);
        for (size_t at = 0; at < head.size() && !cancel_->cancelled();) {
            const size_t n = std::min(pipe_.room(head.size() - at), head.size() - at);
            if (n == 0) {
                cancel_->sleepFor(std::chrono::milliseconds(5));
                continue;
            }
            pour(head.data() + at, n);
            at += n;
        }
        carry(*entry);
        {
            std::lock_guard lock(transferMutex_);
            current_ = nullptr;
        }
        entry.reset();
        connected_.store(false, std::memory_order_release);
        pipe_.wake();
        if (cancel_->cancelled()) return;
        entry = reconnect();
    }
    if (cancel_->cancelled()) return;
    // The download's end call first: whoever sees the stream end may rely
    // on the callback having heard of it.
    if (proc_) proc_(nullptr, 0, user_);
    pipe_.finish();
}

// The answer of a (re)connection: its headers become the HTTP or ICY tag,
// its metadata the META tag, and from now on its audio goes into the pipe.
void NetFeed::adopt(OpenedEntry& entry, bool first) {
    const DWORD kind = entry.icyStatus ? BASS_TAG_ICY : BASS_TAG_HTTP;
    setTag(kind, &entry.headerList);
    setTag(kind == BASS_TAG_ICY ? BASS_TAG_HTTP : BASS_TAG_ICY, nullptr);
    if (entry.meta) onMeta(*entry.meta);
    if (!first) pipe_.startSegment();
    entry.deliverTo([this](const uint8_t* d, size_t n) { pour(d, n); },
                    [this] { return pipe_.room(kPiece); },
                    [this](const std::string& meta) { onMeta(meta); });
    {
        std::lock_guard lock(transferMutex_);
        current_ = entry.transfer.get();
    }
    connected_.store(true, std::memory_order_release);
    lastData_ = Clock::now();
}

void NetFeed::pour(const uint8_t* data, size_t bytes) {
    pipe_.write(data, bytes);
    lastData_ = Clock::now();
    if (proc_) proc_(data, DWORD(bytes), user_);
}

// Pumps the transfer until the server ends it, it fails, or no data has
// come for the read timeout (a full pipe does not count: we stopped reading).
Transfer::Outcome NetFeed::carry(OpenedEntry& entry) {
    const auto quiet = options_.readTimeoutMs ? std::chrono::milliseconds(options_.readTimeoutMs)
                                              : std::chrono::milliseconds(kDefaultReadTimeout);
    Transfer& t = *entry.transfer;
    return t.pump(Clock::time_point::max(), [&] {
        const auto now = Clock::now();
        if (t.paused()) lastData_ = now;
        return now - lastData_ > quiet;
    });
}

std::unique_ptr<OpenedEntry> NetFeed::reconnect() {
    for (int n = 0; n < kTries; ++n) {
        if (!cancel_->sleepFor(backoff(n))) return nullptr;
        const size_t at = (candidate_ + size_t(n)) % candidates_.size();
        try {
            auto entry = openEntry(candidates_[at], options_, cancel_, 1);
            candidate_ = at;
            return entry;
        } catch (const Error&) {
            if (cancel_->cancelled()) return nullptr;
        }
    }
    return nullptr;
}

// ---- tags ---------------------------------------------------------------------

void NetFeed::onMeta(const std::string& meta) {
    {
        std::lock_guard lock(tagsMutex_);
        const Tag& now = tags_[BASS_TAG_META];
        if (now.present && now.versions.back() == meta) return;
    }
    setTag(BASS_TAG_META, &meta);
    fireMeta();
}

void NetFeed::publishTags(const std::string& list, bool fire) {
    {
        std::lock_guard lock(tagsMutex_);
        const Tag& now = tags_[BASS_TAG_OGG];
        if (now.present && now.versions.back() == list) return;
    }
    setTag(BASS_TAG_OGG, &list);
    if (fire) fireMeta();
}

void NetFeed::setTag(DWORD type, const std::string* value) {
    std::lock_guard lock(tagsMutex_);
    Tag& tag = tags_[type];
    tag.present = value != nullptr;
    if (!value) return;
    tag.versions.push_back(*value);
    if (tag.versions.size() > kTagVersions) tag.versions.pop_front();
}

void NetFeed::fireMeta() {
    if (const HSTREAM handle = handle_.load(std::memory_order_acquire)) Library::instance().fireMetaSyncs(handle);
}

const char* NetFeed::tags(DWORD type) {
    std::lock_guard lock(tagsMutex_);
    auto it = tags_.find(type);
    if (it == tags_.end() || !it->second.present) return nullptr;
    return it->second.versions.back().c_str();
}

std::optional<uint64_t> NetFeed::filePosition(DWORD mode) {
    switch (mode) {
        case BASS_FILEPOS_CURRENT: return pipe_.consumed();
        case BASS_FILEPOS_DOWNLOAD: return pipe_.written();
        case BASS_FILEPOS_BUFFER: return pipe_.buffered();
        case BASS_FILEPOS_CONNECTED: return connected_.load(std::memory_order_acquire) ? 1 : 0;
        case BASS_FILEPOS_END: return std::nullopt;
        default: fail(BASS_ERROR_ILLTYPE);
    }
}

}  // namespace dravius::audio::net

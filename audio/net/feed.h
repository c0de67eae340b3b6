// A URL stream's download: the thread that carries on the transfer the
// opening found, pours its audio into the stream's BytePipe, keeps its tags,
// and heals the stream when the server closes or the data stops: it
// reconnects to the same address, then to the playlist's other entries, with
// a back-off (0.5 s doubling to 8 s, 6 tries), each success starting a new
// segment of the pipe. When every try has failed, the pipe finishes and the
// stream ends.
//
// Threads: made and started on the interface thread that opens the stream;
// run() is the download thread; tags() and filePosition() from any thread;
// publishTags() from the decoder's thread; cancel() from the thread freeing
// the stream (never from the download thread's own callbacks).
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/live_source.h"
#include "audio/net/byte_pipe.h"
#include "audio/net/entry.h"

namespace dravius::audio::net {

class NetFeed final : public LiveSource {
public:
    NetFeed(std::unique_ptr<OpenedEntry> first, const NetOptions& options, std::shared_ptr<CancelToken> cancel,
            DOWNLOADPROC* proc, void* user);
    ~NetFeed() override;  // cancels and joins

    BytePipe& pipe() { return pipe_; }
    // Waits until the prebuffer has been downloaded, the connection drops
    // (the stream then heals while playing) or `deadline`; false only when
    // the deadline came first.
    bool awaitPrebuffer(std::chrono::steady_clock::time_point deadline);

    // Starts the download thread (once).
    void start();
    // The stream's handle, once it has one: its META syncs fire from then on.
    void attach(HSTREAM handle) { handle_.store(handle, std::memory_order_release); }
    // New Vorbis comments from the decoder; `fire`: call the META syncs.
    void publishTags(const std::string& list, bool fire);

    // LiveSource
    void cancel() override;
    const char* tags(DWORD type) override;
    std::optional<uint64_t> filePosition(DWORD mode) override;

    // The back-off before reconnect try `n` (0-based), and how many there are.
    static std::chrono::milliseconds backoff(int n);
    static constexpr int kTries = 6;

private:
    void run();
    void adopt(OpenedEntry& entry, bool first);
    Transfer::Outcome carry(OpenedEntry& entry);
    std::unique_ptr<OpenedEntry> reconnect();
    void pour(const uint8_t* data, size_t bytes);
    void onMeta(const std::string& meta);
    // Replaces a tag; the last versions stay readable (see bass.h). nullptr: none.
    void setTag(DWORD type, const std::string* value);
    void fireMeta();

    const NetOptions options_;
    const std::shared_ptr<CancelToken> cancel_;
    DOWNLOADPROC* const proc_;
    void* const user_;
    BytePipe pipe_;
    size_t prebuffer_ = 0;
    std::atomic<HSTREAM> handle_{0};      // set once by the opening thread, read by the download thread
    std::atomic<bool> connected_{true};   // written by the download thread, read by any

    // The download thread's own, handed over by the constructor.
    std::unique_ptr<OpenedEntry> first_;
    std::vector<std::string> candidates_;  // the address first, then the playlist's others
    size_t candidate_ = 0;                 // the one playing
    std::chrono::steady_clock::time_point lastData_;  // the download thread's: when audio last came

    std::mutex transferMutex_;
    Transfer* current_ = nullptr;  // guarded by transferMutex_: the transfer running, for resume()

    struct Tag {
        std::deque<std::string> versions;  // newest last
        bool present = false;
    };
    std::mutex tagsMutex_;
    std::map<DWORD, Tag> tags_;  // guarded by tagsMutex_

    std::thread thread_;
};

}  // namespace dravius::audio::net

// Opening one radio address: connect, read the answer's headers, look at the
// first bytes of the body, and either find a stream we can play (MPEG audio
// or Ogg Vorbis, by the data itself whatever the Content-Type says) or a
// playlist, whose http/https entries are then opened in order in its place.
//
// Thread: the caller's (the interface thread making the stream, or the
// stream's download thread reconnecting); it blocks for at most the
// options' timeout per address tried, less when cancelled.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/net/icy.h"
#include "audio/net/transfer.h"

namespace dravius::audio::net {

struct NetOptions {
    uint32_t timeoutMs = 5000;
    uint32_t bufferMs = 5000;
    uint32_t prebufPercent = 75;
    uint32_t readTimeoutMs = 0;  // 0: 10 s
    bool playlists = false;
};

enum class AudioKind { Mpeg, Ogg, Aac };

// What the sniffer makes of the start of a body.
struct Sniffed {
    AudioKind kind;
    uint32_t bytesPerSecond;  // from the first frame header or the Vorbis header
};
// Nothing when `head` holds no audio we can play (yet).
std::optional<Sniffed> sniffAudio(const std::vector<uint8_t>& head);

// An address that answered with playable audio, its transfer still running.
class OpenedEntry {
public:
    // Where the body's audio goes once the stream takes the entry over, and
    // how many bytes it can take now (less than a piece of the body pauses
    // the transfer until Transfer::resume()).
    using AudioSink = std::function<void(const uint8_t* data, size_t bytes)>;
    using Room = std::function<size_t()>;
    using MetaSink = std::function<void(const std::string& meta)>;

    std::string url;                 // the address opened (before redirects)
    std::vector<std::string> others; // the other entries of the playlist it came from
    std::unique_ptr<Transfer> transfer;
    std::vector<uint8_t> head;       // the audio received while opening
    Sniffed format{};
    std::string headerList;          // the answer's headers (see ResponseHeaders::list)
    bool icyStatus = false;          // they came after an "ICY" status line
    std::optional<std::string> meta; // ICY metadata received while opening
    // When the time to open this address runs out: whatever is still to do
    // before the stream is handed out (the decoder, the prebuffer) ends then too.
    std::chrono::steady_clock::time_point deadline;

    // Hands the body over: from now on audio goes to `audio` (the head is not
    // repeated) and metadata to `meta`. Pumping thread.
    void deliverTo(AudioSink audio, Room room, MetaSink meta);

private:
    friend std::unique_ptr<OpenedEntry> openEntry(const std::string&, const NetOptions&,
                                                  const std::shared_ptr<CancelToken>&, int);
    Transfer::Taken onBody(const uint8_t* data, size_t bytes);
    void onAudio(const uint8_t* data, size_t bytes);
    void onMeta(const std::string& meta);

    std::unique_ptr<IcyDemuxer> icy_;
    AudioSink audio_;
    Room room_;
    MetaSink metaSink_;
    bool bodyStarted_ = false;
};

// Opens `url` (playlists nested at most 3 deep under it, counting `depth`
// already entered). Throws Error with the BASS_ERROR_* of the failure (of
// the last entry tried, for a playlist); BASS_ERROR_INIT when cancelled.
std::unique_ptr<OpenedEntry> openEntry(const std::string& url, const NetOptions& options,
                                       const std::shared_ptr<CancelToken>& cancel, int depth = 0);

}  // namespace dravius::audio::net

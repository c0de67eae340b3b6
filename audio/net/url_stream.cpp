/*
 * Opens an internet radio address and registers it as a stream, blocking the caller meanwhile. The
 * address is opened first, then a feed takes over the connection, a decoder is opened on the
 * feed's pipe, and the prebuffer is awaited. One deadline, set by the opened entry, covers the
 * decoder and prebuffer steps, and a cancel at either step ends in BASS_ERROR_INIT.
 */
#include "audio/net/url_stream.h"

#include "audio/error.h"
#include "audio/library.h"
#include "audio/net/feed.h"
#include "audio/net/live_decoder.h"
#include "audio/net/playlist.h"

namespace dravius::audio {

namespace {

constexpr DWORD kUrlStreamFlags = BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP | BASS_STREAM_DECODE;

net::NetOptions currentOptions(const Library& library) {
    net::NetOptions o;
    o.timeoutMs = library.config(BASS_CONFIG_NET_TIMEOUT);
    o.bufferMs = library.config(BASS_CONFIG_NET_BUFFER);
    o.prebufPercent = library.config(BASS_CONFIG_NET_PREBUF);
    o.readTimeoutMs = library.config(BASS_CONFIG_NET_READTIMEOUT);
    o.playlists = library.config(BASS_CONFIG_NET_PLAYLIST) != 0;
    return o;
}

// While the stream is being made, BASS_Free cuts it short.
class Pending {
public:
    Pending(Library& library, std::function<void()> cancel)
        : library_(library), id_(library.addCanceller(std::move(cancel))) {}
    ~Pending() { library_.removeCanceller(id_); }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

private:
    Library& library_;
    uint64_t id_;
};

}  // namespace

HSTREAM createUrlStream(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user) {
    Library& library = Library::instance();
    library.requireInit();
    if (!url || offset != 0 || !net::openableUrl(url)) fail(BASS_ERROR_ILLPARAM);
    const net::NetOptions options = currentOptions(library);
    auto cancel = std::make_shared<net::CancelToken>();
    // The lambda holds its own reference to the token.
    const Pending connecting(library, [cancel] { cancel->cancel(); });

    auto entry = net::openEntry(url, options, cancel);
    // Copied out now because the next line moves `entry` away.
    const auto deadline = entry->deadline;
    auto feed = std::make_shared<net::NetFeed>(std::move(entry), options, cancel, proc, user);
    // Holds a raw pointer, so it must be declared after `feed`: locals die in reverse order, and
    // the canceller is removed before this reference to the feed goes.
    const Pending downloading(library, [raw = feed.get()] { raw->pipe().cancel(); });
    feed->start();

    // The format is told by the decoder, within the time the address had.
    feed->pipe().setDeadline(deadline);
    std::unique_ptr<Decoder> decoder;
    try {
        decoder = openDecoder(std::make_unique<net::SegmentSource>(feed->pipe(), 0));
    } catch (const Error& e) {
        // Cancel is tested first, then the deadline, since either can surface as a decoder error;
        // only what remains is rethrown as the decoder's own.
        if (cancel->cancelled() || feed->pipe().cancelled()) fail(BASS_ERROR_INIT);
        if (std::chrono::steady_clock::now() >= deadline) fail(BASS_ERROR_TIMEOUT);
        throw;
    }
    // The prebuffer, in the same time.
    const bool prebuffered = feed->awaitPrebuffer(deadline);
    if (cancel->cancelled() || feed->pipe().cancelled()) fail(BASS_ERROR_INIT);
    if (!prebuffered) fail(BASS_ERROR_TIMEOUT);
    // The opening deadline must not cut off reads during playback.
    feed->pipe().setDeadline(std::chrono::steady_clock::time_point::max());

    StreamSetup setup;
    setup.rate = decoder->info().rate;
    // Flags outside the mask are dropped without an error.
    setup.flags = flags & kUrlStreamFlags;
    setup.filename = url;
    setup.decoder = std::make_unique<net::LiveDecoder>(feed, std::move(decoder));
    setup.live = feed;
    const HSTREAM handle = library.addStream(std::move(setup));
    // Possible only now, as addStream makes the handle.
    feed->attach(handle);
    return handle;
}

}  // namespace dravius::audio

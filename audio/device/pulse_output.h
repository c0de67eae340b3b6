// Output to a PulseAudio server (PipeWire's pulse service too) through its
// asynchronous API: a playback stream of 32-bit float stereo whose write
// callback, on the connection's main loop thread, renders straight into the
// server's memory.
//
// The whole cost of playing counts, the server's included: the stream asks
// for a large buffer (tlength = OutputConfig::bufferMs) refilled in large
// pieces, without latency adjustment, so that both we and the server wake up
// rarely. Seeks stay quick because flush() drops what the server holds, and
// effect changes because rerender() writes over what it holds unheard.
//
// With OutputConfig::silent set (the library's mixer), the stream is
// dropped once the mix has gone silent and all rendered before that was
// heard: nothing then wakes us or the server while nothing plays (a corked
// stream would still hold the sink to its short latency). flush() makes a
// new stream, whose request for a whole buffer is rendered at once, so a
// start is heard about as quickly as a seek.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/device/heard_clock.h"
#include "audio/device/output.h"
#include "audio/device/pulse_connection.h"

namespace dravius::audio {

class PulseOutput final : public Output {
public:
    // How long to wait for a server before giving up on it.
    static constexpr std::chrono::milliseconds kConnectTimeout{500};

    // server null: libpulse's default. sink empty: the server's default sink.
    // Throws Error(BASS_ERROR_DRIVER) when no server answers or the stream
    // does not start. Interface thread.
    PulseOutput(const char* server, const std::string& sink, uint32_t rate, RenderFn render,
                const OutputConfig& config);
    // Render is not called once this returns. Any thread but the loop's.
    ~PulseOutput() override;

    uint32_t rate() const override { return rate_; }
    // The server's interpolated playback latency (we hold nothing ourselves);
    // while the server does not consume the stream, all it holds of ours.
    uint64_t latencyFrames() const override;
    // Without the loop's lock and without a call into libpulse: worked out
    // from what the loop thread publishes after each write and timing update
    // (see HeardClock), so the window's tick asking it several times every
    // 40 ms never waits behind a render nor wakes anything. Held at its
    // highest value so far, since libpulse's interpolated clock runs ahead
    // between timing updates when the loop is slow and then steps back.
    uint64_t heardFrames() const override;
    // Drops what the server holds (pa_stream_flush); the server then asks
    // for a whole buffer again, which the write callback renders at once.
    // Makes the stream anew when it was dropped for silence.
    void flush() override;
    // Renders anew what the server holds of ours but has not played, less
    // kRewriteMargin (what it plays while the request travels), and writes
    // it over the old frames (a write seeking back from the write index,
    // which the server takes as a rewrite and rewinds its sink for). Takes
    // no lock: the request wakes the loop thread through an eventfd, so an
    // effect call never waits behind a render holding the loop.
    void rerender() override;
    bool rewrites() const override { return bool(rerender_); }
    bool failed() const override { return failed_.load(std::memory_order_acquire) || !conn_->alive(); }
    const char* backend() const override { return "pulse"; }

    // The buffer the server granted, in frames (tlength, minreq). Any thread
    // after construction.
    uint64_t bufferFrames() const { return tlengthFrames_; }
    uint64_t requestFrames() const { return minreqFrames_; }
    // Whether the stream was dropped for silence and not made anew yet. Any thread.
    bool dropped() const;

private:
    static void onWrite(pa_stream* s, size_t bytes, void* self);
    static void onState(pa_stream* s, void* self);
    static void onTiming(pa_stream* s, void* self);
    static void onDrop(pa_mainloop_api* api, pa_defer_event* e, void* self);
    static void onRerenderAsked(pa_mainloop_api* api, pa_io_event* e, int fd, pa_io_event_flags_t flags,
                                void* self);
    static void onRerender(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* self);
    void rewrite();
    void watchRerenderRequests();
    void connectStream();
    void disconnectStream();
    void release();
    uint64_t latencyLocked(bool* draining = nullptr) const;
    void publishHeard();
    void dropIfPlayedOut();

    static constexpr uint64_t kNotSilent = ~uint64_t(0);
    // Left as it is ahead of the frame being heard when rewriting: the server
    // and its sink go on playing while the rewrite travels to them.
    static constexpr std::chrono::milliseconds kRewriteMargin{10};
    // How long a rewrite waits for further effect changes to join it, and
    // the longest it waits after the first.
    static constexpr std::chrono::microseconds kRewriteGather{3000};
    static constexpr std::chrono::microseconds kRewriteGatherMost{15000};

    const uint32_t rate_;
    const std::string sink_;
    const uint32_t bufferMs_;
    RenderFn render_;                     // called on the loop thread only
    SilentFn silent_;                     // called on the loop thread only; may be empty
    RerenderFn rerender_;                 // called on the loop thread only; may be empty
    std::unique_ptr<PulseConnection> conn_;
    pa_stream* stream_ = nullptr;         // used under the loop's lock; null while dropped
    std::atomic<bool> failed_{false};     // set on the loop thread when the stream fails
    bool raised_ = false;                 // loop thread's: its priority was raised
    bool writing_ = false;                // loop thread's: inside onWrite's renders and writes
    uint64_t writtenSinceFlush_ = 0;      // frames, under the loop's lock
    uint64_t rendered_ = 0;               // frames passed to render, under the loop's lock
    // What heardFrames() answers from: published under the loop's lock (by
    // the loop thread after writes and timing updates, by flush() and the
    // stream's making and dropping), read on any thread.
    HeardClock heard_;
    uint64_t silentFrom_ = kNotSilent;    // heard frame to wait for before dropping, under the loop's lock
    pa_defer_event* dropEvent_ = nullptr; // a drop asked for, under the loop's lock
    pa_time_event* rerenderEvent_ = nullptr;  // a rewrite asked for, under the loop's lock
    pa_usec_t rerenderFirst_ = 0;         // when its first request came, under the loop's lock
    // rerender()'s wake-up: an eventfd (-1 when the output does not rewrite)
    // watched by the loop thread; `rerenderAsked_` is set by rerender() on
    // any thread and cleared on the loop thread once it has the request, so
    // a burst of calls writes the eventfd once.
    int rerenderFd_ = -1;
    pa_io_event* rerenderIo_ = nullptr;   // under the loop's lock
    std::atomic<bool> rerenderAsked_{false};
    std::vector<float> rewriteBuffer_;    // a buffer's worth, sized with the stream; under the loop's lock
    uint64_t tlengthFrames_ = 0;          // fixed once the stream is ready
    uint64_t minreqFrames_ = 0;           // fixed once the stream is ready
};

}  // namespace dravius::audio

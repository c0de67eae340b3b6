#include "audio/device/pulse_output.h"

#include <algorithm>

#include <pulse/rtclock.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "audio/device/thread_priority.h"
#include "audio/error.h"

namespace dravius::audio {
namespace {

constexpr size_t kFrameBytes = 2 * sizeof(float);
constexpr std::chrono::milliseconds kStreamTimeout{2000};

// tlength is the whole buffer the server keeps filled. Without latency
// adjustment the server sets its sink latency to tlength - 2 * minreq, so
// minreq = tlength / 4 leaves the sink half the buffer: the sink and we each
// wake a few times a buffer, never per small fragment.
pa_buffer_attr bufferAttr(const pa_sample_spec& spec, uint32_t bufferMs) {
    const uint32_t ms = std::clamp<uint32_t>(bufferMs, 40, 5000);
    pa_buffer_attr attr{};
    attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(ms) * PA_USEC_PER_MSEC, &spec));
    attr.minreq = attr.tlength / 4 / kFrameBytes * kFrameBytes;
    attr.maxlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);  // start once a whole buffer is there
    attr.fragsize = uint32_t(-1);
    return attr;
}

}  // namespace

PulseOutput::PulseOutput(const char* server, const std::string& sink, uint32_t rate,
                         RenderFn render, const OutputConfig& config)
    : rate_(rate), sink_(sink), bufferMs_(config.bufferMs), render_(std::move(render)), silent_(config.silent),
      rerender_(config.rerender), heard_(rate) {
    conn_ = std::make_unique<PulseConnection>(server, kConnectTimeout);
    try {
        PulseConnection::Lock lock(conn_->loop());
        connectStream();
        if (rerender_) watchRerenderRequests();
    } catch (...) {
        release();
        throw;
    }
}

PulseOutput::~PulseOutput() { release(); }

// The loop's lock held; waits (the lock released meanwhile) until the
// server has made the stream.
void PulseOutput::connectStream() {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate_, 2};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    stream_ = pa_stream_new_with_proplist(conn_->context(), "Playback", &spec, &map, props);
    pa_proplist_free(props);
    if (!stream_) throw Error(BASS_ERROR_DRIVER, "PulseAudio refused the stream");
    writtenSinceFlush_ = 0;
    silentFrom_ = kNotSilent;
    pa_stream_set_state_callback(stream_, &onState, this);
    pa_stream_set_write_callback(stream_, &onWrite, this);
    pa_stream_set_latency_update_callback(stream_, &onTiming, this);
    const pa_buffer_attr attr = bufferAttr(spec, bufferMs_);
    // Interpolated timing answers latency queries between the (automatic,
    // increasingly rare) timing updates without a round trip. Not monotonic:
    // after a flush or an underrun the played time must follow the server's
    // correction instead of sticking at its old estimate, which would report
    // no latency at all from then on.
    const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC);
    if (pa_stream_connect_playback(stream_, sink_.empty() ? nullptr : sink_.c_str(), &attr, flags,
                                   nullptr, nullptr) < 0) {
        throw Error(BASS_ERROR_DRIVER, "PulseAudio stream did not connect");
    }
    const bool ready = conn_->waitLocked(
        [this] {
            const pa_stream_state_t st = pa_stream_get_state(stream_);
            return st == PA_STREAM_READY || st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED;
        },
        kStreamTimeout);
    if (!ready || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        throw Error(BASS_ERROR_DRIVER, "PulseAudio stream did not start");
    }
    if (const pa_buffer_attr* got = pa_stream_get_buffer_attr(stream_)) {
        tlengthFrames_ = got->tlength / kFrameBytes;
        minreqFrames_ = got->minreq / kFrameBytes;
    }
    if (rerender_) rewriteBuffer_.resize(2 * tlengthFrames_);
    publishHeard();
}

// The loop's lock held. Once the callbacks are cleared none can start, so
// render is not called again through this stream.
void PulseOutput::disconnectStream() {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(conn_->loop());
    if (dropEvent_) {
        api->defer_free(dropEvent_);
        dropEvent_ = nullptr;
    }
    if (rerenderEvent_) {
        api->time_free(rerenderEvent_);
        rerenderEvent_ = nullptr;
    }
    if (!stream_) return;
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    publishHeard();
}

// The loop's lock held.
void PulseOutput::watchRerenderRequests() {
    rerenderFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (rerenderFd_ < 0) throw Error(BASS_ERROR_MEM, "no eventfd for the output");
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(conn_->loop());
    rerenderIo_ = api->io_new(api, rerenderFd_, PA_IO_EVENT_INPUT, &onRerenderAsked, this);
}

void PulseOutput::release() {
    if (conn_) {
        PulseConnection::Lock lock(conn_->loop());
        disconnectStream();
        if (rerenderIo_) {
            pa_threaded_mainloop_get_api(conn_->loop())->io_free(rerenderIo_);
            rerenderIo_ = nullptr;
        }
    }
    conn_.reset();
    if (rerenderFd_ >= 0) close(rerenderFd_);
    rerenderFd_ = -1;
}

uint64_t PulseOutput::latencyFrames() const {
    if (failed()) return 0;
    PulseConnection::Lock lock(conn_->loop());
    return stream_ ? latencyLocked() : 0;
}

uint64_t PulseOutput::heardFrames() const { return heard_.heard(HeardClock::nowUsec(), failed()); }

// The loop's lock held, after anything that changes what the stream holds
// or what libpulse knows of its timing. The latency read now drains in real
// time only where latencyLocked() itself would go on shrinking (the server
// plays the stream and libpulse interpolates). Dropped: all it held was
// heard before.
void PulseOutput::publishHeard() {
    const uint64_t now = HeardClock::nowUsec();
    if (!stream_) {
        heard_.publish(rendered_, 0, now, false);
        return;
    }
    bool draining = false;
    const uint64_t latency = latencyLocked(&draining);
    heard_.publish(rendered_, latency, now, draining);
}

// The loop's lock held. `draining`, when given, is set when the answer is
// libpulse's interpolated latency, which shrinks in real time from now on;
// every other answer stands until the next timing update or write.
uint64_t PulseOutput::latencyLocked(bool* draining) const {
    if (draining) *draining = false;
    // Before the first timing update and right after a flush libpulse knows
    // nothing yet: all written since is unheard (the server holds no more
    // than a buffer of ours). A stream the server did not play yet also
    // still waits behind what the sink holds: without that, a flush before
    // the start would count all the sink holds as heard, and the heard
    // frame would step back at the next timing update.
    const uint64_t unknown = std::min(writtenSinceFlush_, tlengthFrames_);
    const pa_timing_info* t = pa_stream_get_timing_info(stream_);
    if (!t) return unknown;
    if (t->write_index_corrupt || t->read_index_corrupt) {
        return unknown + (t->playing ? 0 : t->sink_usec * rate_ / PA_USEC_PER_SEC);
    }
    if (!t->playing) {
        // Not consumed now (starting, refilling after an underrun): libpulse
        // would still advance its interpolated clock, as if it played. What
        // the server has not read plays after what the sink holds.
        const int64_t unread = std::max<int64_t>(0, t->write_index - t->read_index);
        return uint64_t(unread) / kFrameBytes + t->sink_usec * rate_ / PA_USEC_PER_SEC;
    }
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &usec, &negative) < 0) return unknown;
    if (draining) *draining = !negative;
    return negative ? 0 : usec * rate_ / PA_USEC_PER_SEC;
}

void PulseOutput::flush() {
    if (failed()) return;
    PulseConnection::Lock lock(conn_->loop());
    if (dropEvent_) {
        pa_threaded_mainloop_get_api(conn_->loop())->defer_free(dropEvent_);
        dropEvent_ = nullptr;
    }
    if (stream_) {
        writtenSinceFlush_ = 0;
        silentFrom_ = kNotSilent;
        if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
        publishHeard();
        return;
    }
    // Dropped for silence: a new stream, which asks for a whole buffer at once.
    try {
        connectStream();
    } catch (const Error&) {
        disconnectStream();
        failed_.store(true, std::memory_order_release);
    }
}

void PulseOutput::rerender() {
    if (rerenderFd_ < 0 || failed()) return;
    if (rerenderAsked_.exchange(true, std::memory_order_acq_rel)) return;  // the loop thread has yet to see it
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(rerenderFd_, &one, sizeof one);
}

// Loop thread, lock held: rerender() was called. The eventfd is drained
// before the request is cleared, so a call in between is taken with this
// one (the rewrite takes the chain's news when it runs) and none is lost.
void PulseOutput::onRerenderAsked(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    uint64_t count;
    [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
    out->rerenderAsked_.store(false, std::memory_order_release);
    if (!out->stream_) return;  // dropped: nothing held
    // Once the changes pause for a moment, so that a burst of them (a player
    // setting up its whole chain) costs one rewrite, not one per change,
    // however the burst is spread; but not later than kRewriteGatherMost
    // after its first.
    const pa_usec_t now = pa_rtclock_now();
    if (!out->rerenderEvent_) {
        out->rerenderFirst_ = now;
        out->rerenderEvent_ = pa_context_rttime_new(out->conn_->context(), now + kRewriteGather.count(), &onRerender, out);
        return;
    }
    const pa_usec_t at = std::min<pa_usec_t>(now + kRewriteGather.count(), out->rerenderFirst_ + kRewriteGatherMost.count());
    pa_context_rttime_restart(out->conn_->context(), out->rerenderEvent_, at);
}

// Loop thread, lock held: the rewrite asked for by rerender().
void PulseOutput::onRerender(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    api->time_free(e);
    out->rerenderEvent_ = nullptr;
    out->rewrite();
}

// Loop thread, lock held. What was written since the last flush and is not
// heard yet is what the server holds of ours; the rewritten frames end where
// the write index is, so the next write follows them as before.
void PulseOutput::rewrite() {
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    const uint64_t margin = rate_ * uint64_t(kRewriteMargin.count()) / 1000;
    const uint64_t unheard = std::min(latencyLocked(), writtenSinceFlush_);
    if (unheard <= margin) return;
    const size_t frames = size_t(std::min<uint64_t>(unheard - margin, rewriteBuffer_.size() / 2));
    const size_t made = rerender_(rewriteBuffer_.data(), frames);
    if (made == 0) return;
    const size_t bytes = made * kFrameBytes;
    pa_stream_write(stream_, rewriteBuffer_.data(), bytes, nullptr, -int64_t(bytes), PA_SEEK_RELATIVE);
}

bool PulseOutput::dropped() const {
    PulseConnection::Lock lock(conn_->loop());
    return !stream_;
}

// Loop thread, lock held, after a write: once the mix is silent and
// everything rendered up to the moment that was first seen has been heard
// (so no tail of sound is cut), asks for the stream to be dropped, which
// happens outside its own callback.
void PulseOutput::dropIfPlayedOut() {
    if (!silent_ || dropEvent_) return;
    if (!silent_()) {
        silentFrom_ = kNotSilent;
        return;
    }
    // Rendered_ after the write, not before it: the write may have ended a
    // sound part of the way through. A tenth of a second more, as libpulse's
    // interpolated clock may run ahead of what the server played by tens of
    // milliseconds on a loaded machine.
    if (silentFrom_ == kNotSilent) silentFrom_ = rendered_ + rate_ / 10;
    if (heardFrames() < silentFrom_) return;
    dropEvent_ = pa_threaded_mainloop_get_api(conn_->loop())->defer_new(
        pa_threaded_mainloop_get_api(conn_->loop()), &onDrop, this);
}

// Loop thread, lock held: the drop asked for by dropIfPlayedOut, unless a
// flush since cancelled it (which frees this event).
void PulseOutput::onDrop(pa_mainloop_api*, pa_defer_event*, void* self) {
    static_cast<PulseOutput*>(self)->disconnectStream();
}

// Loop thread, lock held: the server wants `bytes` more. Renders straight
// into the server's shared memory, in as many pieces as it hands out.
void PulseOutput::onWrite(pa_stream* s, size_t bytes, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    if (!out->raised_) {
        out->raised_ = true;
        raiseThreadPriority();
    }
    out->writing_ = true;
    while (bytes >= kFrameBytes) {
        void* data = nullptr;
        size_t n = bytes;
        if (pa_stream_begin_write(s, &data, &n) < 0 || !data) break;
        n = std::min(n, bytes) / kFrameBytes * kFrameBytes;
        if (n == 0) {
            pa_stream_cancel_write(s);
            break;
        }
        out->render_(static_cast<float*>(data), n / kFrameBytes);
        out->rendered_ += n / kFrameBytes;
        if (pa_stream_write(s, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
        out->writtenSinceFlush_ += n / kFrameBytes;
        bytes -= n;
    }
    out->writing_ = false;
    out->publishHeard();
    out->dropIfPlayedOut();
}

// Loop thread, lock held: libpulse has new timing information from the server.
// Not in the middle of a write, where the frames just rendered are not
// written yet: the write publishes once it is done.
void PulseOutput::onTiming(pa_stream*, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    if (!out->writing_) out->publishHeard();
}

// Loop thread, lock held.
void PulseOutput::onState(pa_stream* s, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    const pa_stream_state_t st = pa_stream_get_state(s);
    if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) {
        out->failed_.store(true, std::memory_order_release);
    }
    pa_threaded_mainloop_signal(out->conn_->loop(), 0);
}

}  // namespace dravius::audio

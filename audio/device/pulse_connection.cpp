/*
 * Brings up a libpulse main loop thread with a context on it, blocks until the server is ready or
 * the wait ends, and later tears both down. Callbacks run on the loop thread, change shared state
 * under the loop's lock and signal; the calling thread sleeps in waitLocked and tests its
 * condition again at each wake. Connecting and listing sinks both work this way.
 */
#include "audio/device/pulse_connection.h"

#include <string>

#include "audio/device/program_identity.h"
#include "audio/error.h"

namespace dravius::audio {

// A constructor that throws never runs the destructor, so each failure after the loop exists calls
// release() itself.
PulseConnection::PulseConnection(const char* server, std::chrono::milliseconds timeout) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) throw Error(BASS_ERROR_DRIVER, "no PulseAudio main loop");
    // The sound panel shows the program the library runs in, with its icon;
    // the server gives the streams these properties too.
    const ProgramIdentity program = RunningProgram();
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, program.name.c_str());
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, program.iconName.c_str());
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, program.binary.c_str());
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), program.name.c_str(), props);
    pa_proplist_free(props);
    if (!context_) {
        release();
        throw Error(BASS_ERROR_DRIVER, "no PulseAudio context");
    }
    pa_context_set_state_callback(context_, &onState, this);
    if (pa_context_connect(context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0) {
        // Copied before release(), which frees the context that holds the error.
        const std::string why = pa_strerror(pa_context_errno(context_));
        release();
        throw Error(BASS_ERROR_DRIVER, "no PulseAudio server (" + why + ")");
    }
    bool ready;
    std::string why;
    {
        // Scoped so that the lock is gone before release(): stopping the loop joins its thread,
        // which needs the lock to finish.
        Lock lock(loop_);
        ready = waitLocked([this] { return alive(); }, timeout);
        if (!ready) why = pa_strerror(pa_context_errno(context_));
    }
    if (!ready) {
        release();
        throw Error(BASS_ERROR_DRIVER, "no PulseAudio server answered (" + why + ")");
    }
}

PulseConnection::~PulseConnection() { release(); }

// Copes with a half-built connection: a loop without a context, or nothing at all.
void PulseConnection::release() {
    if (context_) {
        {
            Lock lock(loop_);
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
        }
        // The loop thread may still run a callback: stop (and join) it first.
        pa_threaded_mainloop_stop(loop_);
        pa_context_unref(context_);
        context_ = nullptr;
    } else if (loop_) {
        pa_threaded_mainloop_stop(loop_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

// Loop thread.
void PulseConnection::onState(pa_context* c, void* self) {
    auto* conn = static_cast<PulseConnection*>(self);
    conn->alive_.store(pa_context_get_state(c) == PA_CONTEXT_READY, std::memory_order_release);
    // Signals on every state change, so a waiter sees a refusal at once instead of sleeping until
    // its deadline.
    pa_threaded_mainloop_signal(conn->loop_, 0);
}

// Loop thread: a waiter's deadline passed.
void PulseConnection::onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* conn = static_cast<PulseConnection*>(self);
    conn->timedOut_ = true;
    pa_threaded_mainloop_signal(conn->loop_, 0);
}

namespace {

struct SinkQuery {
    pa_threaded_mainloop* loop;
    std::vector<DeviceInfo> sinks;
    bool done = false;
};

// Loop thread: one sink per call, then one call with eol set.
void onSink(pa_context*, const pa_sink_info* info, int eol, void* user) {
    auto* q = static_cast<SinkQuery*>(user);
    // A negative eol reports an error, and ends the wait as the list's end does.
    if (eol || !info) {
        q->done = true;
        pa_threaded_mainloop_signal(q->loop, 0);
        return;
    }
    const char* shown = info->description && *info->description ? info->description : info->name;
    q->sinks.push_back({shown, "pulse", info->name});
}

}  // namespace

std::vector<DeviceInfo> PulseConnection::sinks() {
    // Lives on this stack, so no callback may run after the return; the lock keeps callbacks out
    // except while waitLocked sleeps.
    SinkQuery q{loop_, {}, false};
    Lock lock(loop_);
    pa_operation* op = pa_context_get_sink_info_list(context_, &onSink, &q);
    if (!op) return {};
    const bool complete = waitLocked([&q] { return q.done; }, std::chrono::milliseconds(2000));
    // Cancelled so that a late answer finds no callback to reach q.
    pa_operation_cancel(op);
    pa_operation_unref(op);
    // On a timeout or a lost connection, sinks gathered so far are discarded.
    return complete ? std::move(q.sinks) : std::vector<DeviceInfo>{};
}

}  // namespace dravius::audio

// A connection to a PulseAudio server (PipeWire's pulse service too): a
// threaded main loop and a context that reached the ready state.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "audio/device/output.h"

namespace dravius::audio {

class PulseConnection {
public:
    // Connects without spawning a server (PA_CONTEXT_NOAUTOSPAWN). server
    // null: libpulse's default (PULSE_SERVER, the session's socket). Throws
    // Error(BASS_ERROR_DRIVER) when no server is ready within `timeout`.
    // Interface thread.
    PulseConnection(const char* server, std::chrono::milliseconds timeout);
    // Stops the main loop thread (joined) and frees the context. Never from
    // the loop thread itself.
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }
    // False once the server went away or the connection broke. Any thread.
    bool alive() const { return alive_.load(std::memory_order_acquire); }

    // Waits on the loop's condition, with its lock held, until done() is
    // true, the connection broke or `timeout` passed; returns done(). The
    // callbacks that change what done() sees must pa_threaded_mainloop_signal.
    template <class Done>
    bool waitLocked(Done done, std::chrono::milliseconds timeout);

    // The server's sinks (name for opening, description for showing).
    // Interface thread, loop not locked.
    std::vector<DeviceInfo> sinks();

    // Holds the loop's lock for a scope, unless already on the loop thread
    // (where the lock is held around every callback).
    class Lock {
    public:
        explicit Lock(pa_threaded_mainloop* loop)
            : loop_(pa_threaded_mainloop_in_thread(loop) ? nullptr : loop) {
            if (loop_) pa_threaded_mainloop_lock(loop_);
        }
        ~Lock() {
            if (loop_) pa_threaded_mainloop_unlock(loop_);
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

private:
    static void onState(pa_context* c, void* self);
    static void onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    void release();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::atomic<bool> alive_{false};  // written on the loop thread, read anywhere
    bool timedOut_ = false;           // loop lock held: the waiter's timer fired
};

template <class Done>
bool PulseConnection::waitLocked(Done done, std::chrono::milliseconds timeout) {
    timedOut_ = false;
    const pa_usec_t usec = pa_usec_t(timeout.count()) * PA_USEC_PER_MSEC;
    pa_time_event* timer = pa_context_rttime_new(context_, pa_rtclock_now() + usec, &onTimer, this);
    while (!done() && !timedOut_ && pa_context_get_state(context_) != PA_CONTEXT_FAILED &&
           pa_context_get_state(context_) != PA_CONTEXT_TERMINATED) {
        pa_threaded_mainloop_wait(loop_);
    }
    if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return done();
}

}  // namespace dravius::audio

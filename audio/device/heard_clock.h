// The frame being heard on an output whose own latency query is dear (a
// sound server's, under its loop's lock): the output's thread publishes,
// whenever what it knows changes (after each write, on each timing update
// from the server, at a flush), how many frames it had rendered, how many of
// those were still unheard at that instant, and whether the device was
// consuming them then. A query on any other thread works the heard frame out
// from that record and the monotonic clock alone: no call into the server's
// library, no lock, no system call.
//
// Between two publications the unheard frames drain at the nominal rate
// while the device consumes, and stand still while it does not (starting,
// starved, a flush not yet confirmed by the server). The answer never runs
// ahead of what was rendered by the last publication, and never steps back:
// a publication whose estimate is behind an earlier answer (a timing update
// correcting the server's clock) holds the answer where it was until real
// time catches up with it.
//
// Threads: publish() by one thread at a time (the output's writers all hold
// the loop's lock); heard() and the rest on any thread, the publisher's too.
// Times are microseconds on one monotonic clock, given by the caller, so a
// test can run the clock itself.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>

#include "audio/seqlock.h"

namespace dravius::audio {

class HeardClock {
public:
    struct Record {
        uint64_t rendered = 0;  // frames passed to render so far
        uint64_t unheard = 0;   // of those, still waiting in buffers and the device at `at`
        uint64_t at = 0;        // when `unheard` was true, in microseconds
        uint64_t draining = 0;  // 1: the device consumes them in real time from `at`
    };

    explicit HeardClock(uint32_t rate) : rate_(rate) {}

    // Publisher: what the output knows now (`unheard` at most `rendered`).
    void publish(uint64_t rendered, uint64_t unheard, uint64_t nowUsec, bool draining) noexcept {
        record_.store(Record{rendered, std::min(unheard, rendered), nowUsec, draining ? 1u : 0u});
    }

    // The frames rendered and heard by `nowUsec`: never less than an
    // earlier answer, never more than the last publication's rendered.
    // `deviceGone`: whatever was rendered counts as heard (a failed or
    // dropped stream holds nothing).
    uint64_t heard(uint64_t nowUsec, bool deviceGone = false) const noexcept {
        Record r;
        if (!tryRead(r)) return heard_.load(std::memory_order_relaxed);
        const uint64_t now = r.rendered - (deviceGone ? 0 : unheardAt(r, nowUsec));
        uint64_t best = heard_.load(std::memory_order_relaxed);
        while (best < now && !heard_.compare_exchange_weak(best, now, std::memory_order_relaxed)) {
        }
        return std::max(best, now);
    }

    // CLOCK_MONOTONIC in microseconds (through the vDSO: no system call).
    static uint64_t nowUsec() noexcept {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
    }

private:
    // A few tries; a publisher preempted in the middle of its store would
    // otherwise keep a reader spinning. Failing, heard() gives its last
    // answer, which is never wrong, only a little behind.
    bool tryRead(Record& r) const noexcept {
        for (int attempt = 0; attempt < 64; ++attempt)
            if (record_.tryLoad(r)) return true;
        return false;
    }

    uint64_t unheardAt(const Record& r, uint64_t nowUsec) const noexcept {
        if (!r.draining || nowUsec <= r.at) return r.unheard;
        const uint64_t played = (nowUsec - r.at) * rate_ / 1000000u;
        return r.unheard - std::min(r.unheard, played);
    }

    const uint32_t rate_;
    Seqlock<Record, Writers::Many> record_;  // stored by the publisher, read anywhere
    mutable std::atomic<uint64_t> heard_{0};  // the highest answer so far; raised by any reader
};

}  // namespace dravius::audio

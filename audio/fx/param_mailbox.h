// A one-record mailbox carrying an effect's parameters from whichever thread
// sets them to the mixing thread that uses them.
//
// The record is kept in a Seqlock that any thread may write (see seqlock.h).
// No side ever blocks on another: the mixing thread's take() never waits (a
// record caught half-written is simply taken on the next block), and
// publish()/read() only spin for the few stores of a concurrent writer.
//
// Threads: publish() and read() on any thread, including a callback on the
// mixing thread; take() on the mixing thread only (it owns `seen_`).
#pragma once

#include <cstdint>
#include <cstring>

#include "audio/seqlock.h"

namespace dravius::audio {

template <class T>
class ParamMailbox {
public:
    explicit ParamMailbox(const T& initial) noexcept : record_(initial) {}

    // Replaces the record; the mixing thread sees it at its next take().
    void publish(const T& value) noexcept { record_.store(value); }

    // The record last published, never a mix of two.
    T read() const noexcept { return record_.load(); }

    // An effect's setParameters(): copies the caller's record (which may be
    // unaligned), checks it with `valid` and publishes it; false, with nothing
    // changed, for a null pointer or a record `valid` refuses.
    bool publishChecked(const void* raw, bool (*valid)(const T&) noexcept) noexcept {
        if (!raw) return false;
        T value;
        std::memcpy(&value, raw, sizeof(T));
        if (!valid(value)) return false;
        publish(value);
        return true;
    }

    // An effect's getParameters(): the record last published into the
    // caller's memory; nothing for a null pointer.
    void readInto(void* raw) const noexcept {
        if (!raw) return;
        const T value = read();
        std::memcpy(raw, &value, sizeof(T));
    }

    // Mixing thread: true and `out` filled when a record was published since
    // the last successful take(); false when there is nothing new, or a writer
    // is busy right now (the record is then taken next time).
    bool take(T& out) noexcept {
        uint32_t s = 0;
        if (record_.sequence() == seen_ || !record_.tryLoad(out, &s)) return false;
        seen_ = s;
        return true;
    }

private:
    Seqlock<T, Writers::Many> record_;
    uint32_t seen_ = ~0u;  // mixing thread: the counter of the record last taken (none yet: odd)
};

}  // namespace dravius::audio

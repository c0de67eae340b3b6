// The bounded buffer between a URL stream's download thread (the producer)
// and its decoder (the consumer, on the decoding thread, or on the caller of
// ChannelGetData in decode mode): bytes of audio, split into segments, one
// per connection, so each reconnect starts a decoder afresh on its own data.
//
// Reads block until the bytes are there, the segment ends, the download
// ends for good, or the pipe is cancelled; they never run on the mixing
// thread, which only sees the decoded chunks run dry (a stall).
//
// Threads: one producer, one consumer, any number of readers of the counts;
// everything under one mutex (held only for copies).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "audio/decoders/decoder.h"

namespace dravius::audio::net {

class BytePipe {
public:
    using Clock = std::chrono::steady_clock;

    explicit BytePipe(size_t capacity);

    // ---- producer (the download thread)
    // Bytes that fit now. When that is less than `want`, the onSpace
    // callback runs once a read has made room for `want`.
    size_t room(size_t want);
    // Appends to the newest segment; never more than room() (the rest is dropped).
    void write(const uint8_t* data, size_t bytes);
    // The bytes written from now on belong to a new segment.
    void startSegment();
    // No more bytes ever (the download has ended for good).
    void finish();
    // Called (on the consumer's thread) when a read made the room that room() asked for.
    void onSpace(std::function<void()> callback);

    // ---- consumer (the decoder's thread)
    // Up to `bytes` of segment `segment`, waiting until they are all there;
    // fewer only where the segment ends, at the finish, on cancel, or at
    // the reader's deadline (see setDeadline).
    size_t read(uint64_t segment, void* dst, size_t bytes);
    // After a decoder stopped taking bytes of `segment`: whether that
    // segment goes on (Same: the decoder gave up on bad data), a later one
    // has begun (Next), or no bytes will ever come again (None).
    enum class After { Same, Next, None };
    After after(uint64_t segment) const;
    // Reads give up at `deadline` (Clock::time_point::max(): never).
    void setDeadline(Clock::time_point deadline);

    // ---- any thread
    // Wakes every waiter; reads return what they have, and 0 from then on.
    void cancel();
    bool cancelled() const;
    uint64_t written() const;   // bytes ever written
    uint64_t consumed() const;  // bytes ever read
    size_t buffered() const;    // written, not yet read
    // Waits until `bytes` have been written in all, the pipe finishes or is
    // cancelled, `giveUp()` holds (checked whenever wake() is called), or
    // `deadline`; true when they are there.
    bool awaitWritten(uint64_t bytes, Clock::time_point deadline, const std::function<bool()>& giveUp);
    // Wakes the waiters to look again.
    void wake();

private:
    size_t spaceLocked() const { return capacity_ - std::min(capacity_, bytes_.size()); }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    const size_t capacity_;
    std::deque<uint8_t> bytes_;          // guarded by mutex_
    std::deque<uint64_t> boundaries_;    // guarded: written-counts where later segments start
    uint64_t readSegment_ = 0;           // guarded: segment of the next byte in bytes_
    uint64_t written_ = 0, consumed_ = 0;  // guarded
    bool finished_ = false, cancelled_ = false;  // guarded
    size_t wantSpace_ = 0;               // guarded: room the producer waits for (0: none)
    Clock::time_point deadline_ = Clock::time_point::max();  // guarded
    std::function<void()> onSpace_;      // set once before the consumer starts
};

// One segment of a pipe as a ByteSource of unknown size. It keeps the first
// bytes it reads (up to kRewind) so a format probe and the decoder that
// follows can go back over them; past that, it seeks only to where it is.
//
// Thread: the consumer's, like the decoder that owns it.
class SegmentSource final : public ByteSource {
public:
    static constexpr size_t kRewind = 64 * 1024;

    SegmentSource(BytePipe& pipe, uint64_t segment) : pipe_(pipe), segment_(segment) {}

    size_t read(void* dst, size_t bytes) override;
    bool seek(uint64_t offset) override;
    uint64_t tell() const override { return pos_; }
    std::optional<uint64_t> size() const override { return std::nullopt; }

private:
    BytePipe& pipe_;
    const uint64_t segment_;
    std::vector<uint8_t> kept_;  // bytes [0, kept_.size()) while keeping_
    bool keeping_ = true;
    uint64_t pos_ = 0;
    uint64_t pulled_ = 0;  // bytes taken from the pipe
};

}  // namespace dravius::audio::net

/*
 * Carries downloaded bytes from one thread to another through a bounded queue, keeping apart the
 * runs that startSegment() separates. Positions are absolute counts: written_ and consumed_ only
 * grow, and a segment ends at the written_ value noted when the next one began, so taking bytes
 * out moves no boundary. Blocked calls sleep on one condition variable and test the state again
 * after each wake-up. SegmentSource presents a single segment as a byte source that can go back
 * while its start is still kept.
 */
#include "audio/net/byte_pipe.h"

#include <algorithm>
#include <cstring>

namespace dravius::audio::net {

BytePipe::BytePipe(size_t capacity) : capacity_(capacity) {}

size_t BytePipe::room(size_t want) {
    std::lock_guard lock(mutex_);
    // Measured and noted under one lock, so no read can free the space unseen in between. With
    // capacity 100 and 90 bytes held, room(30) returns 10 and sets wantSpace_ to 30; a read that
    // leaves 70 or fewer calls back.
    const size_t space = spaceLocked();
    wantSpace_ = space < want ? want : 0;
    return space;
}

void BytePipe::write(const uint8_t* data, size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        if (cancelled_ || finished_) return;
        bytes = std::min(bytes, spaceLocked());
        bytes_.insert(bytes_.end(), data, data + bytes);
        written_ += bytes;
    }
    changed_.notify_all();
}

void BytePipe::startSegment() {
    {
        std::lock_guard lock(mutex_);
        // After 100 bytes this notes 100: segment 0 is bytes 0 to 99, and segment 1 starts at 100
        // even before it has data.
        boundaries_.push_back(written_);
    }
    changed_.notify_all();
}

void BytePipe::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

void BytePipe::onSpace(std::function<void()> callback) {
    onSpace_ = std::move(callback);
}

size_t BytePipe::read(uint64_t segment, void* dst, size_t bytes) {
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    bool notify = false;
    {
        std::unique_lock lock(mutex_);
        while (done < bytes && !cancelled_) {
            // Segments before `segment` that the reader skipped are dropped.
            while (readSegment_ < segment && !boundaries_.empty() && consumed_ == boundaries_.front()) {
                boundaries_.pop_front();
                ++readSegment_;
            }
            // The unread rest of older segments is thrown away but counted as consumed, which
            // keeps consumed_ comparable with the boundaries.
            while (readSegment_ < segment && !bytes_.empty()) {
                const uint64_t end = boundaries_.empty() ? written_ : boundaries_.front();
                const size_t drop = size_t(std::min<uint64_t>(end - consumed_, bytes_.size()));
                if (drop == 0) break;
                bytes_.erase(bytes_.begin(), bytes_.begin() + drop);
                consumed_ += drop;
                notify = true;
                if (!boundaries_.empty() && consumed_ == boundaries_.front()) {
                    boundaries_.pop_front();
                    ++readSegment_;
                }
            }
            if (readSegment_ > segment) break;  // that segment has ended
            if (readSegment_ == segment) {
                const uint64_t end = boundaries_.empty() ? written_ : boundaries_.front();
                const size_t n = size_t(std::min<uint64_t>(end - consumed_, bytes - done));
                if (n > 0) {
                    std::copy_n(bytes_.begin(), n, out + done);
                    bytes_.erase(bytes_.begin(), bytes_.begin() + n);
                    consumed_ += n;
                    done += n;
                    notify = true;
                    continue;
                }
                if (!boundaries_.empty()) break;  // ends exactly here
            }
            // Tested only after the copy above, so bytes already buffered are handed over even
            // when the pipe has finished or the deadline has passed.
            if (finished_) break;
            if (Clock::now() >= deadline_) break;
            if (deadline_ == Clock::time_point::max()) changed_.wait(lock);
            else changed_.wait_until(lock, deadline_);
        }
        notify = notify && wantSpace_ && spaceLocked() >= wantSpace_;
        if (notify) wantSpace_ = 0;
    }
    // Called with the mutex released, so the callback can use the pipe, for instance room(),
    // without deadlocking.
    if (notify && onSpace_) onSpace_();
    return done;
}

BytePipe::After BytePipe::after(uint64_t segment) const {
    std::lock_guard lock(mutex_);
    if (cancelled_) return After::None;
    // The sum is the number of the newest segment: reading segment 0 with one boundary pending
    // gives 1.
    if (readSegment_ + boundaries_.size() > segment) return After::Next;
    if (finished_ && bytes_.empty()) return After::None;
    return After::Same;
}

void BytePipe::setDeadline(Clock::time_point deadline) {
    {
        std::lock_guard lock(mutex_);
        deadline_ = deadline;
    }
    changed_.notify_all();
}

void BytePipe::cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
}

bool BytePipe::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

uint64_t BytePipe::written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

uint64_t BytePipe::consumed() const {
    std::lock_guard lock(mutex_);
    return consumed_;
}

size_t BytePipe::buffered() const {
    std::lock_guard lock(mutex_);
    return bytes_.size();
}

// giveUp() runs with the mutex held, so it must not call the pipe's locking methods.
bool BytePipe::awaitWritten(uint64_t bytes, Clock::time_point deadline, const std::function<bool()>& giveUp) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return cancelled_ || finished_ || written_ >= bytes || giveUp(); });
    return written_ >= bytes;
}

// Taking the mutex first means a waiter that has just tested its condition is already asleep when
// notified, so the wake-up is not lost.
void BytePipe::wake() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

// ---- SegmentSource ----------------------------------------------------------

size_t SegmentSource::read(void* dst, size_t bytes) {
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    if (pos_ < pulled_) {  // going over kept bytes again
        const size_t n = size_t(std::min<uint64_t>(pulled_ - pos_, bytes));
        std::memcpy(out, kept_.data() + pos_, n);
        pos_ += n;
        done = n;
    }
    if (done == bytes) return done;
    const size_t n = pipe_.read(segment_, out + done, bytes - done);
    if (keeping_) {
        // While keeping_, kept_ holds all pulled_ bytes. With 60 KiB kept, a further 8 KiB exceeds
        // the limit and drops the whole store, not just the excess.
        if (kept_.size() + n <= kRewind) {
            kept_.insert(kept_.end(), out + done, out + done + n);
        } else {
            keeping_ = false;  // past the probe: nothing goes back before here
            kept_.clear();
            kept_.shrink_to_fit();
        }
    }
    pulled_ += n;
    pos_ += n;
    return done + n;
}

bool SegmentSource::seek(uint64_t offset) {
    if (offset == pos_) return true;
    // Going back needs the kept bytes, and going forward past pulled_ would mean skipping data not
    // yet read.
    if (!keeping_ || offset > pulled_) return false;
    pos_ = offset;
    return true;
}

}  // namespace dravius::audio::net

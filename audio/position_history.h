// What a playing channel's output was, so that its position can be given as
// what is heard now. The processing thread (the mixer) writes one entry where
// each block starts and one where a seek or a wrap begins a new run of source
// frames; an interface thread looks up the device frame that is being heard.
//
// Single writer, many readers, lock-free: each entry is a Seqlock of its own
// (see seqlock.h); a reader retries an entry that changed under it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "audio/seqlock.h"

namespace dravius::audio {

struct PositionMark {
    double devFrame = 0;    // device frame (mixer output counter) where this run starts being output
    uint64_t outFrame = 0;  // the channel's processed-frame counter at that point
    uint64_t srcFrame = 0;  // the source frame heard there
    uint32_t epoch = 0;     // position epoch (bumped by seeks, stops and pauses from outside)
};

class PositionHistory {
public:
    static constexpr size_t kSize = 256;

    // Writer: the processing thread only.
    void push(const PositionMark& m) {
        const uint64_t index = count_.load(std::memory_order_relaxed);
        slots_[index % kSize].store(m);
        count_.store(index + 1, std::memory_order_release);
    }

    // Readers: the newest mark whose devFrame <= dev, and the mark after it
    // (if any), which bounds how far the found run went. Empty when nothing
    // was written yet or all marks that old are overwritten.
    struct Found {
        PositionMark mark;
        std::optional<PositionMark> next;
    };
    std::optional<Found> find(double dev) const {
        const uint64_t count = count_.load(std::memory_order_acquire);
        std::optional<PositionMark> newer;
        const uint64_t oldest = count > kSize - 8 ? count - (kSize - 8) : 0;
        for (uint64_t i = count; i > oldest; --i) {
            auto m = read(i - 1);
            if (!m) return std::nullopt;  // overwritten while we looked: too old
            if (m->devFrame <= dev) return Found{*m, newer};
            newer = m;
        }
        if (newer && count <= kSize - 8) return Found{*newer, std::nullopt};  // before the first: its start
        return std::nullopt;
    }

private:
    std::optional<PositionMark> read(uint64_t index) const {
        const auto& slot = slots_[index % kSize];
        PositionMark m;
        for (int attempt = 0; attempt < 64; ++attempt) {
            if (!slot.tryLoad(m)) continue;
            // The slot holds entry `index` only if it was not lapped since.
            if (count_.load(std::memory_order_acquire) - index > kSize - 1) return std::nullopt;
            return m;
        }
        return std::nullopt;
    }

    std::array<Seqlock<PositionMark, Writers::One>, kSize> slots_;
    std::atomic<uint64_t> count_{0};  // entries ever written
};

}  // namespace dravius::audio

// A channel's chain of user DSP callbacks and built-in effects, run on each
// block the channel produces: higher priority first, ties in the order set.
//
// Threads: set/remove run on any thread (usually the interface thread) and
// serialise on the chain's mutex, which the processing thread never takes.
// Each change publishes a new immutable snapshot (see snapshot.h); run() works
// from the snapshot it loaded. A removed node is marked dead before the new
// snapshot is published and run() skips dead nodes, so once remove() returns
// the node's callback is never entered again; remove() also waits for a block
// that may be inside it to leave (unless called from that very block).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/bass.h"
#include "audio/fx/effect.h"
#include "audio/snapshot.h"

namespace dravius::audio {

struct ChainNode {
    DWORD handle = 0;  // HDSP or HFX, set once the table gave one
    int priority = 0;
    uint64_t order = 0;  // when it was set, for ties
    DSPPROC* proc = nullptr;  // a DSP callback, or
    void* user = nullptr;
    std::unique_ptr<Effect> effect;  // a built-in effect
    std::atomic<bool> dead{false};   // written by remove(), read by run()
    // Set by the thread that gave the effect new parameters, taken
    // (exchanged) by the processing thread in Chain::takeEffectChange().
    std::atomic<bool> changed{false};
};

class Chain {
public:
    explicit Chain(ProcessingGuard& guard) : nodes_(guard) {}

    void add(std::shared_ptr<ChainNode> node);
    // False when `handle` is not in this chain.
    bool remove(DWORD handle);
    // Marks every node dead and empties the chain (the channel is being freed).
    void clear();

    // Processing thread, inside a guard block: runs the chain over `frames`
    // stereo float frames in place. For 16-bit channels DSP callbacks get the
    // block as 16-bit samples in `scratch16` (at least 2 * frames values).
    // `cut`: the channel's sound broke off before this block (Effect::landChanges).
    void run(float* samples, size_t frames, bool floatFormat, int16_t* scratch16, HSTREAM channel,
             bool cut = false) const;

    // Processing thread, inside a guard block: whether an effect was set,
    // removed or given new parameters since the last call (the news is
    // taken: a second call says false until the next change). A user DSP
    // coming or going is no such change.
    bool takeEffectChange() noexcept;
    // Processing thread, inside a guard block: whether no effect in the
    // chain holds a tail (Effect::holdsTail), so that running the chain again
    // over frames it processed before gives what it would have given then.
    bool replayable() const noexcept;

private:
    using List = std::vector<std::shared_ptr<ChainNode>>;
    std::mutex mutex_;  // serialises writers; never taken by the processing thread
    uint64_t nextOrder_ = 0;  // guarded by mutex_
    Snapshot<List> nodes_;
    std::atomic<bool> effectsChanged_{false};  // set by add/remove of an effect, taken by the processing thread
};

}  // namespace dravius::audio

/*
 * Publishes a channel's DSP and effect nodes as an immutable list and runs each audio block
 * through it. Writers copy the current list, change the copy and swap it in under the mutex, while
 * run() walks whichever list it loaded and skips nodes marked dead meanwhile. Neighbouring
 * equalizer bands are processed together as one cascade. Adding or removing an effect raises a
 * flag that takeEffectChange() collects, along with the per-node flags for new parameters.
 */
#include "audio/chain.h"

#include <algorithm>

#include "audio/fx/param_eq.h"
#include "audio/sample_format.h"

namespace dravius::audio {

namespace {

// Runs the equalizer bands that follow one another from list[at] on (dead
// nodes between them do not part them) as one cascade; returns the index of
// the first node after them.
template <class List>
size_t runBands(const List& list, size_t at, float* samples, size_t frames) {
    // The fixed array needs no allocation; a longer run goes out in pieces, so 40 bands are
    // processed as 32 and then 8, still in chain order.
    constexpr size_t kBatch = 32;
    ParamEq* bands[kBatch];
    size_t n = 0;
    for (; at < list.size(); ++at) {
        const auto& node = list[at];
        if (node->dead.load(std::memory_order_acquire)) continue;
        ParamEq* band = node->effect ? node->effect->band() : nullptr;
        // A live DSP callback or an effect without a band ends the run, since it must get the
        // output of the bands before it and not of those after it.
        if (!band) break;
        bands[n++] = band;
        if (n == kBatch) {
            ParamEq::processCascade(bands, n, samples, frames);
            n = 0;
        }
    }
    if (n > 0) ParamEq::processCascade(bands, n, samples, frames);
    return at;
}

}  // namespace

void Chain::add(std::shared_ptr<ChainNode> node) {
    // Read here because the lambda moves node away.
    const bool effect = node->effect != nullptr;
    nodes_.replace(mutex_, [&](const List& now) {
        node->order = nextOrder_++;
        auto next = std::make_unique<List>(now);
        auto at = std::find_if(next->begin(), next->end(), [&](const auto& n) {
            return n->priority < node->priority;  // after every node of higher or equal priority
        });
        next->insert(at, std::move(node));
        return next;
    });
    if (effect) effectsChanged_.store(true, std::memory_order_release);
}

bool Chain::remove(DWORD handle) {
    // Retiring the old list returns once no block can be inside the removed node.
    bool effect = false;
    const bool removed = nodes_.replace(mutex_, [&](const List& now) -> std::unique_ptr<List> {
        auto it = std::find_if(now.begin(), now.end(), [&](const auto& n) { return n->handle == handle; });
        // An unknown handle yields no new list, which is how remove() comes to return false.
        if (it == now.end()) return nullptr;
        (*it)->dead.store(true, std::memory_order_seq_cst);
        effect = (*it)->effect != nullptr;
        auto next = std::make_unique<List>(now);
        next->erase(next->begin() + (it - now.begin()));
        return next;
    });
    // After the new list is out, so that whoever takes the news sees it.
    if (effect) effectsChanged_.store(true, std::memory_order_release);
    return removed;
}

void Chain::clear() {
    nodes_.replace(mutex_, [](const List& now) {
        for (const auto& n : now) n->dead.store(true, std::memory_order_seq_cst);
        return std::make_unique<List>();
    });
}

bool Chain::takeEffectChange() noexcept {
    bool changed = effectsChanged_.exchange(false, std::memory_order_acq_rel);
    // The loop goes on after a hit, because a flag left set would report the same change again on
    // the next call.
    for (const auto& node : *nodes_.load())
        if (node->effect && node->changed.exchange(false, std::memory_order_acq_rel)) changed = true;
    return changed;
}

bool Chain::replayable() const noexcept {
    const List& list = *nodes_.load();
    return std::none_of(list.begin(), list.end(), [](const auto& node) {
        return node->effect && !node->dead.load(std::memory_order_acquire) && node->effect->holdsTail();
    });
}

void Chain::run(float* samples, size_t frames, bool floatFormat, int16_t* scratch16,
                HSTREAM channel, bool cut) const {
    const List& list = *nodes_.load();
    if (cut) {
        for (const auto& node : list)
            if (node->effect && !node->dead.load(std::memory_order_acquire)) node->effect->landChanges();
    }
    bool asInt16 = false;  // whether scratch16 holds the block now
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& node = list[i];
        if (node->dead.load(std::memory_order_acquire)) continue;
        if (node->effect) {
            if (asInt16) {
                toFloat(scratch16, samples, frames * 2);
                asInt16 = false;
            }
            if (node->effect->band()) {
                // runBands returns the first index past the run; without the - 1 the loop's ++i
                // would skip that node.
                i = runBands(list, i, samples, frames) - 1;
                continue;
            }
            node->effect->process(samples, frames);
        } else if (floatFormat) {
            node->proc(node->handle, channel, samples, DWORD(frames * 8), node->user);
        } else {
            // Successive callbacks share one conversion: DSP, DSP, band, DSP converts to 16-bit
            // before the first and fourth nodes, and back to float before the third and at the
            // end.
            if (!asInt16) {
                toInt16(samples, scratch16, frames * 2);
                asInt16 = true;
            }
            node->proc(node->handle, channel, scratch16, DWORD(frames * 4), node->user);
        }
    }
    if (asInt16) toFloat(scratch16, samples, frames * 2);
}

}  // namespace dravius::audio

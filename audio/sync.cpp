#include "audio/sync.h"

#include <algorithm>

namespace dravius::audio {

void SyncList::add(std::shared_ptr<Sync> sync) {
    const List* old;
    {
        std::lock_guard lock(mutex_);
        auto next = std::make_unique<List>();
        for (const auto& s : *syncs_.load())
            if (s->alive()) next->push_back(s);  // drop fired ONETIME syncs on the way
        next->push_back(std::move(sync));
        old = syncs_.exchange(next.release());
    }
    syncs_.retire(old);
}

bool SyncList::remove(HSYNC handle) {
    const List* old;
    {
        std::lock_guard lock(mutex_);
        const List& now = *syncs_.load();
        auto it = std::find_if(now.begin(), now.end(), [&](const auto& s) { return s->handle == handle; });
        if (it == now.end()) return false;
        (*it)->removed.store(true, std::memory_order_seq_cst);
        auto next = std::make_unique<List>();
        for (const auto& s : now)
            if (s->alive()) next->push_back(s);
        old = syncs_.exchange(next.release());
    }
    syncs_.retire(old);
    return true;
}

void SyncList::clear() {
    const List* old;
    {
        std::lock_guard lock(mutex_);
        for (const auto& s : *syncs_.load()) s->removed.store(true, std::memory_order_seq_cst);
        old = syncs_.exchange(new List());
    }
    syncs_.retire(old);
}

std::optional<uint64_t> SyncList::nextPosition(uint64_t from, uint64_t to) const {
    std::optional<uint64_t> best;
    for (const auto& s : current()) {
        if (s->type != BASS_SYNC_POS || !s->alive()) continue;
        if (s->frame > from && s->frame <= to && (!best || s->frame < *best)) best = s->frame;
    }
    return best;
}

}  // namespace dravius::audio

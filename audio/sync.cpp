/*
 * Writers copy the sync list under the mutex and publish the copy, so the processing thread can
 * walk the current one without locking. Old and new lists share their Sync objects. A flag set on
 * one therefore reaches readers of an older list too.
 */
#include "audio/sync.h"

#include <algorithm>

namespace dravius::audio {

void SyncList::add(std::shared_ptr<Sync> sync) {
    syncs_.replace(mutex_, [&](const List& now) {
        auto next = std::make_unique<List>();
        for (const auto& s : now)
            if (s->alive()) next->push_back(s);  // drop fired ONETIME syncs on the way
        next->push_back(std::move(sync));
        return next;
    });
}

bool SyncList::remove(HSYNC handle) {
    return syncs_.replace(mutex_, [&](const List& now) -> std::unique_ptr<List> {
        auto it = std::find_if(now.begin(), now.end(), [&](const auto& s) { return s->handle == handle; });
        if (it == now.end()) return nullptr;
        (*it)->removed.store(true, std::memory_order_seq_cst);
        // The flag set above makes alive() false, so this copy leaves the sync out.
        auto next = std::make_unique<List>();
        for (const auto& s : now)
            if (s->alive()) next->push_back(s);
        return next;
    });
}

void SyncList::clear() {
    syncs_.replace(mutex_, [](const List& now) {
        for (const auto& s : now) s->removed.store(true, std::memory_order_seq_cst);
        return std::make_unique<List>();
    });
}

SyncList::List SyncList::ofType(DWORD type) {
    std::lock_guard lock(mutex_);
    List out;
    for (const auto& s : *syncs_.load())
        if (s->type == type && s->alive()) out.push_back(s);
    return out;
}

std::optional<uint64_t> SyncList::nextPosition(uint64_t from, uint64_t to) const {
    std::optional<uint64_t> best;
    for (const auto& s : current()) {
        if (s->type != BASS_SYNC_POS || !s->alive()) continue;
        // Excluding from and including to lets adjoining ranges meet without finding a sync twice:
        // frame 200 belongs to (100, 200], not to (200, 300].
        if (s->frame > from && s->frame <= to && (!best || s->frame < *best)) best = s->frame;
    }
    return best;
}

}  // namespace dravius::audio

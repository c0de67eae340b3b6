// Handle tables: one per kind of object (streams, syncs, DSPs, effects,
// plug-ins). A handle is a DWORD made of the kind's tag in the top 4 bits and
// a serial number in the low 28 bits, counted up from 1 and never reused in a
// run: a freed handle stays invalid for good, and once a kind's serials run
// out its creations fail (BASS_ERROR_MEM) rather than wrap. That is simpler
// than a slot array with generations and gives the same guarantees; a lookup
// is one short hash-map probe under the table's mutex.
//
// Threads: any. The mutex is held only for the probe, insert or erase itself,
// never while an object is destroyed or while anyone waits on the mixer, so a
// callback on the mixing thread may look handles up without deadlock. Objects
// are shared_ptr-owned: a lookup on one thread keeps the object alive against
// a free on another.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "audio/bass.h"
#include "audio/error.h"

namespace dravius::audio {

enum class HandleKind : DWORD { Stream = 1, Sync = 2, Dsp = 3, Fx = 4, Plugin = 5 };

constexpr DWORD kHandleSerialBits = 28;
constexpr DWORD kHandleSerialMask = (1u << kHandleSerialBits) - 1;

constexpr HandleKind kindOf(DWORD handle) { return HandleKind(handle >> kHandleSerialBits); }

template <class T>
class HandleTable {
public:
    explicit HandleTable(HandleKind kind) : kind_(kind) {}

    // Stores `object` under a new handle.
    DWORD add(std::shared_ptr<T> object) {
        std::lock_guard lock(mutex_);
        if (serial_ >= kHandleSerialMask) fail(BASS_ERROR_MEM);
        DWORD handle = (DWORD(kind_) << kHandleSerialBits) | ++serial_;
        objects_.emplace(handle, std::move(object));
        return handle;
    }

    // The object of `handle`, or nullptr for 0, a freed handle or another kind.
    std::shared_ptr<T> find(DWORD handle) const {
        if (handle == 0 || kindOf(handle) != kind_) return nullptr;
        std::lock_guard lock(mutex_);
        auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : it->second;
    }

    // As find(), but throws Error(BASS_ERROR_HANDLE) instead of returning null.
    std::shared_ptr<T> get(DWORD handle) const {
        auto object = find(handle);
        if (!object) fail(BASS_ERROR_HANDLE);
        return object;
    }

    // Removes `handle`; returns its object (destroyed by the caller, outside
    // the lock) or nullptr when it was not there.
    std::shared_ptr<T> remove(DWORD handle) {
        if (handle == 0 || kindOf(handle) != kind_) return nullptr;
        std::shared_ptr<T> object;
        std::lock_guard lock(mutex_);
        auto it = objects_.find(handle);
        if (it == objects_.end()) return nullptr;
        object = std::move(it->second);
        objects_.erase(it);
        return object;
    }

    // Empties the table; the objects are handed back to be destroyed outside.
    std::vector<std::shared_ptr<T>> clear() {
        std::vector<std::shared_ptr<T>> out;
        std::lock_guard lock(mutex_);
        out.reserve(objects_.size());
        for (auto& [handle, object] : objects_) out.push_back(std::move(object));
        objects_.clear();
        return out;
    }

private:
    const HandleKind kind_;
    mutable std::mutex mutex_;
    DWORD serial_ = 0;  // guarded by mutex_
    std::unordered_map<DWORD, std::shared_ptr<T>> objects_;  // guarded by mutex_
};

}  // namespace dravius::audio

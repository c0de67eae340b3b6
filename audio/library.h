// The library as a whole: whether it is initialised, its configuration, the
// output device and the mixer that feeds it, the handle tables, the built-in
// module plug-in, and the sync thread. One instance per process.
//
// Threads: init() and free() serialise on initMutex_ and run on an interface
// thread (never from a callback). Everything else may be called from any
// thread; config values are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "audio/bass.h"
#include "audio/chain.h"
#include "audio/decoders/decoder.h"
#include "audio/handles.h"
#include "audio/stream.h"
#include "audio/sync.h"

namespace dravius::audio {

class Mixer;
class Output;
class SyncDispatcher;

class Library final : public StreamHost {
public:
    static Library& instance();

    void init(int device, DWORD freq);
    void free();
    bool initialised() const { return initialised_.load(std::memory_order_acquire); }
    void requireInit() const {
        if (!initialised()) fail(BASS_ERROR_INIT);
    }

    void setConfig(DWORD option, DWORD value);
    DWORD config(DWORD option) const;
    float cpu() const;

    // Streams.
    HSTREAM addStream(StreamSetup setup);
    void freeStream(HSTREAM handle);
    std::shared_ptr<Stream> stream(DWORD handle) const { return streams_.get(handle); }
    // As stream(), but null where stream() throws.
    std::shared_ptr<Stream> findStream(DWORD handle) const { return streams_.find(handle); }

    // Syncs, DSPs and effects of a stream.
    HSYNC addSync(Stream& stream, std::shared_ptr<Sync> sync);
    void removeSync(Stream& stream, HSYNC handle);
    DWORD addChainNode(Stream& stream, std::shared_ptr<ChainNode> node, bool effect);
    void removeChainNode(Stream& stream, DWORD handle, bool effect);
    std::shared_ptr<ChainNode> effect(HFX handle) const { return fxs_.get(handle); }
    // New parameters for an effect (BASS_ERROR_ILLPARAM when out of range).
    // Setting, removing or changing an effect of a playing channel has the
    // output render again what it holds unheard (see Mixer::rerender).
    void setEffectParameters(HFX handle, const void* params);

    // Calls the stream's META syncs on the sync thread (any thread).
    void fireMetaSyncs(HSTREAM handle);
    // Work that free() must cut short (a URL stream still connecting):
    // `cancel` is called by free(); the id removes it again. Any thread.
    uint64_t addCanceller(std::function<void()> cancel);
    void removeCanceller(uint64_t id);

    // The built-in plug-in that decodes tracker modules.
    // The handle of a built-in plug-in, 0 for BuiltinPlugin::None.
    HPLUGIN plugin(BuiltinPlugin which) const;
    const BASS_PLUGININFO* pluginInfo(HPLUGIN handle) const;

    // StreamHost
    uint32_t deviceRate() const override { return deviceRate_.load(); }
    uint32_t bufferMs() const override { return bufferMs_.load(); }
    uint32_t outputBufferMs() const override { return outputBufferMs_.load(); }
    size_t rewriteFrames() const override { return rewriteFrames_.load(std::memory_order_acquire); }
    double heardDeviceFrame() const override;
    void flushOutput() override;
    void startMixing(const std::shared_ptr<Stream>& stream) override;
    void queueSync(HSYNC sync, HSTREAM channel, uint32_t posEpoch, double devFrame) noexcept override;

private:
    Library();
    ~Library() override;
    void deliverSync(HSYNC sync, HSTREAM channel, uint32_t posEpoch);
    void housekeeping();
    void retiredFromRender() noexcept;
    void effectsChanged();

    // Serialises init() and free(), which run on interface threads.
    std::mutex initMutex_;
    // Written by init() and free() under initMutex_; read by any thread.
    std::atomic<bool> initialised_{false};
    // Written by init() under initMutex_ (once before the output opens, once
    // with the rate it opened at); read by any thread, the mixing thread's
    // load measurement and the streams' positions included.
    std::atomic<uint32_t> deviceRate_{44100};
    // Written by init() under initMutex_ before the output opens: what it
    // holds ahead (0 before the first init). Read by any thread: a new
    // stream sizes its FFT ring by it.
    std::atomic<uint32_t> outputBufferMs_{0};

    // Configuration: set and read by any thread (BASS_SetConfig and
    // BASS_GetConfig); the mixing thread reads the global volume every block.
    std::atomic<uint32_t> bufferMs_{500};
    std::atomic<uint32_t> updatePeriodMs_{10};
    std::atomic<uint32_t> globalVolume_{10000};
    std::atomic<uint32_t> netPlaylist_{0};
    std::atomic<uint32_t> netTimeoutMs_{5000};
    std::atomic<uint32_t> netBufferMs_{5000};
    std::atomic<uint32_t> netPrebufPercent_{75};
    std::atomic<uint32_t> netReadTimeoutMs_{0};

    // Made by init() and dropped by free(), both under initMutex_, in orders
    // in which no thread meets one of them half made or already gone:
    //   init(): the mixer, the sync thread, then the output, whose thread
    //   from then on calls the mixer, which queues syncs for the sync thread;
    //   free(): the output (its thread has stopped when it is destroyed),
    //   the sync thread (nothing can queue any more), the streams (their
    //   decoding threads are joined), then the mixer.
    // The mixer is reached through mixer_, an atomic pointer, so no thread
    // waits for a lock to find it (a callback on the mixing thread may ask
    // for the CPU load or free a stream while an interface thread holds
    // outputMutex_ in a flush that waits on the output).
    std::unique_ptr<Mixer> mixerOwner_;   // init() and free() only
    std::atomic<Mixer*> mixer_{nullptr};  // written by init() and free(); read by any thread
    // The output is reached only under outputMutex_, which the mixing thread
    // never takes and free() does not hold while destroying it.
    mutable std::mutex outputMutex_;
    std::unique_ptr<Output> output_;  // guarded by outputMutex_
    // The mixer's kept frames when output_ rewrites, else 0; written with
    // output_, read by any thread.
    std::atomic<size_t> rewriteFrames_{0};
    // Written only while no output exists (by init() before it opens one, by
    // free() after destroying it); read by the mixing thread in queueSync(),
    // which therefore never sees it change.
    std::unique_ptr<SyncDispatcher> dispatcher_;

    // Any thread: each table locks itself.
    HandleTable<Stream> streams_{HandleKind::Stream};
    HandleTable<Sync> syncs_{HandleKind::Sync};
    HandleTable<ChainNode> dsps_{HandleKind::Dsp};
    HandleTable<ChainNode> fxs_{HandleKind::Fx};
    HandleTable<BASS_PLUGININFO> plugins_{HandleKind::Plugin};
    HPLUGIN modulePlugin_ = 0;  // set by the constructor, read-only after
    HPLUGIN codecPlugin_ = 0;   // set by the constructor, read-only after

    // Held by other threads posting to dispatcher_ (fireMetaSyncs) and by
    // free() taking it away; never while waiting on anything.
    std::mutex postMutex_;
    std::mutex cancellersMutex_;
    std::map<uint64_t, std::function<void()>> cancellers_;  // guarded by cancellersMutex_
    uint64_t nextCanceller_ = 0;                            // guarded by cancellersMutex_
};

}  // namespace dravius::audio

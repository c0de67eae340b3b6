#include "audio/library.h"

#include <algorithm>

#include "audio/decoders/codec_formats.h"
#include "audio/decoders/module_formats.h"
#include "audio/device/output.h"
#include "audio/mixer.h"
#include "audio/sync_dispatcher.h"

namespace dravius::audio {

namespace {
constexpr uint32_t kMaxRate = 384000;
// The output holds at most this much ahead, whatever BASS_CONFIG_BUFFER (the
// decoding thread's look-ahead) says: changes that are not flushed (volume,
// a DSP switched on) must be heard soon.
constexpr uint32_t kMaxOutputBufferMs = 200;
}  // namespace

Library& Library::instance() {
    static Library* library = new Library();  // never destroyed: threads may outlive static destructors
    return *library;
}

Library::Library() {
    static BASS_PLUGININFO moduleInfo{0x02040000, 0, nullptr};
    static BASS_PLUGININFO codecInfo{0x02040000, 0, nullptr};
    moduleInfo.formats = moduleFormats(&moduleInfo.formatc);
    codecInfo.formats = codecFormats(&codecInfo.formatc);
    auto keep = [](BASS_PLUGININFO*) {};
    modulePlugin_ = plugins_.add(std::shared_ptr<BASS_PLUGININFO>(&moduleInfo, keep));
    codecPlugin_ = plugins_.add(std::shared_ptr<BASS_PLUGININFO>(&codecInfo, keep));
}

Library::~Library() = default;

void Library::init(int device, DWORD freq) {
    std::lock_guard lock(initMutex_);
    if (initialised()) fail(BASS_ERROR_ALREADY);
    if (device < -1) fail(BASS_ERROR_ILLPARAM);
    if (freq == 0) freq = 44100;
    if (freq > kMaxRate || freq < 1000) fail(BASS_ERROR_ILLPARAM);
    deviceRate_.store(freq);
    OutputConfig config;
    config.bufferMs = std::min(bufferMs_.load(), kMaxOutputBufferMs);
    outputBufferMs_.store(config.bufferMs);
    // The mixer keeps the output's whole buffer, which is what a rewrite can
    // reach back over.
    auto mixer = std::make_unique<Mixer>(deviceRate_, globalVolume_, size_t(uint64_t(freq) * config.bufferMs / 1000));
    Mixer* m = mixer.get();
    config.periodMs = updatePeriodMs_.load();
    // Nothing plays until a stream is played, which flushes the output.
    config.silent = [m] { return m->idle(); };
    // An effect changed on a playing channel: what the output holds unheard
    // is rendered again, so the change is heard within a few tens of ms.
    config.rerender = [m](float* out, size_t frames) { return m->rerender(out, frames); };
    mixerOwner_ = std::move(mixer);
    mixer_.store(m);
    // Before the output: its thread queues syncs from its first block on.
    dispatcher_ = std::make_unique<SyncDispatcher>(
        [this](const SyncEvent& e) { deliverSync(e.sync, e.channel, e.posEpoch); },
        [this] { return heardDeviceFrame(); }, [this] { housekeeping(); });
    std::unique_ptr<Output> output;
    try {
        output = openOutput(device, freq, [m](float* out, size_t frames) { m->render(out, frames); }, config);
    } catch (...) {
        dispatcher_.reset();
        mixer_.store(nullptr);
        mixerOwner_.reset();
        throw;
    }
    deviceRate_.store(output->rate());  // what the device runs at, if it differs
    {
        std::lock_guard out(outputMutex_);
        rewriteFrames_.store(output->rewrites() ? m->keptFrames() : 0, std::memory_order_release);
        output_ = std::move(output);
    }
    initialised_.store(true, std::memory_order_release);
}

// Tears down in the reverse order of init(): each piece goes only once no
// thread can reach it any more (see the fields in library.h).
void Library::free() {
    std::lock_guard lock(initMutex_);
    if (!initialised()) fail(BASS_ERROR_INIT);
    initialised_.store(false, std::memory_order_release);
    {
        // URL streams still connecting give up; they find the library freed.
        std::lock_guard cancelLock(cancellersMutex_);
        for (auto& [id, cancel] : cancellers_) cancel();
    }
    std::unique_ptr<Output> output;
    {
        std::lock_guard out(outputMutex_);
        output = std::move(output_);
        rewriteFrames_.store(0, std::memory_order_release);
    }
    output.reset();       // the output's thread has stopped: nothing is mixed, no sync is queued
    {
        // A download thread may be posting a META sync to it (fireMetaSyncs).
        std::lock_guard post(postMutex_);
        dispatcher_.reset();  // the sync thread has stopped: no sync is called any more
    }
    for (auto& stream : streams_.clear()) stream->shutdown();
    mixer_.store(nullptr);
    mixerOwner_.reset();
    syncs_.clear();
    dsps_.clear();
    fxs_.clear();
}

// ---- configuration ---------------------------------------------------------------

void Library::setConfig(DWORD option, DWORD value) {
    auto inRange = [&](DWORD lo, DWORD hi) {
        if (value < lo || value > hi) fail(BASS_ERROR_ILLPARAM);
    };
    switch (option) {
        case BASS_CONFIG_BUFFER: inRange(100, 5000); bufferMs_.store(value); return;
        case BASS_CONFIG_UPDATEPERIOD: inRange(5, 100); updatePeriodMs_.store(value); return;
        case BASS_CONFIG_GVOL_STREAM: inRange(0, 10000); globalVolume_.store(value); return;
        case BASS_CONFIG_NET_PLAYLIST: inRange(0, 2); netPlaylist_.store(value); return;
        case BASS_CONFIG_NET_TIMEOUT: inRange(100, 600000); netTimeoutMs_.store(value); return;
        case BASS_CONFIG_NET_BUFFER: inRange(100, 60000); netBufferMs_.store(value); return;
        case BASS_CONFIG_NET_PREBUF: inRange(0, 100); netPrebufPercent_.store(value); return;
        case BASS_CONFIG_NET_READTIMEOUT: inRange(0, 600000); netReadTimeoutMs_.store(value); return;
        default: fail(BASS_ERROR_ILLTYPE);
    }
}

DWORD Library::config(DWORD option) const {
    switch (option) {
        case BASS_CONFIG_BUFFER: return bufferMs_.load();
        case BASS_CONFIG_UPDATEPERIOD: return updatePeriodMs_.load();
        case BASS_CONFIG_GVOL_STREAM: return globalVolume_.load();
        case BASS_CONFIG_NET_PLAYLIST: return netPlaylist_.load();
        case BASS_CONFIG_NET_TIMEOUT: return netTimeoutMs_.load();
        case BASS_CONFIG_NET_BUFFER: return netBufferMs_.load();
        case BASS_CONFIG_NET_PREBUF: return netPrebufPercent_.load();
        case BASS_CONFIG_NET_READTIMEOUT: return netReadTimeoutMs_.load();
        default: fail(BASS_ERROR_ILLTYPE);
    }
}

float Library::cpu() const {
    Mixer* mixer = mixer_.load();
    return mixer ? mixer->cpu() : 0.0f;
}

// ---- the device ---------------------------------------------------------------------

double Library::heardDeviceFrame() const {
    if (Mixer::inRender()) {
        // A callback on the mixing thread: the output is in the middle of
        // asking us, so what is being mixed is the answer (and taking
        // outputMutex_ here could wait on a thread waiting on this one).
        Mixer* mixer = mixer_.load();
        return mixer ? double(mixer->framesRendered()) : 0.0;
    }
    Mixer* mixer = mixer_.load();
    if (!mixer) return 0;
    std::lock_guard out(outputMutex_);
    // Rendered frames and latency read at one instant by the output itself: a
    // render finishing between two separate reads would step the answer back.
    return output_ ? double(output_->heardFrames()) : double(mixer->framesRendered());
}

void Library::flushOutput() {
    if (Mixer::inRender()) return;  // the output is asking us right now; it cannot flush itself
    std::lock_guard out(outputMutex_);
    if (output_) output_->flush();
}

void Library::effectsChanged() {
    // From a callback on the mixing thread the change is heard as the mix
    // goes on: the output is in the middle of asking us.
    if (Mixer::inRender()) return;
    std::lock_guard out(outputMutex_);
    if (output_) output_->rerender();
}

void Library::startMixing(const std::shared_ptr<Stream>& stream) {
    if (Mixer* mixer = mixer_.load()) mixer->add(stream);
    retiredFromRender();
}

// A callback on the mixing thread that changed the playing list left the old
// list to be freed later, off that thread: the sync thread does it.
void Library::retiredFromRender() noexcept {
    if (Mixer::inRender() && dispatcher_) dispatcher_->requestHousekeeping();
}

void Library::queueSync(HSYNC sync, HSTREAM channel, uint32_t posEpoch, double devFrame) noexcept {
    if (dispatcher_) dispatcher_->push(SyncEvent{sync, channel, posEpoch, devFrame});
}

void Library::deliverSync(HSYNC handle, HSTREAM channel, uint32_t posEpoch) {
    auto sync = syncs_.find(handle);
    auto stream = streams_.find(channel);
    if (!sync || !stream || sync->removed.load()) return;
    // Frames dropped by a seek, stop or pause since were never heard.
    if (stream->posEpoch() != posEpoch) return;
    sync->proc(handle, channel, 0, sync->user);
}

// On the sync thread, each time it wakes; init() starts it after making the
// mixer and free() joins it before dropping the mixer.
void Library::housekeeping() {
    mixer_.load()->reclaim();
}

void Library::fireMetaSyncs(HSTREAM handle) {
    auto stream = streams_.find(handle);
    if (!stream) return;
    for (const auto& sync : stream->syncs().ofType(BASS_SYNC_META)) {
        if (sync->onetime) sync->spent.store(true, std::memory_order_release);
        std::lock_guard lock(postMutex_);
        if (dispatcher_) dispatcher_->post(SyncEvent{sync->handle, handle, stream->posEpoch(), 0});
    }
}

uint64_t Library::addCanceller(std::function<void()> cancel) {
    std::lock_guard lock(cancellersMutex_);
    cancellers_.emplace(++nextCanceller_, std::move(cancel));
    return nextCanceller_;
}

void Library::removeCanceller(uint64_t id) {
    std::lock_guard lock(cancellersMutex_);
    cancellers_.erase(id);
}

// ---- streams and what hangs on them -----------------------------------------------------

HSTREAM Library::addStream(StreamSetup setup) {
    requireInit();
    if (setup.rate == 0 || setup.rate > kMaxRate) fail(BASS_ERROR_FORMAT);
    auto stream = std::make_shared<Stream>(std::move(setup), *this);
    const HSTREAM handle = streams_.add(stream);
    stream->start(handle);
    return handle;
}

void Library::freeStream(HSTREAM handle) {
    auto stream = streams_.remove(handle);
    if (!stream) fail(BASS_ERROR_HANDLE);
    stream->shutdown();
    for (DWORD h : stream->ownedHandles()) {
        syncs_.remove(h);
        dsps_.remove(h);
        fxs_.remove(h);
    }
    if (Mixer* mixer = mixer_.load()) mixer->remove(stream.get());
    retiredFromRender();
}

HSYNC Library::addSync(Stream& stream, std::shared_ptr<Sync> sync) {
    const HSYNC handle = syncs_.add(sync);
    sync->handle = handle;
    stream.own(handle);
    stream.syncs().add(std::move(sync));
    return handle;
}

void Library::removeSync(Stream& stream, HSYNC handle) {
    if (!syncs_.find(handle) || !stream.syncs().remove(handle)) fail(BASS_ERROR_HANDLE);
    syncs_.remove(handle);
}

DWORD Library::addChainNode(Stream& stream, std::shared_ptr<ChainNode> node, bool effect) {
    const DWORD handle = effect ? fxs_.add(node) : dsps_.add(node);
    node->handle = handle;
    stream.own(handle);
    stream.chain().add(std::move(node));
    if (effect) effectsChanged();
    return handle;
}

void Library::removeChainNode(Stream& stream, DWORD handle, bool effect) {
    auto& table = effect ? fxs_ : dsps_;
    if (!table.find(handle) || !stream.chain().remove(handle)) fail(BASS_ERROR_HANDLE);
    table.remove(handle);
    if (effect) effectsChanged();
}

void Library::setEffectParameters(HFX handle, const void* params) {
    auto node = fxs_.get(handle);
    if (!params) fail(BASS_ERROR_ILLPARAM);
    if (!node->effect->setParameters(params)) fail(BASS_ERROR_ILLPARAM);
    node->changed.store(true, std::memory_order_release);
    effectsChanged();
}

const BASS_PLUGININFO* Library::pluginInfo(HPLUGIN handle) const { return plugins_.get(handle).get(); }

HPLUGIN Library::plugin(BuiltinPlugin which) const {
    switch (which) {
        case BuiltinPlugin::Modules: return modulePlugin_;
        case BuiltinPlugin::Codecs: return codecPlugin_;
        case BuiltinPlugin::None: break;
    }
    return 0;
}

}  // namespace dravius::audio

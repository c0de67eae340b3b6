// Stream: set-up, transport, positions and data requests (interface side).
// The processing side is in stream_process.cpp, the mixer side in stream_mix.cpp.
#include "audio/stream.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>
#include <thread>

#include "audio/channel_mix.h"
#include "audio/error.h"
#include "audio/fx/denormals.h"
#include "audio/sample_format.h"

namespace dravius::audio {

namespace {

constexpr size_t kChunkFrames = 1024;

// Fills `frames` (FftMagnitudes::kFrames stereo frames, oldest first) with the
// output frames just before output frame `end`, kept in a ring of
// `ringFrames` frames (at least kFrames) where frame f sits at f modulo
// ringFrames; `copy(ringFrame, count, destination)` copies a run that does
// not wrap. Those before the first frame are silent.
template <class Copy>
void lastOutputFrames(uint64_t end, size_t ringFrames, std::vector<float>& frames, Copy copy) {
    const size_t have = size_t(std::min<uint64_t>(end, FftMagnitudes::kFrames));
    float* to = frames.data();
    std::fill(to, to + 2 * (FftMagnitudes::kFrames - have), 0.0f);
    to += 2 * (FftMagnitudes::kFrames - have);
    const size_t at = size_t((end - have) % ringFrames);
    const size_t first = std::min(have, ringFrames - at);
    copy(at, first, to);
    copy(0, have - first, to + 2 * first);
}

}  // namespace

// A read gathers the 1024 frames before the one being heard, and that one
// lags the last frame processed by what the output holds: its buffer, and on
// PulseAudio up to half as much again in the sink (the server gives the sink
// tlength - 2 * minreq), on SDL up to twice the buffer (the device's buffer
// and the one SDL fills). Three buffers cover them all. While a read copies,
// the mixer may process one more block. Should the lag ever reach further
// (a sink with a long latency of its own), fft() reads the oldest frames
// still kept whole, a little early, rather than frames written over.
size_t Stream::fftRingFrames(uint32_t rate, uint32_t outputBufferMs) {
    const size_t lag = size_t(uint64_t(rate) * 3 * outputBufferMs / 1000);
    return lag + FftMagnitudes::kFrames + kMaxBlock;
}

Stream::Stream(StreamSetup setup, StreamHost& host)
    : host_(host),
      flags_(setup.flags),
      decode_((setup.flags & BASS_STREAM_DECODE) != 0),
      float_((setup.flags & BASS_SAMPLE_FLOAT) != 0),
      loop_((setup.flags & BASS_SAMPLE_LOOP) != 0),
      rate_(setup.rate),
      bpf_(float_ ? 8 : 4),
      filename_(std::move(setup.filename)),
      fileSize_(setup.fileSize),
      filePos_(std::move(setup.filePosition)),
      plugin_(setup.plugin),
      live_(std::move(setup.live)),
      reader_(std::move(setup.decoder), loop_),
      fftRingFrames_(decode_ ? 0 : fftRingFrames(rate_, host.outputBufferMs())),
      fftRing_(decode_ ? nullptr : new std::atomic<float>[fftRingFrames_ * 2]()) {
    scratch16_ = std::make_unique_for_overwrite<int16_t[]>(kMaxBlock * 2);
    if (decode_) {
        block_ = std::make_unique_for_overwrite<float[]>(kMaxBlock * 2);
        lastFrames_.resize(FftMagnitudes::kFrames * 2);
    } else {
        // Enough chunks to hold BASS_CONFIG_BUFFER of audio ahead of the mixer.
        const size_t frames = size_t(uint64_t(rate_) * host_.bufferMs() / 1000);
        ring_ = std::make_unique<ChunkRing>(std::max<size_t>(4, frames / kChunkFrames + 2), kChunkFrames);
        mix_ = std::make_unique<ChannelMix>(rate_, host_.deviceRate());
    }
}

Stream::~Stream() {
    shutdown();
}

void Stream::start(HSTREAM handle) {
    handle_ = handle;
    if (UserSource* user = reader_.user()) user->setHandle(handle);
    if (!decode_) decodingThread_ = std::make_unique<DecodingThread>(reader_, *ring_, mailbox_);
}

void Stream::shutdown() {
    freed_.store(true, std::memory_order_seq_cst);
    // First the download: the decoding thread may be waiting on its data.
    if (live_) live_->cancel();
    chain_.clear();  // returns once no block is inside a DSP or effect of ours
    syncs_.clear();
    // Freed from a callback inside our own processing: the block that called
    // it still reads the ring, so the decoding thread stops when the last
    // reference goes (the destructor, on another thread).
    if (guard_.insideHere()) return;
    guard_.synchronize();  // a block that began before freed_ was set has left
    if (decodingThread_ && decodingThread_->onThisThread()) {
        // Freed from its own STREAMPROC, on the decoding thread, which cannot
        // join itself: it is told to quit and left to finish, and the stream
        // keeps itself (and so the reader and ring that thread still uses)
        // for the rest of the run. A rare misuse costs one stream's memory.
        decodingThread_->requestQuit();
        decodingThread_->detach();
        decodingThread_.release();
        keepAlive_ = weak_from_this().lock();
        return;
    }
    decodingThread_.reset();
}

void Stream::info(BASS_CHANNELINFO* out) const {
    const DecoderInfo& di = reader_.info();
    out->freq = rate_;
    out->chans = 2;
    out->flags = flags_;
    out->ctype = di.ctype;
    out->origres = di.origres;
    out->plugin = plugin_;
    out->sample = 0;
    out->filename = filename_.empty() ? nullptr : filename_.c_str();
}

const WAVEFORMATEX* Stream::waveFormat() const {
    const auto& wf = reader_.info().waveFormat;
    return wf ? &*wf : nullptr;
}

const char* Stream::tags(DWORD type) const {
    return live_ ? live_->tags(type) : nullptr;
}

std::optional<uint64_t> Stream::filePosition(DWORD mode) const {
    if (live_) return live_->filePosition(mode);
    if (!filePos_) return std::nullopt;
    if (mode == BASS_FILEPOS_END) return fileSize_;
    if (mode == BASS_FILEPOS_CURRENT) return filePos_->load();
    fail(BASS_ERROR_ILLTYPE);
}

void Stream::own(DWORD handle) {
    std::lock_guard lock(ownedMutex_);
    owned_.push_back(handle);
}

std::vector<DWORD> Stream::ownedHandles() {
    std::lock_guard lock(ownedMutex_);
    return owned_;
}

// ---- transport --------------------------------------------------------------

bool Stream::endedNow() const {
    return endedEpoch_.load(std::memory_order_acquire) ==
           mailbox_.requested.load(std::memory_order_acquire) + 1;
}

// Lock order: a thread holding transportMutex_ never waits on anything else
// (not on the output, not on the mixer), so a callback on the mixing thread
// may take it. Hence the heard frame is read before locking, and flushes and
// the mixer's list change happen after unlocking.

// A playing stream whose source ended is stopped once its last frame is heard.
void Stream::refreshEnded(double heard) {
    if (state_.load() != BASS_ACTIVE_PLAYING || !endedNow()) return;
    if (heard < endDev_.load()) return;
    storedPos_.store(mixPos_.load());
    state_.store(BASS_ACTIVE_STOPPED);
}

// A query's way in (interface thread): takes transportMutex_ into `lock`,
// brings an ended channel to a stop and returns the device's heard frame.
// That frame is asked before the lock, which the library's output lock
// must not nest in, and only while the channel plays: only then can it move
// the position or end the channel. A stopped or paused channel is answered
// without asking the output at all (the player's tick would otherwise ask
// three times, 25 times a second).
// The state changes only under the lock, so one read of it before and one
// after tell whether the frame asked for (or not) still fits.
double Stream::lockTransportForQuery(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        const bool playing = state_.load() == BASS_ACTIVE_PLAYING;
        const double heard = playing ? host_.heardDeviceFrame() : 0;
        lock = std::unique_lock(transportMutex_);
        if ((state_.load() == BASS_ACTIVE_PLAYING) == playing) {
            refreshEnded(heard);
            return heard;
        }
        lock.unlock();  // started or stopped meanwhile: ask again
    }
}

// Posts a seek from outside (transportMutex_ held): the decoding thread starts
// over at `frame`, and the position reads `frame` until that is heard. When
// this returns true the caller, after unlocking, calls flushAfterSeek().
bool Stream::seekPlaying(uint64_t frame) {
    storedPos_.store(frame);
    auto posted = mailbox_.post(frame, true);
    posEpochNow_.store(posted.posEpoch);
    lastSeekEpoch_ = posted.ringEpoch;
    if (decodingThread_) decodingThread_->wake();
    return state_.load() == BASS_ACTIVE_PLAYING;
}

// Waits, a bounded short time, for the decoding thread to have the seek's
// first chunk ready (it waits on nothing of ours), then drops what the
// output holds: the mixer's next block is the new position, with no silent
// block between and no stall reported.
void Stream::flushAfterSeek(uint32_t ringEpoch) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (decodingThread_ && int32_t(decodingThread_->producedEpoch() - ringEpoch) < 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    host_.flushOutput();
}

void Stream::play(bool restart) {
    if (decode_) fail(BASS_ERROR_NOTAVAIL);
    const double heard = host_.heardDeviceFrame();
    // Made outside the lock, which a callback on the mixing thread may wait for.
    std::unique_ptr<ReplayHistory> replay;
    if (!replayMade_.load(std::memory_order_acquire) && !mix_->resampling()) {
        if (const size_t frames = host_.rewriteFrames()) replay = std::make_unique<ReplayHistory>(frames);
    }
    bool flush = false, startMixing = false;
    uint32_t epoch = 0;
    {
        std::lock_guard lock(transportMutex_);
        refreshEnded(heard);
        const int state = state_.load();
        const auto length = reader_.length();
        const bool atEnd = state != BASS_ACTIVE_PLAYING &&
                           (endedNow() || (length && storedPos_.load() >= *length));
        if (reader_.seekable() && (restart || atEnd)) flush = seekPlaying(0);
        epoch = lastSeekEpoch_;
        if (state == BASS_ACTIVE_PLAYING && !restart) return;
        stalled_.store(false);
        state_.store(BASS_ACTIVE_PLAYING);
        startMixing = !mixing_;
        mixing_ = true;
        // Before the mixer can see the stream, which publishes it there.
        if (startMixing) replay_ = std::move(replay);
        replayMade_.store(true, std::memory_order_release);
        // While nothing played, the output filled with silence; dropping it
        // lets a start or a resume be heard at once rather than after the
        // device's whole buffer.
        flush = true;
    }
    if (startMixing) host_.startMixing(shared_from_this());
    if (flush) flushAfterSeek(epoch);
}

void Stream::pause() {
    if (decode_) fail(BASS_ERROR_NOTAVAIL);
    const double heard = host_.heardDeviceFrame();
    {
        std::lock_guard lock(transportMutex_);
        refreshEnded(heard);
        const int state = state_.load();
        if (state == BASS_ACTIVE_PAUSED) fail(BASS_ERROR_ALREADY);
        if (state != BASS_ACTIVE_PLAYING) fail(BASS_ERROR_NOTAVAIL);
        const uint64_t at = heardPosition(heard);
        state_.store(BASS_ACTIVE_PAUSED);
        // Whatever was decoded beyond what was heard is dropped, and decoding
        // starts again from the heard frame, so resuming continues exactly there.
        if (reader_.seekable()) seekPlaying(at);
        else storedPos_.store(at);
    }
    host_.flushOutput();
}

void Stream::stop() {
    if (decode_) fail(BASS_ERROR_NOTAVAIL);
    const double heard = host_.heardDeviceFrame();
    {
        std::lock_guard lock(transportMutex_);
        refreshEnded(heard);
        const int state = state_.load();
        if (state == BASS_ACTIVE_STOPPED) return;
        const uint64_t at = state == BASS_ACTIVE_PLAYING ? heardPosition(heard) : storedPos_.load();
        state_.store(BASS_ACTIVE_STOPPED);
        if (reader_.seekable()) seekPlaying(at);
        else storedPos_.store(at);
        if (state != BASS_ACTIVE_PLAYING) return;
    }
    host_.flushOutput();
}

DWORD Stream::activity() {
    if (decode_) return decodeEnded_.load() ? BASS_ACTIVE_STOPPED : BASS_ACTIVE_PLAYING;
    // The heard frame (a query of the output through the library's output
    // lock) matters only once the source's last frame was mixed; the window
    // asks this every tick.
    const bool ending = state_.load() == BASS_ACTIVE_PLAYING && endedNow();
    const double heard = ending ? host_.heardDeviceFrame() : 0;
    std::lock_guard lock(transportMutex_);
    if (ending) refreshEnded(heard);
    const int state = state_.load();
    if (state == BASS_ACTIVE_PLAYING && stalled_.load()) return BASS_ACTIVE_STALLED;
    return DWORD(state);
}

// ---- positions ----------------------------------------------------------------

// How many frames of the run that `found` begins lie before device frame
// `heard`: the stream's frames since the mark, never past the run's end.
uint64_t Stream::framesIntoRun(const PositionHistory::Found& found, double heard) const {
    const PositionMark& m = found.mark;
    const double ratio = double(rate_) / host_.deviceRate();
    const double delta = std::max(0.0, std::floor((heard - m.devFrame) * ratio + 1e-6));
    const uint64_t limit = (found.next ? found.next->outFrame : outFrames_.load()) - m.outFrame;
    return std::min<uint64_t>(uint64_t(delta), limit);
}

std::optional<uint64_t> Stream::heardOutFrame(double heard) const {
    auto found = history_.find(heard);
    if (!found) return std::nullopt;
    return found->mark.outFrame + framesIntoRun(*found, heard);
}

// The source frame being heard (transportMutex_ held, state PLAYING).
uint64_t Stream::heardPosition(double heard) const {
    auto found = history_.find(heard);
    if (!found || found->mark.epoch != posEpochNow_.load()) return storedPos_.load();
    return found->mark.srcFrame + framesIntoRun(*found, heard);
}

uint64_t Stream::positionFrames() {
    // In decode mode, and from a callback on the processing thread, the
    // position is where processing is.
    if (decode_ || guard_.insideHere()) return mixPos_.load();
    std::unique_lock<std::mutex> lock;
    const double heard = lockTransportForQuery(lock);
    if (state_.load() != BASS_ACTIVE_PLAYING) return storedPos_.load();
    return heardPosition(heard);
}

void Stream::setPositionFrames(uint64_t frame) {
    const auto length = reader_.length();
    if (length && frame > *length) fail(BASS_ERROR_POSITION);
    if (!reader_.seekable() || !length) {
        if (frame == positionFrames()) return;
        fail(BASS_ERROR_NOTAVAIL);
    }
    if (guard_.insideHere()) {
        seekFromProcessing(frame);
        return;
    }
    if (decode_) {
        std::lock_guard lock(decodeMutex_);
        if (!reader_.seek(frame)) fail(BASS_ERROR_POSITION);
        mixPos_.store(frame);
        decodeEnded_.store(false);
        cut_ = true;
        return;
    }
    bool flush;
    uint32_t epoch;
    {
        std::lock_guard lock(transportMutex_);
        flush = seekPlaying(frame);
        epoch = lastSeekEpoch_;
    }
    if (flush) flushAfterSeek(epoch);
}

// ---- data ----------------------------------------------------------------------

DWORD Stream::getData(void* buffer, DWORD bytes) {
    if (!decode_ || guard_.insideHere()) fail(BASS_ERROR_NOTAVAIL);
    std::lock_guard lock(decodeMutex_);
    if (decodeEnded_.load()) fail(BASS_ERROR_ENDED);
    // The chain runs here, on the caller's thread: denormals are flushed as
    // in the mixer, and the caller's own mode comes back on return.
    const ScopedFlushDenormals flush;
    const size_t frames = bytes / bpf_;
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // Float output is processed in the caller's buffer itself when it is
    // aligned for floats; 16-bit output goes through one block of floats.
    const bool direct = float_ && reinterpret_cast<uintptr_t>(buffer) % alignof(float) == 0;
    while (done < frames) {
        const size_t n = std::min(kMaxBlock, frames - done);
        float* block = direct ? reinterpret_cast<float*>(out + done * 8) : block_.get();
        const size_t got = process(block, n, RenderCtx{});
        if (!direct && float_) {
            std::memcpy(out + done * 8, block, got * 8);
        } else if (!float_) {
            for (size_t i = 0; i < got * 2; ++i) {
                const int16_t v = floatToInt16(block[i]);
                std::memcpy(out + done * 4 + i * 2, &v, 2);
            }
        }
        done += got;
        if (got < n) break;
    }
    if (done == 0 && decodeEnded_.load()) fail(BASS_ERROR_ENDED);
    return DWORD(done * bpf_);
}

void Stream::fft(float* out) {
    // One read at a time: the gathered frames and the transform are the
    // stream's own, so only the first read allocates (the analyser reads
    // every 40 ms on the interface thread).
    std::lock_guard fftLock(fftMutex_);
    std::vector<float>& frames = fftFrames_;
    frames.resize(FftMagnitudes::kFrames * 2);
    if (decode_) {
        std::lock_guard lock(decodeMutex_);
        const uint64_t end = outFrames_.load();
        if (end == 0 || decodeEnded_.load()) fail(BASS_ERROR_NOTAVAIL);
        // lastFrames_ is a ring of the last 1024 frames.
        lastOutputFrames(end, FftMagnitudes::kFrames, frames, [&](size_t at, size_t count, float* to) {
            std::memcpy(to, lastFrames_.data() + 2 * at, count * 8);
        });
    } else {
        const double heard = host_.heardDeviceFrame();
        uint64_t end;
        {
            std::lock_guard lock(transportMutex_);
            refreshEnded(heard);
            if (state_.load() != BASS_ACTIVE_PLAYING) fail(BASS_ERROR_NOTAVAIL);
            const uint64_t processed = outFrames_.load();
            end = std::min(heardOutFrame(heard).value_or(processed), processed);
            // The frames the ring still holds whole while the mixer goes on
            // for one more block (see fftRingFrames).
            const uint64_t reach = fftRingFrames_ - kMaxBlock;
            if (processed > reach) end = std::max(end, processed - reach + FftMagnitudes::kFrames);
        }
        lastOutputFrames(end, fftRingFrames_, frames, [&](size_t at, size_t count, float* to) {
            for (size_t i = 2 * at; i < 2 * (at + count); ++i) *to++ = fftRing_[i].load(std::memory_order_relaxed);
        });
    }
    if (!magnitudes_) magnitudes_ = std::make_unique<FftMagnitudes>();
    magnitudes_->compute(frames.data(), out);
}

}  // namespace dravius::audio

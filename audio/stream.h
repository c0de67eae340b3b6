// A stream channel: a source (decoder, user procedure or dummy) with its
// transport state, DSP/effect chain, syncs and position bookkeeping.
//
// Presented format: 2 channels at the source's own rate, 32-bit float with
// BASS_SAMPLE_FLOAT, else 16-bit; byte positions count that format. Inside,
// everything is float.
//
// Two ways to run:
//  - decode mode (BASS_STREAM_DECODE): no thread; getData() on the caller's
//    thread runs source -> syncs -> chain -> format and advances the position.
//  - playable: a decoding thread (DecodingThread) fills a ring; the mixer pulls
//    from it on the output's thread (mixInto, in stream_mix.cpp), and
//    positions are what is heard.
//
// Threads: transport, position, attribute, chain and sync calls come from any
// interface thread (or from a callback on the processing thread, which is
// detected and handled without waiting on itself). Fields say who owns them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/analysis/fft.h"
#include "audio/bass.h"
#include "audio/chain.h"
#include "audio/chunk_ring.h"
#include "audio/live_source.h"
#include "audio/position_history.h"
#include "audio/replay_history.h"
#include "audio/decoding_thread.h"
#include "audio/snapshot.h"
#include "audio/source_reader.h"
#include "audio/sync.h"

namespace dravius::audio {

struct ChannelMix;

// What a stream needs of the library around it.
class StreamHost {
public:
    virtual ~StreamHost() = default;
    virtual uint32_t deviceRate() const = 0;
    virtual uint32_t bufferMs() const = 0;
    // How much the output was opened to hold ahead, in ms (at most the
    // buffer above): what is heard lags what the mixer has processed by about
    // that much. Any thread.
    virtual uint32_t outputBufferMs() const = 0;
    // How many of the latest device frames the output can replace while it
    // holds them unheard (Output::rerender), 0 when it cannot: a playing
    // stream keeps that much of what rendering it again needs. Any thread.
    virtual size_t rewriteFrames() const = 0;
    // The device frame being heard now (frames mixed minus those still
    // waiting in the output). Interface threads.
    virtual double heardDeviceFrame() const = 0;
    // Drops what the output holds, so a seek/stop/pause is heard at once.
    virtual void flushOutput() = 0;
    // Adds the stream to the mixer's playing list (once).
    virtual void startMixing(const std::shared_ptr<class Stream>& stream) = 0;
    // Queues a non-MIXTIME sync to be called when `devFrame` is heard. Mixer thread.
    virtual void queueSync(HSYNC sync, HSTREAM channel, uint32_t posEpoch, double devFrame) noexcept = 0;
};

struct StreamSetup {
    uint32_t rate = 44100;
    DWORD flags = 0;
    std::unique_ptr<Decoder> decoder;
    std::string filename;          // empty: none (memory or user stream)
    std::optional<uint64_t> fileSize;                    // for BASS_FILEPOS_END
    std::shared_ptr<std::atomic<uint64_t>> filePosition;  // for BASS_FILEPOS_CURRENT
    HPLUGIN plugin = 0;
    std::shared_ptr<LiveSource> live;  // a URL stream's download, else none
};

class Stream : public std::enable_shared_from_this<Stream> {
public:
    // The frames a playing stream at `rate` keeps of its output for FFT
    // reads through an output opened to hold `outputBufferMs` ahead.
    static size_t fftRingFrames(uint32_t rate, uint32_t outputBufferMs);

    Stream(StreamSetup setup, StreamHost& host);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Once, right after the handle table gave the stream its handle; starts
    // the decoding thread of a playable stream.
    void start(HSTREAM handle);
    // Stops everything: the stream is being freed. Afterwards no callback of
    // it runs again. Any thread but the processing one.
    void shutdown();

    uint32_t rate() const { return rate_; }
    DWORD bytesPerFrame() const { return bpf_; }

    void info(BASS_CHANNELINFO* out) const;
    const WAVEFORMATEX* waveFormat() const;
    // BASS_TAG_* other than the wave format: nullptr when there is none.
    const char* tags(DWORD type) const;
    std::optional<uint64_t> lengthFrames() const { return reader_.length(); }
    std::optional<uint64_t> filePosition(DWORD mode) const;

    // Transport (throw Error on refusal).
    void play(bool restart);
    void pause();
    void stop();
    DWORD activity();

    uint64_t positionFrames();
    void setPositionFrames(uint64_t frame);

    void setVolume(float v) { volume_.store(v); }
    void setPan(float p) { pan_.store(p); }
    float volume() const { return volume_.load(); }
    float pan() const { return pan_.load(); }

    // Decode mode: the next bytes of output; BASS_ERROR_ENDED at the end.
    DWORD getData(void* buffer, DWORD bytes);
    // BASS_DATA_FFT1024 into 512 floats.
    void fft(float* out);

    Chain& chain() { return chain_; }
    SyncList& syncs() { return syncs_; }
    // Handles of the syncs, DSPs and effects set on this stream, for freeing.
    void own(DWORD handle);
    std::vector<DWORD> ownedHandles();

    // Mixer thread: adds this stream's next `frames` device frames into `out`,
    // scaled by `globalGain`. devStart is the mixer's frame counter at out[0].
    void mixInto(float* out, size_t frames, uint64_t devStart, float globalGain) noexcept;
    // Whether mixInto adds anything now: playing, not freed, not ended. Any thread.
    bool audible() const noexcept;
    // Mixer thread: when an effect was set, removed or given new parameters
    // since the last call, renders this channel's share of device frames
    // [from, to) again through the chain as it is now, from the frames that
    // entered it then, fading from the old rendering over the first few
    // frames; adds the difference to `delta` (2 floats a frame, from `from`)
    // and returns the first device frame it changed (`to`: none). Positions,
    // syncs and the source are untouched: the same frames are heard at the
    // same moments, only shaped anew. The chain processes those frames a
    // second time: a DSP callback sees them again (it is called as for any
    // block, and what it returns is what is heard). A chain with an effect
    // holding a tail (a reverb sounding, Effect::holdsTail) is not run again,
    // nor is a channel the mixer resamples (it keeps no frames for it): their
    // changes are heard once the output reaches them.
    uint64_t rerender(uint64_t from, uint64_t to, float* delta) noexcept;
    uint32_t posEpoch() const { return posEpochNow_.load(); }

    // Frames a single processing block may hold (the mixer splits larger ones).
    static constexpr size_t kMaxBlock = 4096;

private:
    struct RenderCtx {
        double devBase = 0;   // device frame at which the block's first frame is output
        double ratio = 1;     // source frames per device frame
    };
    struct Pull {
        size_t frames = 0;
        SourceReader::Event event = SourceReader::Event::None;
    };

    size_t process(float* out, size_t frames, const RenderCtx& ctx) noexcept;
    Pull pull(float* out, size_t want, const RenderCtx& ctx, uint64_t outStart) noexcept;
    Pull pullRing(float* out, size_t want, const RenderCtx& ctx, uint64_t outStart) noexcept;
    void firePosSyncs(uint64_t frame, const RenderCtx& ctx, uint64_t outStart) noexcept;
    void fireEndSyncs(const RenderCtx& ctx, uint64_t outStart) noexcept;
    void fire(Sync& s, const RenderCtx& ctx, uint64_t outStart) noexcept;
    void pushMark(const RenderCtx& ctx, uint64_t outStart) noexcept;
    void seekFromProcessing(uint64_t frame);
    bool seekPlaying(uint64_t frame);
    void flushAfterSeek(uint32_t ringEpoch);
    void refreshEnded(double heard);
    double lockTransportForQuery(std::unique_lock<std::mutex>& lock);
    bool endedNow() const;
    uint64_t framesIntoRun(const PositionHistory::Found& found, double heard) const;
    std::optional<uint64_t> heardOutFrame(double heard) const;
    uint64_t heardPosition(double heard) const;
    void recordForFft(const float* samples, size_t frames) noexcept;
    void recordForFftAt(uint64_t start, const float* samples, size_t frames) noexcept;

    StreamHost& host_;
    HSTREAM handle_ = 0;  // set once by start()
    const DWORD flags_;
    const bool decode_;
    const bool float_;
    const bool loop_;
    const uint32_t rate_;
    const DWORD bpf_;
    const std::string filename_;
    const std::optional<uint64_t> fileSize_;
    const std::shared_ptr<std::atomic<uint64_t>> filePos_;
    const HPLUGIN plugin_;
    const std::shared_ptr<LiveSource> live_;

    ProcessingGuard guard_;  // brackets every processing block of this stream
    Chain chain_{guard_};
    SyncList syncs_{guard_};

    // The decoding side: the decoding thread (playable) or the processing thread (decode mode).
    SourceReader reader_;
    std::unique_ptr<ChunkRing> ring_;  // playable only
    SeekMailbox mailbox_;
    std::unique_ptr<DecodingThread> decodingThread_;

    // Owned by the processing thread (the mixer, or the caller of getData).
    std::atomic<uint64_t> mixPos_{0};     // source frame of the next frame to process (atomic: read by position queries)
    std::atomic<uint64_t> outFrames_{0};  // frames processed in all, across seeks (atomic: read by FFT/position)
    uint32_t mixEpoch_ = ~0u;             // ring epoch being consumed
    uint32_t mixPosEpoch_ = 0;            // its position epoch
    size_t chunkOffset_ = 0;              // frames consumed of the ring's front chunk
    // A seek from outside begins in the block being processed: the sound
    // breaks off there (Chain::run's cut). Should the block hold frames of
    // the old run before it, the output's flush after the seek drops them.
    // Processing thread; in decode mode set by that seek under decodeMutex_,
    // which getData holds too.
    bool cut_ = false;
    // Scratch, written before it is read, so never zeroed: zeroing them cost
    // more than the rest of a WAVE file's open.
    std::unique_ptr<float[]> block_;      // decode mode: one block of float output
    std::unique_ptr<int16_t[]> scratch16_;  // 16-bit view of a block for DSP callbacks
    std::unique_ptr<ChannelMix> mix_;     // mixer only: resampler, gain ramps
    PositionHistory history_;             // written by the mixer
    // Made by the first play() before the mixer sees the stream, then the
    // mixer's only; none when decoding, resampling or the output cannot rewrite.
    std::unique_ptr<ReplayHistory> replay_;
    std::atomic<uint32_t> endedEpoch_{0}; // ring epoch + 1 in which the source ended (mixer)
    std::atomic<double> endDev_{0};       // device frame where that end is output (mixer)
    std::atomic<bool> stalled_{false};    // the ring ran dry while playing (mixer)

    // Post-chain output for BASS_DATA_FFT1024, written by the processing
    // thread: playing, a ring of fftRingFrames_ stereo frames of atomics
    // that reaches back past the output's latency (see fftRingFrames());
    // decoding, the last 1024 frames (decodeMutex_).
    const size_t fftRingFrames_;
    std::unique_ptr<std::atomic<float>[]> fftRing_;
    std::vector<float> lastFrames_;
    std::mutex fftMutex_;  // caller threads of fft(), held for the whole read
    std::unique_ptr<FftMagnitudes> magnitudes_;  // guarded by fftMutex_
    std::vector<float> fftFrames_;  // the frames a read gathers; guarded by fftMutex_

    // Transport: interface threads, serialised by transportMutex_ (never taken by the mixer).
    std::mutex transportMutex_;
    std::atomic<int> state_{BASS_ACTIVE_STOPPED};
    std::atomic<uint64_t> storedPos_{0};   // frame heard while not playing / until a seek is heard
    std::atomic<uint32_t> posEpochNow_{0}; // the position epoch of the last outside seek
    bool mixing_ = false;                  // guarded by transportMutex_: in the mixer's list
    std::atomic<bool> replayMade_{false};  // set by the first play(): replay_ is settled
    uint32_t lastSeekEpoch_ = 0;           // guarded by transportMutex_: ring epoch of the last seekPlaying
    std::mutex decodeMutex_;               // serialises getData/seeks of a decoding channel
    std::atomic<bool> decodeEnded_{false}; // decode mode: the source has ended
    std::atomic<bool> freed_{false};

    std::atomic<float> volume_{1.0f};
    std::atomic<float> pan_{0.0f};

    std::mutex ownedMutex_;
    std::vector<DWORD> owned_;  // guarded by ownedMutex_
    std::shared_ptr<Stream> keepAlive_;  // see shutdown(): freed from its own STREAMPROC
};

}  // namespace dravius::audio

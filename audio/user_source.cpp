/*
 * Pulls bytes from a caller's procedure and turns them into stereo float frames, and also supplies
 * an empty source. Each pass of read() appends raw bytes after any kept partial frame, converts
 * the whole frames and down-mixes them into the output. The remainder moves to the front for the
 * next pass or call.
 */
#include "audio/user_source.h"

#include <cstring>
#include <vector>

#include "audio/decoders/downmix.h"
#include "audio/sample_format.h"

namespace dravius::audio {

namespace {

class DummySource final : public Decoder {
public:
    explicit DummySource(uint32_t rate) {
        info_.rate = rate;
        info_.sourceChannels = 2;
        info_.ctype = BASS_CTYPE_STREAM;
    }
    const DecoderInfo& info() const override { return info_; }
    size_t read(float*, size_t) override { return 0; }
    // With no frames, the start is the one position that exists.
    bool seek(uint64_t frame) override { return frame == 0; }
    std::optional<uint64_t> length() const override { return 0; }

private:
    DecoderInfo info_;
};

}  // namespace

std::unique_ptr<Decoder> makeDummySource(uint32_t rate) {
    return std::make_unique<DummySource>(rate);
}

struct UserSource::Impl {
    STREAMPROC* proc;
    void* user;
    uint32_t chans;
    uint32_t sampleBytes;  // 4 (float) or 2 (16-bit)
    StereoMatrix matrix;
    std::vector<uint8_t> bytes;   // the procedure's output in its own format
    size_t pending = 0;           // bytes of bytes[] not yet converted (< one frame after a read)
    std::vector<float> samples;   // those frames as float, before the down-mix

    size_t frameBytes() const { return size_t(chans) * sampleBytes; }
};

UserSource::UserSource(HSTREAM handle, uint32_t rate, uint32_t chans, bool floatSamples,
                       STREAMPROC* proc, void* user)
    : impl_(std::make_unique<Impl>()), handle_(handle) {
    impl_->proc = proc;
    impl_->user = user;
    impl_->chans = chans;
    impl_->sampleBytes = floatSamples ? 4 : 2;
    impl_->matrix = stereoMatrix(chans, ChannelOrder::Wave);
    info_.rate = rate;
    info_.sourceChannels = chans;
    info_.ctype = BASS_CTYPE_STREAM;
    info_.origres = floatSamples ? 32 : 16;
}

UserSource::~UserSource() = default;

size_t UserSource::read(float* out, size_t frames) {
    Impl& s = *impl_;
    stalled_ = false;
    size_t done = 0;
    const size_t fb = s.frameBytes();
    while (done < frames && !ended_) {
        const size_t want = (frames - done) * fb;
        if (s.bytes.size() < want + fb) s.bytes.resize(want + fb);
        // Ask only for what completes whole frames beyond the kept partial one.
        DWORD asked = DWORD(want - s.pending);
        // Kept bytes plus asked bytes equal want, so the write stays inside the buffer and no more
        // frames can result than the output has room for.
        DWORD got = s.proc(handle_, s.bytes.data() + s.pending, asked, s.user);
        // The end flag may come with a last batch of data, which is still converted below; the
        // loop then stops and later reads return 0.
        if (got & BASS_STREAMPROC_END) ended_ = true;
        got &= ~BASS_STREAMPROC_END;
        if (got > asked) got = asked;  // a procedure that claims more than it was given
        s.pending += got;
        const size_t whole = s.pending / fb;
        if (whole > 0) {
            const size_t count = whole * s.chans;
            if (s.samples.size() < count) s.samples.resize(count);
            if (s.sampleBytes == 4) {
                std::memcpy(s.samples.data(), s.bytes.data(), count * 4);
            } else {
                for (size_t i = 0; i < count; ++i) {
                    int16_t v;
                    std::memcpy(&v, s.bytes.data() + 2 * i, 2);
                    s.samples[i] = int16ToFloat(v);
                }
            }
            toStereo(s.matrix, s.samples.data(), whole, out + done * 2);
            done += whole;
            // With 16-bit stereo (4-byte frames), 3 kept bytes plus 20 new ones make 23: 5 frames
            // use 20, and 3 move to the front.
            const size_t used = whole * fb;
            std::memmove(s.bytes.data(), s.bytes.data() + used, s.pending - used);
            s.pending -= used;
        }
        // Stopping on zero bytes avoids spinning on a procedure that has nothing. Frames already
        // delivered keep stalled_ false; the next read() reports the stall if it too gets nothing.
        if (got == 0 && !ended_) {
            stalled_ = done == 0;
            break;
        }
    }
    position_ += done;
    return done;
}

}  // namespace dravius::audio

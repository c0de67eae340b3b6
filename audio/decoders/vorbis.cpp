// Ogg Vorbis through libvorbisfile: exact length (ov_pcm_total) and exact
// seeks (ov_pcm_seek), chained streams too.
//
// A chain plays at its first link's rate. Links may change the channel count
// (each is down-mixed to stereo by its own layout); the stream ends before
// the first link of another rate, since playing it at this rate would change
// its pitch: length and seeks cover only the links before it.
//
// Frames lost with damaged pages are made up with silence, so the stream
// lasts exactly ov_pcm_total: where libvorbisfile reports the jump (at the
// next page whose position it knows), else at the end.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <vector>

#include "audio/decoders/downmix.h"
#include "audio/decoders/openers.h"
#include "audio/error.h"

namespace dravius::audio {

namespace {

size_t readCb(void* dst, size_t size, size_t count, void* user) {
    if (size == 0) return 0;
    return static_cast<ByteSource*>(user)->read(dst, size * count) / size;
}

int seekCb(void* user, ogg_int64_t offset, int whence) {
    return seekSource(*static_cast<ByteSource*>(user), offset, whence) ? 0 : -1;
}

long tellCb(void* user) { return long(static_cast<ByteSource*>(user)->tell()); }

const ov_callbacks kCallbacks = {readCb, seekCb, nullptr, tellCb};
// A live stream cannot seek: libvorbisfile then reads straight on, takes each
// new chain link's headers as they come and knows no length.
const ov_callbacks kLiveCallbacks = {readCb, nullptr, nullptr, nullptr};

class VorbisDecoder final : public Decoder {
public:
    explicit VorbisDecoder(std::unique_ptr<ByteSource> source)
        : source_(std::move(source)), live_(!source_->size()) {
        if (!source_->seek(0)) fail(BASS_ERROR_FILEOPEN);
        const int ret = ov_open_callbacks(source_.get(), &vf_, nullptr, 0, live_ ? kLiveCallbacks : kCallbacks);
        // Our reads never fail outright, so even OV_EREAD means content that
        // does not hold together (a chain cut inside a link).
        if (ret != 0) fail(BASS_ERROR_FILEFORM);
        const vorbis_info* first = ov_info(&vf_, 0);
        if (!first || first->rate <= 0 || !usable(first, first->rate)) {
            ov_clear(&vf_);
            fail(BASS_ERROR_FILEFORM);
        }
        info_.rate = uint32_t(first->rate);
        info_.sourceChannels = uint32_t(first->channels);
        info_.ctype = BASS_CTYPE_STREAM_OGG;
        const long links = ov_streams(&vf_);
        uint64_t total = 0;
        bool known = true;
        for (links_ = 0; links_ < links; ++links_) {
            if (!usable(ov_info(&vf_, links_), first->rate)) break;
            const ogg_int64_t n = ov_pcm_total(&vf_, links_);
            if (n < 0) known = false;
            else total += uint64_t(n);
        }
        if (known && !live_) length_ = total;
        // After opening a chain libvorbisfile may stand in its last link (its
        // scan of the links leaves it there): start from the first frame.
        if (!live_ && ov_pcm_seek(&vf_, 0) != 0) {
            ov_clear(&vf_);
            fail(BASS_ERROR_FILEFORM);
        }
        useLink(0);
    }
    ~VorbisDecoder() override { ov_clear(&vf_); }

    const DecoderInfo& info() const override { return info_; }
    std::optional<uint64_t> length() const override { return length_; }

    size_t read(float* out, size_t frames) override {
        if (length_ && frames > *length_ - pos_) frames = size_t(*length_ - pos_);
        size_t done = 0;
        // Holes give nothing; a bound keeps hostile pages from spinning here.
        for (int idle = 0; done < frames && idle < 1000;) {
            if (silence_ > 0) {
                const size_t n = size_t(std::min<uint64_t>(silence_, frames - done));
                std::fill_n(out + 2 * done, 2 * n, 0.0f);
                silence_ -= n, done += n, pos_ += n;
                continue;
            }
            if (stashAt_ < stash_.size()) {
                const size_t n = std::min((stash_.size() - stashAt_) / 2, frames - done);
                std::copy_n(stash_.data() + stashAt_, 2 * n, out + 2 * done);
                stashAt_ += 2 * n, done += n, pos_ += n;
                continue;
            }
            if (atEnd_) break;
            const size_t want = std::min(frames - done, kMaxCall);
            float** pcm = nullptr;
            int link = 0;
            const long got = ov_read_float(&vf_, &pcm, int(want), &link);
            if (got == OV_HOLE) {
                ++idle;
            } else if (got < 0) {
                if (done == 0) throw Error(BASS_ERROR_CODEC, "corrupt Ogg Vorbis data");
                break;
            } else if (got == 0 || (!live_ && link >= links_) ||
                       (live_ && link != link_ && !usable(ov_info(&vf_, link), long(info_.rate)))) {
                // The end, or a link of another rate (the chain ends before
                // it). Pages lost near the end are made up with silence, so
                // the stream lasts exactly its length.
                atEnd_ = true;
                if (length_ && pos_ < *length_) silence_ = *length_ - pos_;
            } else {
                if (link != link_) useLink(link);
                idle = 0;
                // Where these frames belong: after a lost page they may start
                // later than the frames given so far; the gap is played as
                // silence so positions stay those of the file.
                // (A live stream joined mid-way starts at a late granule:
                // its frames simply follow on.)
                const ogg_int64_t next = live_ ? -1 : ov_pcm_tell(&vf_);
                const uint64_t startsAt = next >= got ? uint64_t(next - got) : pos_;
                if (startsAt > pos_ && (!length_ || startsAt < *length_)) {
                    silence_ = startsAt - pos_;
                    stash_.resize(2 * size_t(got));
                    stashAt_ = 0;
                    planarToStereo(matrix_, pcm, size_t(got), stash_.data());
                    continue;
                }
                planarToStereo(matrix_, pcm, size_t(got), out + 2 * done);
                done += size_t(got);
                pos_ += uint64_t(got);
            }
        }
        return done;
    }

    bool seekable() const override { return !live_; }

    bool takeTags(std::string& list) override {
        if (!tagsChanged_) return false;
        tagsChanged_ = false;
        list.clear();
        if (const vorbis_comment* vc = ov_comment(&vf_, link_)) {
            for (int i = 0; i < vc->comments; ++i) {
                if (!vc->user_comments[i] || vc->comment_lengths[i] <= 0) continue;
                const std::string entry(vc->user_comments[i], size_t(vc->comment_lengths[i]));
                list.append(entry.c_str());  // up to an embedded NUL, if any
                list.push_back('\0');
            }
        }
        list.push_back('\0');
        return true;
    }

    bool seek(uint64_t frame) override {
        if (live_) return false;
        if (length_ && frame > *length_) return false;
        // To the very end: nothing to ask of the library, the next read returns 0.
        const bool end = length_ && frame == *length_;
        if (!end && ov_pcm_seek(&vf_, ogg_int64_t(frame)) != 0) return false;
        atEnd_ = end;
        pos_ = frame;
        silence_ = 0;
        stash_.clear();
        stashAt_ = 0;
        return true;
    }

private:
    static constexpr size_t kMaxCall = 4096;  // frames asked of libvorbisfile at once

    static bool usable(const vorbis_info* vi, long rate) {
        return vi && vi->rate == rate && vi->channels >= 1 &&
               vi->channels <= int(StereoMatrix::kMaxChannels);
    }
    void useLink(int link) {
        link_ = link;
        tagsChanged_ = true;
        matrix_ = stereoMatrix(unsigned(ov_info(&vf_, link)->channels), ChannelOrder::Vorbis);
    }

    std::unique_ptr<ByteSource> source_;
    const bool live_;  // no size: no seeks, no length, links as they come
    bool tagsChanged_ = false;  // a link's comments not yet taken
    OggVorbis_File vf_{};
    DecoderInfo info_;
    std::optional<uint64_t> length_;
    int links_ = 0;  // the leading links at the first link's rate
    int link_ = 0;   // the link the matrix was made for
    StereoMatrix matrix_;
    uint64_t pos_ = 0;      // frames from the start of the chain
    uint64_t silence_ = 0;  // frames of silence owed for lost pages, played first
    std::vector<float> stash_;  // decoded frames waiting behind that silence
    size_t stashAt_ = 0;        // floats of stash_ already given out
    bool atEnd_ = false;
};

}  // namespace

std::unique_ptr<Decoder> openVorbis(std::unique_ptr<ByteSource> source) {
    return std::make_unique<VorbisDecoder>(std::move(source));
}

}  // namespace dravius::audio

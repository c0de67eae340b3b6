// Ogg Vorbis through libvorbisfile: exact length (ov_pcm_total) and exact
// seeks, chained streams too.
//
// A chain plays at its first link's rate. Links may change the channel count
// (each is down-mixed to stereo by its own layout); the stream ends before
// the first link of another rate, since playing it at this rate would change
// its pitch, and before the first link whose codebooks do not set up: length
// and seeks cover only the links before it. An error while decoding ends the
// stream where it happened and is never read past: libvorbis would go on
// decoding with the half-built state the error left.
//
// The frames given are exactly those libvorbisfile decodes. Granule
// positions only place the frames after a hole: libvorbisfile reports the
// pages it lost, and silence stands in for the frames they held (as far as
// the positions on either side of the hole say), so the stream keeps its
// length. Where a valid stream's positions do not match the samples it holds
// (early encoders, a stream that starts at negative times after a video
// stream), nothing is inserted.
//
// libvorbisfile's pcm seek keeps a page that points into its sync buffer
// while it reads on, and submits it when the target lies before the link's
// first granule position; a hostile file makes that page's segment table
// disagree with its body and libogg then moves a negative number of bytes.
// Seeks there go to the link's first data page instead and decode forward.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <vector>

#include "audio/decoders/downmix.h"
#include "audio/decoders/openers.h"
#include "audio/decoders/vorbis_frames.h"
#include "audio/error.h"
#include "audio/sample_format.h"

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
// A live stream cannot seek: libvorbisfile then reads straight on and takes
// each new chain link's headers as they come.
const ov_callbacks kLiveCallbacks = {readCb, nullptr, nullptr, nullptr};

// True when libvorbis can set up a decoder for `vi` (its codebooks unpack).
// Asked before the link is first decoded. A failed set-up leaves the books
// half built in `vi`, and a second one would then pass and decode with them
// (dividing by a book's zero size): such a `vi` is cleared, so that any
// later set-up of it fails.
bool decodable(vorbis_info* vi) {
    vorbis_dsp_state vd{};
    const bool ok = vorbis_synthesis_init(&vd, vi) == 0;
    vorbis_dsp_clear(&vd);
    if (!ok) vorbis_info_clear(vi);
    return ok;
}

class VorbisDecoder final : public Decoder {
public:
    explicit VorbisDecoder(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {
        if (!source_->seek(0)) fail(BASS_ERROR_FILEOPEN);
        const int ret = ov_open_callbacks(source_.get(), &vf_, nullptr, 0, kCallbacks);
        // Our reads never fail outright, so even OV_EREAD means content that
        // does not hold together (a chain cut inside a link).
        if (ret != 0) fail(BASS_ERROR_FILEFORM);
        const vorbis_info* first = ov_info(&vf_, 0);
        if (!first || first->rate <= 0 || !usable(0, first->rate)) {
            ov_clear(&vf_);
            fail(BASS_ERROR_FILEFORM);
        }
        info_.rate = uint32_t(first->rate);
        info_.sourceChannels = uint32_t(first->channels);
        info_.ctype = BASS_CTYPE_STREAM_OGG;
        info_.safeSamples = true;  // made so as they are interleaved
        const long links = ov_streams(&vf_);
        uint64_t total = 0;
        for (links_ = 0; links_ < links && usable(links_, first->rate); ++links_) {
            linkStart_.push_back(total);
            total += linkFrames(links_);
        }
        length_ = total;
        // After opening a chain libvorbisfile may still hold the state of its
        // last link (its scan of the links leaves it there): start afresh.
        if (!seek(0)) {
            ov_clear(&vf_);
            fail(BASS_ERROR_FILEFORM);
        }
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
            if (failed_) {
                if (done == 0) throw Error(BASS_ERROR_CODEC, "corrupt Ogg Vorbis data");
                break;
            }
            const size_t want = std::min(frames - done, kMaxCall);
            float** pcm = nullptr;
            int link = 0;
            const long got = ov_read_float(&vf_, &pcm, int(want), &link);
            if (got == OV_HOLE) {
                ++idle;
                lostPages_ = damaged_ = true;
            } else if (got < 0) {
                // Never read on after an error: the stream ends here, and
                // seeks into this link are refused.
                endAtError();
            } else if (got == 0 || link >= links_) {
                // The end, or a link of another rate (the chain ends before
                // it). Pages lost near the end are made up with silence, so
                // the stream lasts exactly its length.
                atEnd_ = true;
                if (damaged_ && length_ && pos_ < *length_) silence_ = *length_ - pos_;
            } else {
                if (link != link_) useLink(link);
                idle = 0;
                if (lostPages_ && placeAfterHole(pcm, size_t(got))) continue;
                planarToStereo(matrix_, pcm, size_t(got), out + 2 * done, SafeSample{});
                done += size_t(got);
                pos_ += uint64_t(got);
                tell_ = ov_pcm_tell(&vf_);
            }
        }
        return done;
    }

    bool seek(uint64_t frame) override {
        if (length_ && frame > *length_) return false;
        const int link = linkAt(frame);
        if (link >= failedLink_) return false;
        // To the very end: nothing to ask of the library, the next read returns 0.
        const bool end = length_ && frame == *length_;
        if (!end && !seekInLink(link, frame)) return false;
        if (!end) useLink(link);
        atEnd_ = end;
        failed_ = false;  // a link before the one that failed plays again
        pos_ = frame;
        silence_ = 0;
        stash_.clear();
        stashAt_ = 0;
        lostPages_ = false;
        tell_ = ov_pcm_tell(&vf_);
        return true;
    }

private:
    static constexpr size_t kMaxCall = 4096;  // frames asked of libvorbisfile at once

    bool usable(int link, long rate) {
        vorbis_info* vi = ov_info(&vf_, link);
        // The first link's set-up is libvorbisfile's own, at the first read:
        // a failure there ends the stream before anything else reads it.
        return vi && vi->rate == rate && vi->channels >= 1 &&
               vi->channels <= int(StereoMatrix::kMaxChannels) && (link == 0 || decodable(vi));
    }
    void useLink(int link) {
        link_ = link;
        matrix_ = stereoMatrix(unsigned(ov_info(&vf_, link)->channels), ChannelOrder::Vorbis);
    }
    // The frames `link` gives. Where its granule positions disagree with
    // the samples it holds, the samples count, and seeks, which libvorbisfile
    // makes by the positions, decode forward from the link's start instead.
    // Where pages are lost the positions count: silence stands in for them.
    // A long link's ends are read first: when they agree with the positions,
    // its pages are not all walked (opening a long file stays cheap).
    uint64_t linkFrames(int link) {
        const ogg_int64_t claimed = ov_pcm_total(&vf_, link);
        const uint64_t from = uint64_t(vf_.dataoffsets[link]);
        // The last link runs to the end (its entry in `offsets` is where its
        // last page starts).
        const uint64_t to = uint64_t(link + 1 < vf_.links ? vf_.offsets[link + 1] : vf_.end);
        const int serial = int(vf_.serialnos[link]);
        vorbis_info* vi = ov_info(&vf_, link);
        if (claimed >= 0 && countVorbisFramesAtEnds(*source_, from, to, serial, vi) == uint64_t(claimed))
            return uint64_t(claimed);
        const VorbisFrames counted = countVorbisFrames(*source_, from, to, serial, vi);
        if (claimed >= 0 && (counted.holes || uint64_t(claimed) == counted.frames)) return uint64_t(claimed);
        positionsAgree_ = false;
        return counted.frames;
    }

    // The link that `frame` (from the chain's start) falls in.
    int linkAt(uint64_t frame) const {
        int link = 0;
        while (link + 1 < links_ && linkStart_[size_t(link + 1)] <= frame) ++link;
        return link;
    }

    // An error ends the stream in the link it came in (at a link's very
    // start, the link being entered).
    void endAtError() {
        failed_ = true;
        failedLink_ = std::min(failedLink_, linkAt(pos_));
    }

    // The first frames after a hole: where the positions on either side say
    // they belong. A gap is played as silence first, with the frames stashed
    // behind it (true); none, and they are given at once (false).
    bool placeAfterHole(float** pcm, size_t got) {
        lostPages_ = false;
        const ogg_int64_t next = ov_pcm_tell(&vf_);
        if (tell_ < 0 || next < ogg_int64_t(got)) return false;
        const ogg_int64_t startsAt = next - ogg_int64_t(got);
        if (startsAt <= tell_) return false;
        uint64_t gap = uint64_t(startsAt - tell_);
        if (length_) gap = std::min(gap, *length_ - std::min(*length_, pos_ + got));
        if (gap == 0) return false;
        silence_ = gap;
        stash_.resize(2 * got);
        stashAt_ = 0;
        planarToStereo(matrix_, pcm, got, stash_.data(), SafeSample{});
        tell_ = next;
        return true;
    }

    // The granule position of `link`'s first page that carries one, read
    // with a sync state of our own; -1 when the link has none.
    ogg_int64_t firstGranule(int link) {
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        const int serial = int(vf_.serialnos[link]);
        ogg_int64_t granule = -1;
        const uint64_t from = uint64_t(vf_.dataoffsets[link]);
        const uint64_t to = uint64_t(link + 1 < vf_.links ? vf_.offsets[link + 1] : vf_.end);
        if (source_->seek(from)) {
            uint64_t at = from;
            ogg_page page;
            while (granule == -1) {
                const int r = ogg_sync_pageout(&sync, &page);
                if (r > 0) {
                    if (ogg_page_serialno(&page) == serial) granule = ogg_page_granulepos(&page);
                    continue;
                }
                if (r < 0) continue;
                if (at >= to) break;
                const size_t want = size_t(std::min<uint64_t>(8192, to - at));
                char* buf = ogg_sync_buffer(&sync, long(want));
                const size_t n = buf ? source_->read(buf, want) : 0;
                if (n == 0) break;
                ogg_sync_wrote(&sync, long(n));
                at += n;
            }
        }
        ogg_sync_clear(&sync);
        return granule;
    }

    bool seekInLink(int link, uint64_t frame) {
        const ogg_int64_t inLink = ogg_int64_t(frame - linkStart_[size_t(link)]);
        const ogg_int64_t first = firstGranule(link);
        // libvorbisfile's bisection finds a page before the target only when
        // the target lies past the link's first granule position.
        // A seek that fails leaves libvorbisfile's state cleared, to be set up
        // again by the next read: were the failure the link's set-up, that
        // would pass with the half-built books. So it ends the stream, and
        // seeks into the link are refused from then on.
        auto failed = [&] {
            failed_ = true;
            failedLink_ = std::min(failedLink_, link);
            return false;
        };
        if (positionsAgree_ && first >= 0 && inLink + vf_.pcmlengths[2 * link] > first)
            return ov_pcm_seek(&vf_, ogg_int64_t(frame)) == 0 || failed();
        // From the link's first page: its headers there make libvorbisfile
        // set up this link whatever state it was in.
        if (ov_raw_seek(&vf_, vf_.offsets[link]) != 0) return failed();
        for (ogg_int64_t left = inLink; left > 0;) {
            float** pcm = nullptr;
            int got_link = 0;
            const long got = ov_read_float(&vf_, &pcm, int(std::min<ogg_int64_t>(left, kMaxCall)), &got_link);
            if (got == OV_HOLE) continue;
            if (got <= 0) return failed();
            left -= got;
        }
        return true;
    }

    std::unique_ptr<ByteSource> source_;
    OggVorbis_File vf_{};
    DecoderInfo info_;
    std::optional<uint64_t> length_;
    bool positionsAgree_ = true;  // every link's granule positions match its samples
    int links_ = 0;  // the leading links at the first link's rate that set up
    std::vector<uint64_t> linkStart_;  // each link's first frame in the chain
    int link_ = 0;   // the link the matrix was made for
    StereoMatrix matrix_;
    uint64_t pos_ = 0;      // frames from the start of the chain
    ogg_int64_t tell_ = -1;  // libvorbisfile's position after the frames given so far
    bool lostPages_ = false;  // a hole was reported since the last frames
    bool damaged_ = false;    // libvorbisfile has reported lost pages
    uint64_t silence_ = 0;  // frames of silence owed for lost pages, played first
    std::vector<float> stash_;  // decoded frames waiting behind that silence
    size_t stashAt_ = 0;        // floats of stash_ already given out
    bool atEnd_ = false;
    bool failed_ = false;          // the library reported an error: read no further
    int failedLink_ = 1 << 30;     // the first link an error was met in
};

// A live stream (a source of unknown size, a radio): no seeks and no
// length. Each new chain link (a new title, a source reconnecting to the
// server) is set up as it comes and offers its comments as tags; the stream
// ends before a link of another rate or one that does not set up, and at
// the first error (whoever reads it may start a new decoder on what follows).
class LiveVorbisDecoder final : public Decoder {
public:
    explicit LiveVorbisDecoder(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {
        if (!source_->seek(0)) fail(BASS_ERROR_FILEOPEN);
        if (ov_open_callbacks(source_.get(), &vf_, nullptr, 0, kLiveCallbacks) != 0) fail(BASS_ERROR_FILEFORM);
        vorbis_info* vi = ov_info(&vf_, -1);
        if (!vi || vi->rate <= 0 || !usable(vi, vi->rate)) {
            ov_clear(&vf_);
            fail(BASS_ERROR_FILEFORM);
        }
        info_.rate = uint32_t(vi->rate);
        info_.sourceChannels = uint32_t(vi->channels);
        info_.ctype = BASS_CTYPE_STREAM_OGG;
        info_.safeSamples = true;  // made so as they are interleaved
        matrix_ = stereoMatrix(unsigned(vi->channels), ChannelOrder::Vorbis);
    }
    ~LiveVorbisDecoder() override { ov_clear(&vf_); }

    const DecoderInfo& info() const override { return info_; }
    std::optional<uint64_t> length() const override { return std::nullopt; }
    bool seekable() const override { return false; }
    bool seek(uint64_t) override { return false; }

    size_t read(float* out, size_t frames) override {
        size_t done = 0;
        // Holes give nothing; a bound keeps hostile pages from spinning here.
        for (int idle = 0; done < frames && !atEnd_ && idle < 1000;) {
            if (failed_) {
                if (done == 0) throw Error(BASS_ERROR_CODEC, "corrupt Ogg Vorbis data");
                break;
            }
            float** pcm = nullptr;
            int link = 0;
            const long got = ov_read_float(&vf_, &pcm, int(std::min(frames - done, kMaxCall)), &link);
            if (got == OV_HOLE) {
                ++idle;
            } else if (got < 0) {
                failed_ = true;  // never read on after an error
            } else if (got == 0) {
                atEnd_ = true;
            } else {
                if (link_ >= 0 && link != link_ && !newLink()) {
                    atEnd_ = true;
                    break;
                }
                link_ = link;
                idle = 0;
                planarToStereo(matrix_, pcm, size_t(got), out + 2 * done, SafeSample{});
                done += size_t(got);
            }
        }
        return done;
    }

    bool takeTags(std::string& list) override {
        if (!tagsChanged_) return false;
        tagsChanged_ = false;
        list.clear();
        if (const vorbis_comment* vc = ov_comment(&vf_, -1)) {
            for (int i = 0; i < vc->comments; ++i) {
                if (!vc->user_comments[i] || vc->comment_lengths[i] <= 0) continue;
                // Up to an embedded NUL, if any: the list's strings end there.
                list.append(std::string(vc->user_comments[i], size_t(vc->comment_lengths[i])).c_str());
                list.push_back('\0');
            }
        }
        list.push_back('\0');
        return true;
    }

private:
    static constexpr size_t kMaxCall = 4096;  // frames asked of libvorbisfile at once

    static bool usable(vorbis_info* vi, long rate) {
        return vi->rate == rate && vi->channels >= 1 && vi->channels <= int(StereoMatrix::kMaxChannels) &&
               decodable(vi);
    }
    // A new link's frames have come (libvorbisfile set it up to give them):
    // taken when it plays at our rate.
    bool newLink() {
        const vorbis_info* vi = ov_info(&vf_, -1);
        if (!vi || vi->rate != long(info_.rate) || vi->channels < 1 ||
            vi->channels > int(StereoMatrix::kMaxChannels))
            return false;
        matrix_ = stereoMatrix(unsigned(vi->channels), ChannelOrder::Vorbis);
        tagsChanged_ = true;
        return true;
    }

    std::unique_ptr<ByteSource> source_;
    OggVorbis_File vf_{};
    DecoderInfo info_;
    StereoMatrix matrix_;
    int link_ = -1;  // the link being read (libvorbisfile counts them as they come)
    bool tagsChanged_ = true;  // the current link's comments not yet taken
    bool atEnd_ = false;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<Decoder> openVorbis(std::unique_ptr<ByteSource> source) {
    if (!source->size()) return std::make_unique<LiveVorbisDecoder>(std::move(source));
    return std::make_unique<VorbisDecoder>(std::move(source));
}

}  // namespace dravius::audio

// MPEG audio layers 1, 2 and 3 through libmpg123: gapless (LAME/Xing data
// honoured), exact length after a full scan, sample-exact seeks.
#include <mpg123.h>

#include <mutex>

#include "audio/decoders/mpeg_frames.h"
#include "audio/decoders/openers.h"
#include "audio/error.h"
#include "audio/io/sub_source.h"

namespace dravius::audio {

namespace {

mpg123_ssize_t readCb(void* user, void* dst, size_t bytes) {
    return static_cast<mpg123_ssize_t>(static_cast<ByteSource*>(user)->read(dst, bytes));
}

off_t seekCb(void* user, off_t offset, int whence) {
    const auto to = seekSource(*static_cast<ByteSource*>(user), offset, whence);
    return to ? off_t(*to) : -1;
}

// The output every MPEG stream is decoded to: stereo 32-bit float at the
// stream's own rate (mono is doubled by libmpg123 itself).
void setOutputFormat(mpg123_handle* mh) {
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(mh, rates[i], MPG123_STEREO, MPG123_ENC_FLOAT_32);
}

class MpegDecoder final : public Decoder {
public:
    // A source of unknown size is a live stream standing at its first frame:
    // read straight on, with no seeks, no scan and no length.
    MpegDecoder(std::unique_ptr<ByteSource> source, const MpegAudio& audio)
        : live_(!source->size()),
          source_(live_ ? std::move(source)
                        : std::make_unique<SubSource>(std::move(source), audio.begin, audio.end - audio.begin)) {
        static std::once_flag once;
        std::call_once(once, [] { mpg123_init(); });
        int err = MPG123_OK;
        mh_ = mpg123_new(nullptr, &err);
        if (!mh_) fail(BASS_ERROR_MEM);
        mpg123_param(mh_, MPG123_FLAGS, MPG123_GAPLESS | MPG123_FORCE_STEREO | MPG123_QUIET, 0);
        // The scan's frame index: 1000 entries, thinned to every 2nd, 4th ...
        // frame as the file goes on (8 KB, where an entry for every frame
        // takes 184 KB for ten minutes and 2.3 MB for two hours). A seek is
        // exact either way: it reads on from the entry before the target,
        // at most a few hundred frames' headers on a two-hour file.
        mpg123_param(mh_, MPG123_INDEX_SIZE, 1000, 0);
        setOutputFormat(mh_);
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_replace_reader_handle(mh_, readCb, live_ ? nullptr : seekCb, nullptr) != MPG123_OK ||
            mpg123_open_handle(mh_, source_.get()) != MPG123_OK || (!live_ && mpg123_scan(mh_) != MPG123_OK) ||
            mpg123_getformat(mh_, &rate, &channels, &encoding) != MPG123_OK || channels != 2 ||
            encoding != MPG123_ENC_FLOAT_32 || rate <= 0) {
            mpg123_delete(mh_);
            fail(BASS_ERROR_FILEFORM);
        }
        info_.rate = uint32_t(rate);
        info_.sourceChannels = audio.first.mono ? 1 : 2;
        info_.ctype = audio.first.layer == 1   ? BASS_CTYPE_STREAM_MP1
                      : audio.first.layer == 2 ? BASS_CTYPE_STREAM_MP2
                                               : BASS_CTYPE_STREAM_MP3;
        const off_t length = live_ ? -1 : mpg123_length(mh_);
        if (length >= 0) length_ = uint64_t(length);
    }
    ~MpegDecoder() override { mpg123_delete(mh_); }

    const DecoderInfo& info() const override { return info_; }
    std::optional<uint64_t> length() const override { return length_; }

    size_t read(float* out, size_t frames) override {
        if (atEnd_) return 0;
        auto* dst = reinterpret_cast<unsigned char*>(out);
        const size_t want = frames * kFrameBytes;
        size_t got = 0;
        // libmpg123 may return nothing while it resyncs; a bound on the empty
        // calls keeps hostile bytes from spinning here.
        for (int idle = 0; got < want && idle < 1000;) {
            size_t done = 0;
            const int ret = mpg123_read(mh_, dst + got, want - got, &done);
            got += done;
            idle = done ? 0 : idle + 1;
            if (ret == MPG123_DONE) break;
            if (ret != MPG123_OK && ret != MPG123_NEW_FORMAT) {
                if (got == 0) throw Error(BASS_ERROR_CODEC, mpg123_strerror(mh_));
                break;
            }
        }
        return got / kFrameBytes;
    }

    bool seekable() const override { return !live_; }

    bool seek(uint64_t frame) override {
        if (live_) return false;
        if (length_ && frame > *length_) return false;
        atEnd_ = length_ && frame == *length_;
        if (atEnd_) return true;
        return mpg123_seek(mh_, off_t(frame), SEEK_SET) >= 0;
    }

private:
    static constexpr size_t kFrameBytes = 2 * sizeof(float);
    const bool live_;
    std::unique_ptr<ByteSource> source_;  // the audio between the tags (live: all from the first frame)
    mpg123_handle* mh_ = nullptr;
    DecoderInfo info_;
    std::optional<uint64_t> length_;
    bool atEnd_ = false;  // sought to the very end: the next read returns 0
};

}  // namespace

std::unique_ptr<Decoder> openMpeg(std::unique_ptr<ByteSource> source) {
    // A live stream may be joined mid-frame: its first frames are searched for.
    constexpr size_t kLiveSearch = 64 * 1024;
    const std::optional<MpegAudio> audio =
        source->size() ? locateMpegAudio(*source) : locateLiveMpegAudio(*source, kLiveSearch);
    if (!audio) fail(BASS_ERROR_FILEFORM);
    return std::make_unique<MpegDecoder>(std::move(source), *audio);
}

}  // namespace dravius::audio

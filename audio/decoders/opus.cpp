// Ogg Opus through libopusfile, always at Opus's own 48 kHz: exact length
// (op_pcm_total, which leaves out the pre-skip and the end trimming the
// stream declares) and exact seeks (op_pcm_seek), chained streams too.
// libopusfile down-mixes to stereo itself, by the stream's channel mapping.
#include <opus/opusfile.h>

#include <algorithm>

#include "audio/decoders/codec_formats.h"
#include "audio/decoders/openers.h"
#include "audio/error.h"

namespace dravius::audio {

namespace {

int readCb(void* user, unsigned char* dst, int bytes) {
    return int(static_cast<ByteSource*>(user)->read(dst, size_t(std::max(bytes, 0))));
}
int seekCb(void* user, opus_int64 offset, int whence) {
    return seekSource(*static_cast<ByteSource*>(user), offset, whence) ? 0 : -1;
}
opus_int64 tellCb(void* user) { return opus_int64(static_cast<ByteSource*>(user)->tell()); }

const OpusFileCallbacks kCallbacks = {readCb, seekCb, tellCb, nullptr};

class OpusDecoder final : public Decoder {
public:
    explicit OpusDecoder(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {
        if (!source_->seek(0)) fail(BASS_ERROR_FILEOPEN);
        of_ = op_open_callbacks(source_.get(), &kCallbacks, nullptr, 0, nullptr);
        if (!of_) fail(BASS_ERROR_FILEFORM);
        const OpusHead* head = op_head(of_, 0);
        info_.rate = 48000;
        info_.sourceChannels = head ? uint32_t(head->channel_count) : 2;
        info_.ctype = kCtypeOpus;
        info_.plugin = BuiltinPlugin::Codecs;
        const ogg_int64_t total = op_pcm_total(of_, -1);
        if (total >= 0) length_ = uint64_t(total);
    }
    ~OpusDecoder() override { op_free(of_); }

    const DecoderInfo& info() const override { return info_; }
    std::optional<uint64_t> length() const override { return length_; }

    size_t read(float* out, size_t frames) override {
        if (length_ && frames > *length_ - pos_) frames = size_t(*length_ - pos_);
        size_t done = 0;
        // Holes give nothing; a bound keeps hostile pages from spinning here.
        for (int idle = 0; done < frames && !failed_ && idle < 1000;) {
            const int want = int(std::min<size_t>(frames - done, 1u << 16));
            const int got = op_read_float_stereo(of_, out + 2 * done, 2 * want);
            if (got == OP_HOLE) {
                ++idle;
            } else if (got < 0) {
                // Never read on after an error: the stream ends here.
                failed_ = true;
                if (done == 0) throw Error(BASS_ERROR_CODEC, "corrupt Opus data");
            } else if (got == 0) {
                break;
            } else {
                idle = 0;
                done += size_t(got), pos_ += uint64_t(got);
            }
        }
        return done;
    }

    bool seek(uint64_t frame) override {
        if (failed_ || (length_ && frame > *length_)) return false;
        if (!(length_ && frame == *length_) && op_pcm_seek(of_, ogg_int64_t(frame)) != 0) return false;
        pos_ = frame;
        return true;
    }

private:
    std::unique_ptr<ByteSource> source_;
    OggOpusFile* of_ = nullptr;
    DecoderInfo info_;
    std::optional<uint64_t> length_;
    uint64_t pos_ = 0;
    bool failed_ = false;  // libopusfile reported an error: read no further
};

}  // namespace

std::unique_ptr<Decoder> openOpus(std::unique_ptr<ByteSource> source) {
    return std::make_unique<OpusDecoder>(std::move(source));
}

}  // namespace dravius::audio

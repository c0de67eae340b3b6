// FLAC, native and in Ogg, through libFLAC: exact length from the stream
// information, exact seeks (libFLAC's absolute seek delivers the frame from
// the sample asked for), samples scaled from their bit depth to [-1, 1)
// exactly as a lossless decode must (every value of up to 24 bits is exact
// in a float).
//
// Decoding pushes whole frames through the write callback; they wait in
// `pending_` (stereo) until read() takes them.
#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <vector>

#include "audio/decoders/codec_formats.h"
#include "audio/decoders/downmix.h"
#include "audio/decoders/openers.h"
#include "audio/decoders/pending_frames.h"
#include "audio/error.h"

namespace dravius::audio {

namespace {

class FlacDecoder final : public Decoder {
public:
    FlacDecoder(std::unique_ptr<ByteSource> source, bool ogg) : source_(std::move(source)) {
        dec_ = FLAC__stream_decoder_new();
        if (!dec_) fail(BASS_ERROR_MEM);
        FLAC__stream_decoder_set_md5_checking(dec_, false);
        const auto init = ogg ? FLAC__stream_decoder_init_ogg_stream : FLAC__stream_decoder_init_stream;
        if (!source_->seek(0) || init(dec_, readCb, seekCb, tellCb, lengthCb, eofCb, writeCb, metadataCb, errorCb,
                                      this) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
            !FLAC__stream_decoder_process_until_end_of_metadata(dec_) || info_.rate == 0) {
            FLAC__stream_decoder_delete(dec_);
            fail(BASS_ERROR_FILEFORM);
        }
        info_.ctype = ogg ? kCtypeOggFlac : kCtypeFlac;
        info_.safeSamples = true;  // integers scaled into [-1, 1)
        info_.plugin = BuiltinPlugin::Codecs;
    }
    ~FlacDecoder() override { FLAC__stream_decoder_delete(dec_); }

    const DecoderInfo& info() const override { return info_; }
    std::optional<uint64_t> length() const override { return length_; }

    size_t read(float* out, size_t frames) override {
        if (length_ && frames > *length_ - pos_) frames = size_t(*length_ - pos_);
        bool failed = false;
        const size_t done = pending_.read(out, frames, [&] {
            if (broken_ || FLAC__stream_decoder_get_state(dec_) == FLAC__STREAM_DECODER_END_OF_STREAM) return false;
            if (!FLAC__stream_decoder_process_single(dec_) || broken_) {
                failed = broken_ = true;  // decode no further; what came out still plays
                return pending_.left() > 0;
            }
            return true;
        });
        if (done == 0 && failed) throw Error(BASS_ERROR_CODEC, "corrupt FLAC data");
        pos_ += done;
        return done;
    }

    bool seek(uint64_t frame) override {
        if (length_ && frame > *length_) return false;
        pending_.clear();
        if (length_ && frame == *length_) {  // the next read returns 0
            pos_ = frame;
            return true;
        }
        if (!FLAC__stream_decoder_seek_absolute(dec_, frame)) {
            // libFLAC needs a flush after a failed seek before it decodes again.
            FLAC__stream_decoder_flush(dec_);
            pending_.clear();
            return false;
        }
        broken_ = false;
        pos_ = frame;
        return true;
    }

private:
    static FLAC__StreamDecoderReadStatus readCb(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                void* self) {
        auto* d = static_cast<FlacDecoder*>(self);
        *bytes = d->source_->read(buffer, *bytes);
        return *bytes ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    static FLAC__StreamDecoderSeekStatus seekCb(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self) {
        return static_cast<FlacDecoder*>(self)->source_->seek(offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                       : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    static FLAC__StreamDecoderTellStatus tellCb(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self) {
        *offset = static_cast<FlacDecoder*>(self)->source_->tell();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderLengthStatus lengthCb(const FLAC__StreamDecoder*, FLAC__uint64* length, void* self) {
        const auto size = static_cast<FlacDecoder*>(self)->source_->size();
        if (!size) return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
        *length = *size;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    static FLAC__bool eofCb(const FLAC__StreamDecoder*, void* self) {
        const ByteSource& s = *static_cast<FlacDecoder*>(self)->source_;
        return s.size() && s.tell() >= *s.size();
    }
    static void metadataCb(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* self) {
        auto* d = static_cast<FlacDecoder*>(self);
        if (m->type != FLAC__METADATA_TYPE_STREAMINFO || d->info_.rate) return;
        const auto& si = m->data.stream_info;
        if (si.sample_rate == 0 || si.channels == 0 || si.bits_per_sample < 4) return;
        d->info_.rate = si.sample_rate;
        d->info_.sourceChannels = si.channels;
        d->info_.origres = si.bits_per_sample;
        if (si.total_samples) d->length_ = si.total_samples;
        d->matrix_ = stereoMatrix(si.channels, ChannelOrder::Wave);
    }
    static void errorCb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {
        // Lost sync or a bad frame: libFLAC skips to the next frame, and the
        // frames it could not decode are missing from the stream.
    }
    static FLAC__StreamDecoderWriteStatus writeCb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[], void* self) {
        auto* d = static_cast<FlacDecoder*>(self);
        const unsigned channels = frame->header.channels;
        // A frame must match the stream it claims to belong to.
        if (channels != d->info_.sourceChannels || frame->header.bits_per_sample != d->info_.origres) {
            d->broken_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const size_t n = frame->header.blocksize;
        const float scale = 1.0f / float(1u << (d->info_.origres - 1));
        if (channels <= 2) {  // straight to stereo, mono doubled
            float* out = d->pending_.append(n);
            const FLAC__int32* right = buffer[channels - 1];
            for (size_t i = 0; i < n; ++i) {
                out[2 * i] = float(buffer[0][i]) * scale;
                out[2 * i + 1] = float(right[i]) * scale;
            }
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        d->planar_.resize(size_t(channels) * n);
        d->rows_.resize(channels);
        for (unsigned c = 0; c < channels; ++c) {
            float* row = d->planar_.data() + size_t(c) * n;
            for (size_t i = 0; i < n; ++i) row[i] = float(buffer[c][i]) * scale;
            d->rows_[c] = row;
        }
        planarToStereo(d->matrix_, d->rows_.data(), n, d->pending_.append(n));
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    std::unique_ptr<ByteSource> source_;
    FLAC__StreamDecoder* dec_ = nullptr;
    DecoderInfo info_;
    std::optional<uint64_t> length_;
    StereoMatrix matrix_;
    uint64_t pos_ = 0;
    bool broken_ = false;         // a frame did not fit the stream: decode no further
    PendingFrames pending_;       // decoded frames not yet read
    std::vector<float> planar_;   // one frame, channel after channel
    std::vector<const float*> rows_;
};

}  // namespace

std::unique_ptr<Decoder> openFlac(std::unique_ptr<ByteSource> source, bool ogg) {
    return std::make_unique<FlacDecoder>(std::move(source), ogg);
}

}  // namespace dravius::audio

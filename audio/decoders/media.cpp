// AAC (ADTS, and in MP4/M4A) and Windows Media Audio (in ASF) through
// FFmpeg's libavformat and libavcodec: the library's "media foundation" kind
// (BASS_CTYPE_STREAM_MF), whose wave format names the codec.
//
// Gapless where the container says so: an iTunSMPB tag (encoder delay,
// padding, sample count) or an MP4 edit list (libavformat marks the delay on
// the first packet and gives the edited duration) trims the start and the
// end. For AAC the decoder's own trimming is off (AV_CODEC_FLAG2_SKIP_MANUAL):
// the trimming is ours, counted in the decoder's raw output. WMA's decoder
// trims as it knows to (it drops its first two frames, again after every
// flush).
//
// The length without decoding where the packets tell it: an AAC packet is
// one frame of the codec's fixed size; WMA 1 and 2 without the bit reservoir
// give one frame of the codec's frame length per block (block_align bytes),
// and one more when the decoder is drained. WMA with the bit reservoir (its
// frames span packets, and how many a packet completes depends on where the
// last one ended), WMA Pro and Lossless are decoded once at open to count.
//
// Exact seeks: every packet read in order leaves an entry in `index_` (its
// place in the file and the raw frame its output starts at, when decoding
// starts at it). A seek goes to the entry a pre-roll before the target (the
// codecs overlap their frames, so one frame's output depends on the one
// before), decodes and drops up to the target; beyond what has been decoded,
// on from the last entry. Where only decoding counts the frames, seeks
// decode from the start.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <mutex>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/decoders/downmix.h"
#include "audio/decoders/openers.h"
#include "audio/error.h"
#include "audio/sample_format.h"

namespace dravius::audio {

namespace {

constexpr int kIoBytes = 32 * 1024;
constexpr uint64_t kPreroll = 4096;  // raw frames decoded and dropped before a seek's target

int readPacket(void* user, uint8_t* dst, int bytes) {
    const size_t n = static_cast<ByteSource*>(user)->read(dst, size_t(std::max(bytes, 0)));
    return n ? int(n) : AVERROR_EOF;
}

int64_t seekPacket(void* user, int64_t offset, int whence) {
    auto& source = *static_cast<ByteSource*>(user);
    if (whence & AVSEEK_SIZE) return source.size() ? int64_t(*source.size()) : -1;
    const auto to = seekSource(source, offset, whence & ~AVSEEK_FORCE);
    return to ? int64_t(*to) : -1;
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t waveTag(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_AAC: return 0x1610;
        case AV_CODEC_ID_WMAV1: return 0x0160;
        case AV_CODEC_ID_WMAV2: return 0x0161;
        case AV_CODEC_ID_WMAPRO: return 0x0162;
        case AV_CODEC_ID_WMALOSSLESS: return 0x0163;
        default: return 0;
    }
}

// Channel `c` of `f` (its `channels`) as `n` floats in `row`, for the
// integer formats the WMA decoders give.
void convertRow(const AVFrame* f, int c, int channels, int n, float* row) {
    const auto fmt = AVSampleFormat(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    const uint8_t* base = f->extended_data[planar ? c : 0];
    const int first = planar ? 0 : c, step = planar ? 1 : channels;
    switch (av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_FLT:
            for (int i = 0; i < n; ++i) row[i] = reinterpret_cast<const float*>(base)[first + i * step];
            break;
        case AV_SAMPLE_FMT_S16:
            for (int i = 0; i < n; ++i) row[i] = reinterpret_cast<const int16_t*>(base)[first + i * step] / 32768.0f;
            break;
        case AV_SAMPLE_FMT_S32:
            for (int i = 0; i < n; ++i)
                row[i] = float(reinterpret_cast<const int32_t*>(base)[first + i * step] / 2147483648.0);
            break;
        default: std::fill_n(row, n, 0.0f); break;
    }
}

class MediaDecoder final : public Decoder {
public:
    MediaDecoder(std::unique_ptr<ByteSource> source, const char* format) : source_(std::move(source)) {
        try {
            open(format);
            if (live_) {
                if (!openCodec()) fail(BASS_ERROR_FILEFORM);
            } else {
                scan();
                if (index_.empty() || !goTo(0)) fail(BASS_ERROR_FILEFORM);
            }
        } catch (...) {
            close();
            throw;
        }
    }
    ~MediaDecoder() override { close(); }

    const DecoderInfo& info() const override { return info_; }
    std::optional<uint64_t> length() const override {
        if (live_) return std::nullopt;
        return length_;
    }
    bool seekable() const override { return !live_; }

    size_t read(float* out, size_t frames) override {
        if (!live_) frames = size_t(std::min<uint64_t>(frames, length_ - pos_));
        size_t done = 0;
        while (done < frames && (left_ > 0 || decodeMore())) done += take(out + 2 * done, frames - done);
        if (live_) {
            if (done == 0 && failed_) throw Error(BASS_ERROR_CODEC, "undecodable media data");
            pos_ += done;
            return done;
        }
        if (done < frames) {
            if (failed_ && done == 0 && pos_ == 0) throw Error(BASS_ERROR_CODEC, "undecodable media data");
            // The decoder ended short of the length the container gives: the
            // rest is silence, so the stream lasts exactly its length.
            std::fill_n(out + 2 * done, 2 * (frames - done), 0.0f);
        }
        pos_ += frames;
        return frames;
    }

    bool seek(uint64_t frame) override {
        if (live_) return frame == pos_;
        if (frame > length_) return false;
        const uint64_t raw = frame + skip_;
        // The last entry a pre-roll before the target.
        size_t e = 0;
        while (fixedFrames_ && e + 1 < index_.size() && index_[e + 1].raw + kPreroll <= raw) ++e;
        // Should the demuxer not find that packet again, the start always does.
        if (!goTo(e) && (e == 0 || !goTo(0))) return false;
        while (rawOut_ <= raw) {
            left_ = 0;
            if (!decodeMore()) break;
        }
        // What frame_ has left starts at raw frame rawOut_ - left_: drop what
        // comes before the target.
        const uint64_t start = rawOut_ - left_;
        if (start < raw) drop(size_t(raw - start));
        pos_ = frame;
        return true;
    }

private:
    struct Entry {
        int64_t pos;       // the packet's byte offset in the file (-1: unknown)
        int64_t pts;       // its time stamp in the stream's time base
        uint64_t raw;      // the raw decoded frame its output starts at
    };

    void open(const char* format) {
        // libav* report damaged data on standard error; the library says
        // nothing there (its callers get error codes).
        static std::once_flag quiet;
        std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
        if (!source_->seek(0)) fail(BASS_ERROR_FILEOPEN);
        live_ = !source_->size();
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBytes));
        io_ = buffer ? avio_alloc_context(buffer, kIoBytes, 0, source_.get(), readPacket, nullptr, seekPacket) : nullptr;
        if (!io_) {
            av_free(buffer);
            fail(BASS_ERROR_MEM);
        }
        fmt_ = avformat_alloc_context();
        if (!fmt_) fail(BASS_ERROR_MEM);
        fmt_->pb = io_;
        fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&fmt_, nullptr, av_find_input_format(format), nullptr) < 0) {
            fmt_ = nullptr;  // freed by libavformat on failure
            fail(BASS_ERROR_FILEFORM);
        }
        if (avformat_find_stream_info(fmt_, nullptr) < 0) fail(BASS_ERROR_FILEFORM);
        stream_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream_ < 0) fail(BASS_ERROR_FILEFORM);
        const AVCodecParameters* par = fmt_->streams[stream_]->codecpar;
        const uint16_t tag = waveTag(par->codec_id);
        const int channels = par->ch_layout.nb_channels;
        if (!tag || par->sample_rate <= 0 || channels < 1 || channels > int(StereoMatrix::kMaxChannels))
            fail(BASS_ERROR_FILEFORM);
        if (!openCodec()) fail(BASS_ERROR_FILEFORM);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!packet_ || !frame_) fail(BASS_ERROR_MEM);
        info_.rate = uint32_t(par->sample_rate);
        info_.sourceChannels = uint32_t(channels);
        info_.ctype = BASS_CTYPE_STREAM_MF;
        info_.safeSamples = true;  // made so as take() interleaves them
        WAVEFORMATEX wf{};
        wf.wFormatTag = tag;
        wf.nChannels = WORD(channels);
        wf.nSamplesPerSec = DWORD(par->sample_rate);
        wf.nAvgBytesPerSec = DWORD(par->bit_rate / 8);
        wf.nBlockAlign = WORD(par->block_align);
        wf.wBitsPerSample = WORD(par->bits_per_coded_sample);
        info_.waveFormat = wf;
        matrix_ = stereoMatrix(unsigned(channels), ChannelOrder::Wave);
    }

    // A fresh decoder: a flushed one keeps some state of what it decoded
    // last (AAC's window shape), so the start is decoded by a new one,
    // exactly as at the first play.
    bool openCodec() {
        avcodec_free_context(&ctx_);
        const AVCodecParameters* par = fmt_->streams[stream_]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        ctx_ = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!ctx_ || avcodec_parameters_to_context(ctx_, par) < 0) return false;
        // AAC's trimming is ours (from the container); WMA's, the decoder's.
        if (par->codec_id == AV_CODEC_ID_AAC && !live_) ctx_->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
        return avcodec_open2(ctx_, codec, nullptr) >= 0;
    }

    // The raw frames the decoder gives for each packet, where the packet
    // alone tells: `perUnit` for every `unitBytes` of it (0: the whole
    // packet is one unit), `drained` more at the end, `dropped` of them all
    // trimmed by the decoder itself at the start. perUnit 0: only decoding
    // tells.
    struct PacketFrames {
        uint64_t perUnit = 0;
        int unitBytes = 0;
        uint64_t drained = 0;
        uint64_t dropped = 0;
    };

    PacketFrames packetFrames() const {
        const AVCodecParameters* par = fmt_->streams[stream_]->codecpar;
        if (ctx_->frame_size > 0) return {uint64_t(ctx_->frame_size), 0, 0, 0};  // AAC
        const bool v1 = par->codec_id == AV_CODEC_ID_WMAV1;
        if (!v1 && par->codec_id != AV_CODEC_ID_WMAV2) return {};
        // The codec's options word (in the extradata after the first 2 or 4
        // bytes); 0x0002 is the bit reservoir.
        const int at = v1 ? 2 : 4;
        const int options = par->extradata_size >= at + 2 ? par->extradata[at] | par->extradata[at + 1] << 8 : 0;
        if ((options & 0x0002) || par->block_align <= 0) return {};
        // The frame length of WMA 1 and 2, by the sample rate alone.
        const int rate = par->sample_rate;
        const uint64_t frameLen = rate <= 16000 ? 512 : rate <= 22050 || (v1 && rate <= 32000) ? 1024 : 2048;
        return {frameLen, par->block_align, frameLen, 2 * frameLen};
    }

    // Reads every packet once (no decoding where the packets tell their
    // frames) for the length: the raw frames they hold, less the trimming
    // the container declares.
    void scan() {
        AVStream* st = fmt_->streams[stream_];
        const PacketFrames per = packetFrames();
        fixedFrames_ = per.perUnit > 0;
        const bool samplesBase = st->time_base.num == 1 && st->time_base.den == ctx_->sample_rate;
        // MP4 lists every packet in its header: their count tells the raw
        // frames, and only the first packet (its delay) need be read.
        const int listed = avformat_index_get_entries_count(st);
        const bool fromList = fixedFrames_ && per.unitBytes == 0 && samplesBase && listed > 0 &&
                              std::strstr(fmt_->iformat->name, "mp4");
        uint64_t raw = 0;
        bool first = true;
        while (av_read_frame(fmt_, packet_) >= 0) {
            if (packet_->stream_index == stream_) {
                if (first) {
                    size_t n = 0;
                    const uint8_t* skip = av_packet_get_side_data(packet_, AV_PKT_DATA_SKIP_SAMPLES, &n);
                    if (skip && n >= 4) skip_ = le32(skip);
                    first = false;
                    if (fromList) {
                        index_.push_back({packet_->pos, packet_->pts, 0});
                        raw = uint64_t(listed) * per.perUnit;
                        av_packet_unref(packet_);
                        break;
                    }
                }
                // AAC's entries are made as its packets are decoded; WMA's
                // output lags its packets, so the packets place their own.
                if (index_.empty() || per.unitBytes > 0) index_.push_back({packet_->pos, packet_->pts, raw});
                if (!fixedFrames_) {
                    raw += countByDecoding(packet_);
                } else if (per.unitBytes > 0) {
                    raw += uint64_t(packet_->size / per.unitBytes) * per.perUnit;
                } else {
                    raw += per.perUnit;  // what the decoder gives, whatever the container's durations say
                }
            }
            av_packet_unref(packet_);
        }
        if (!fixedFrames_) raw += countByDecoding(nullptr);  // what the decoder still holds
        raw += per.drained;
        raw = raw > per.dropped ? raw - per.dropped : 0;
        uint64_t frames = raw > skip_ ? raw - skip_ : 0;
        // The edited duration of an MP4 track, in frames.
        if (samplesBase && st->duration > 0 && uint64_t(st->duration) < frames) frames = uint64_t(st->duration);
        applyItunSmpb(raw, frames);
        length_ = frames;
    }

    // The frames the decoder gives for `packet` (null: drains it).
    uint64_t countByDecoding(const AVPacket* packet) {
        uint64_t n = 0;
        if (avcodec_send_packet(ctx_, packet) >= 0)
            while (avcodec_receive_frame(ctx_, frame_) == 0) {
                n += uint64_t(std::max(frame_->nb_samples, 0));
                av_frame_unref(frame_);
            }
        return n;
    }

    // iTunes' gapless tag: " 00000000 DELAY PADDING COUNT ...", hexadecimal;
    // it can only trim the `raw` frames the packets hold, never add to them.
    void applyItunSmpb(uint64_t raw, uint64_t& frames) {
        const AVDictionaryEntry* tag = av_dict_get(fmt_->metadata, "iTunSMPB", nullptr, 0);
        if (!tag) tag = av_dict_get(fmt_->streams[stream_]->metadata, "iTunSMPB", nullptr, 0);
        unsigned zero = 0, delay = 0, padding = 0;
        unsigned long long count = 0;
        if (!tag || std::sscanf(tag->value, " %x %x %x %llx", &zero, &delay, &padding, &count) != 4 || count == 0 ||
            delay >= raw)
            return;
        skip_ = delay;
        frames = std::min<uint64_t>(count, raw - delay);
    }

    // To index entry `e`: a seek near its packet, packets skipped up to it;
    // its packet is decoded next. False when the demuxer cannot get there.
    bool goTo(size_t e) {
        const Entry& to = index_[e];
        const bool byPts = to.pts != AV_NOPTS_VALUE;
        const int64_t at = byPts ? to.pts : to.pos;
        if (avformat_seek_file(fmt_, stream_, INT64_MIN, at, at, byPts ? 0 : AVSEEK_FLAG_BYTE) < 0 &&
            (e != 0 || avformat_seek_file(fmt_, stream_, INT64_MIN, INT64_MIN, INT64_MIN, 0) < 0))
            return false;
        resetDecoding(to.raw);
        while (nextPacket()) {
            const bool match = packet_->pos == to.pos && packet_->pts == to.pts;
            if (match) {
                held_ = true;
                nextEntry_ = e;
                return true;
            }
            const bool past = to.pos >= 0 ? packet_->pos > to.pos : to.pts != AV_NOPTS_VALUE && packet_->pts > to.pts;
            av_packet_unref(packet_);
            if (past) break;
        }
        return false;
    }

    void resetDecoding(uint64_t raw) {
        bool ok = true;
        if (raw != 0) avcodec_flush_buffers(ctx_);
        else ok = openCodec();
        left_ = 0;
        rawOut_ = raw;
        av_packet_unref(packet_);
        held_ = false;
        ended_ = failed_ = !ok;
    }

    // Decodes the next frame into frame_ (once all it held has been taken),
    // dropping what lies before the start trim. False at the end.
    bool decodeMore() {
        while (left_ == 0) {
            if (ended_) return false;
            const int got = avcodec_receive_frame(ctx_, frame_);
            if (got == 0) {
                takeFrame();
                continue;
            }
            if (got == AVERROR_EOF) {
                ended_ = true;
                return false;
            }
            if (got != AVERROR(EAGAIN)) return stop();
            if (!held_ && !nextPacket()) {
                avcodec_send_packet(ctx_, nullptr);  // drain
                continue;
            }
            held_ = false;
            record();
            const int sent = avcodec_send_packet(ctx_, packet_);
            av_packet_unref(packet_);
            // A packet the decoder refuses is skipped, as players do; one
            // that breaks it ends the stream.
            if (sent < 0 && sent != AVERROR_INVALIDDATA) return stop();
        }
        return true;
    }

    bool stop() {
        failed_ = ended_ = true;
        return false;
    }

    bool nextPacket() {
        av_packet_unref(packet_);  // a packet held back by a seek is dropped
        while (av_read_frame(fmt_, packet_) >= 0) {
            if (packet_->stream_index == stream_) return true;
            av_packet_unref(packet_);
        }
        return false;
    }

    // The packet about to be decoded starts at rawOut_ (these codecs give
    // each packet's output before taking the next).
    void record() {
        if (nextEntry_ < index_.size()) {
            ++nextEntry_;
            return;
        }
        index_.push_back({packet_->pos, packet_->pts, rawOut_});
        nextEntry_ = index_.size();
    }

    // Takes up the frame just received: its channels as float rows, less
    // what lies before the start trim.
    void takeFrame() {
        const int n = frame_->nb_samples, channels = frame_->ch_layout.nb_channels;
        if (n <= 0 || channels != int(info_.sourceChannels)) {
            av_frame_unref(frame_);
            return;
        }
        if (frame_->format == AV_SAMPLE_FMT_FLTP) {  // AAC's and WMA's: the decoder's own rows
            for (int c = 0; c < channels; ++c) rows_[size_t(c)] = reinterpret_cast<const float*>(frame_->extended_data[c]);
        } else {
            planar_.resize(size_t(channels) * size_t(n));
            for (int c = 0; c < channels; ++c) {
                float* row = planar_.data() + size_t(c) * size_t(n);
                convertRow(frame_, c, channels, n, row);
                rows_[size_t(c)] = row;
            }
        }
        at_ = 0;
        left_ = size_t(n);
        // The start trim, counted in raw frames.
        if (rawOut_ < skip_) drop(size_t(std::min<uint64_t>(skip_ - rawOut_, uint64_t(n))));
        rawOut_ += uint64_t(n);
    }

    // Up to `frames` of the frame taken up into `out`, as stereo made safe
    // for the chain in this one copy.
    size_t take(float* out, size_t frames) {
        const size_t n = std::min(left_, frames);
        std::array<const float*, StereoMatrix::kMaxChannels> rows;
        for (unsigned c = 0; c < info_.sourceChannels; ++c) rows[c] = rows_[c] + at_;
        planarToStereo(matrix_, rows.data(), n, out, SafeSample{});
        drop(n);
        return n;
    }

    void drop(size_t frames) {
        const size_t n = std::min(left_, frames);
        at_ += n;
        left_ -= n;
    }

    void close() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&ctx_);
        if (fmt_) avformat_close_input(&fmt_);
        if (io_) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
    }

    std::unique_ptr<ByteSource> source_;
    // A source of unknown size (a radio): decoded as it comes, with no
    // length, trimming or seeks.
    bool live_ = false;
    AVIOContext* io_ = nullptr;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* ctx_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    DecoderInfo info_;
    StereoMatrix matrix_;
    uint64_t length_ = 0;
    uint64_t skip_ = 0;    // raw frames trimmed at the start
    uint64_t pos_ = 0;     // frames given out (after the trim)
    uint64_t rawOut_ = 0;  // raw frames the decoder has given since the start
    // Each packet gives a fixed number of frames, at once (AAC): a packet's
    // place tells where its frames go. Not so for WMA, whose decoder holds a
    // frame back and whose packets differ: seeks there decode from the start.
    bool fixedFrames_ = false;
    std::vector<Entry> index_;
    size_t nextEntry_ = 0;  // the entry the next packet decoded corresponds to
    bool held_ = false;      // packet_ holds the next packet, read by a seek
    bool ended_ = false;
    bool failed_ = false;
    // The frame being given out (frame_, or planar_ converted from it): its
    // channels' rows, `left_` frames from `at_` on not yet given out.
    std::array<const float*, StereoMatrix::kMaxChannels> rows_{};
    size_t at_ = 0;
    size_t left_ = 0;
    std::vector<float> planar_;
};

}  // namespace

std::unique_ptr<Decoder> openMedia(std::unique_ptr<ByteSource> source, const char* format) {
    return std::make_unique<MediaDecoder>(std::move(source), format);
}

}  // namespace dravius::audio

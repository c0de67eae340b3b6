/*
 * Decodes whole audio files with six codec libraries and passes the result to a callback as
 * interleaved stereo floats. Each function opens its own handle, reads block by block, turns the
 * library's layout into left-right pairs and releases the handle at the end. Most of them pull
 * blocks in a loop; libFLAC instead pushes frames into a write callback, which reaches the sink
 * through a small context struct. The functions share no state, and each reuses its block buffer,
 * so a sink must copy what it wants to keep.
 */
#include "bare_decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <FLAC/stream_decoder.h>
#include <mpg123.h>
#include <opus/opusfile.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <stdexcept>
#include <vector>

namespace dravius::audio::reference {

void decodeSndfile(const std::string& path, const StereoSink& sink, size_t blockFrames) {
    // libsndfile expects the format field to be zero when it opens a file for reading, except for
    // raw data.
    SF_INFO si{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &si);
    if (!sf) throw std::runtime_error("libsndfile cannot open " + path);
    if (si.channels != 1 && si.channels != 2) {
        sf_close(sf);
        throw std::runtime_error("reference: mono or stereo only");
    }
    // The second buffer is needed only to double mono; for stereo it stays empty and the raw block
    // goes to the sink directly.
    std::vector<float> raw(blockFrames * size_t(si.channels)), stereo(si.channels == 1 ? 2 * blockFrames : 0);
    for (sf_count_t got; (got = sf_readf_float(sf, raw.data(), sf_count_t(blockFrames))) > 0;) {
        if (si.channels == 2) {
            sink(raw.data(), size_t(got));
            continue;
        }
        // A mono sample is copied to both sides at full level: 0.25 becomes the pair 0.25, 0.25.
        for (size_t i = 0; i < size_t(got); ++i) stereo[2 * i] = stereo[2 * i + 1] = raw[i];
        sink(stereo.data(), size_t(got));
    }
    sf_close(sf);
}

void decodeMpg123(const std::string& path, const StereoSink& sink, size_t blockFrames) {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    // Gapless mode cuts the encoder's delay and padding where the file tells them, and forced
    // stereo doubles mono, so the loop below needs no case for it.
    mpg123_param(mh, MPG123_FLAGS, MPG123_GAPLESS | MPG123_FORCE_STEREO | MPG123_QUIET, 0);
    // Clears the accepted formats, then allows only stereo float at each rate the library knows.
    // The file keeps its own rate, and the buffer can be read as float pairs.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t n = 0;
    mpg123_rates(&rates, &n);
    for (size_t i = 0; i < n; ++i) mpg123_format(mh, rates[i], MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open(mh, path.c_str()) != MPG123_OK) {
        mpg123_delete(mh);
        throw std::runtime_error("mpg123 cannot open " + path);
    }
    std::vector<float> buf(2 * blockFrames);
    for (;;) {
        size_t done = 0;
        const int ret = mpg123_read(mh, reinterpret_cast<unsigned char*>(buf.data()), buf.size() * sizeof(float), &done);
        // The count is in bytes, 8 to a frame. It is handled before the status, because a call
        // that does not return MPG123_OK may still have delivered samples.
        if (done > 0) sink(buf.data(), done / (2 * sizeof(float)));
        // MPG123_NEW_FORMAT only announces the output format, normally before the first samples,
        // so reading must go on after it.
        if (ret != MPG123_OK && ret != MPG123_NEW_FORMAT) break;
    }
    mpg123_delete(mh);
}

void decodeVorbis(const std::string& path, const StereoSink& sink, size_t blockFrames) {
    OggVorbis_File vf;
    // From the first byte: a chain may be left in its last link after the
    // open, and a seek to frame 0 would skip what a stream holds at negative
    // times.
    if (ov_fopen(path.c_str(), &vf) != 0) throw std::runtime_error("vorbisfile cannot open " + path);
    ov_raw_seek(&vf, 0);
    std::vector<float> stereo(2 * blockFrames);
    for (;;) {
        float** pcm = nullptr;
        int link = 0;
        const long got = ov_read_float(&vf, &pcm, int(blockFrames), &link);
        // OV_HOLE marks a gap in the data and is negative, so it must be caught before the test
        // that ends the loop.
        if (got == OV_HOLE) continue;
        if (got <= 0) break;
        // Looked up for each block, since links of a chain may differ in channels. With mono, both
        // sides read row 0.
        const int right = ov_info(&vf, link)->channels > 1 ? 1 : 0;
        for (size_t i = 0; i < size_t(got); ++i) {  // interleave, as a player must
            stereo[2 * i] = pcm[0][i];
            stereo[2 * i + 1] = pcm[right][i];
        }
        sink(stereo.data(), size_t(got));
    }
    ov_clear(&vf);
}

namespace {

// Carries the caller's sink through libFLAC's untyped user pointer. The sink is borrowed, and the
// vector keeps its memory from frame to frame.
struct FlacSink {
    const StereoSink* sink;
    std::vector<float> stereo;
};

FLAC__StreamDecoderWriteStatus flacWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                         const FLAC__int32* const buffer[], void* user) {
    auto* s = static_cast<FlacSink*>(user);
    const unsigned channels = frame->header.channels;
    if (channels > 2) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    // Full scale depends on the bit depth: at 16 bits the divisor is 32768, so 16384 becomes 0.5;
    // at 24 bits it is 8388608.
    const float scale = 1.0f / float(1u << (frame->header.bits_per_sample - 1));
    const size_t n = frame->header.blocksize;
    s->stereo.resize(2 * n);
    for (size_t i = 0; i < n; ++i) {
        s->stereo[2 * i] = float(buffer[0][i]) * scale;
        // The last channel is the right one in stereo and the only one in mono, so no separate
        // case is needed.
        s->stereo[2 * i + 1] = float(buffer[channels - 1][i]) * scale;
    }
    (*s->sink)(s->stereo.data(), n);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC refuses to initialise without an error callback, so an empty one is supplied.
void flacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

}  // namespace

void decodeFlac(const std::string& path, const StereoSink& sink, size_t) {
    FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
    FlacSink s{&sink, {}};
    // libFLAC has separate entry points for native and Ogg streams, and the name alone decides
    // here: tone.oga goes to the Ogg one, any other ending to the native one.
    const bool ogg = path.size() > 4 && path.compare(path.size() - 4, 4, ".oga") == 0;
    const auto init = ogg ? FLAC__stream_decoder_init_ogg_file : FLAC__stream_decoder_init_file;
    if (init(dec, path.c_str(), flacWrite, nullptr, flacError, &s) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        FLAC__stream_decoder_delete(dec);
        throw std::runtime_error("libFLAC cannot open " + path);
    }
    // Calls flacWrite for each frame before it returns, so the context on this stack outlives its
    // use.
    FLAC__stream_decoder_process_until_end_of_stream(dec);
    FLAC__stream_decoder_delete(dec);
}

void decodeOpus(const std::string& path, const StereoSink& sink, size_t blockFrames) {
    OggOpusFile* of = op_open_file(path.c_str(), nullptr);
    if (!of) throw std::runtime_error("libopusfile cannot open " + path);
    std::vector<float> stereo(2 * blockFrames);
    // The buffer size is given in floats but the result counts frames: 960 returned means 1920
    // floats written. Zero is the end of the stream.
    for (int got; (got = op_read_float_stereo(of, stereo.data(), int(stereo.size()))) != 0;) {
        if (got == OP_HOLE) continue;
        if (got < 0) break;
        sink(stereo.data(), size_t(got));
    }
    op_free(of);
}

void decodeMedia(const std::string& path, const StereoSink& sink, size_t) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("libavformat cannot open " + path);
    avformat_find_stream_info(fmt, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext* ctx = stream >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    // The order matters: the context needs the stream's parameters before the codec opens. A file
    // without an audio stream leaves the context null and stops at the first test.
    if (!ctx || avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar) < 0 ||
        avcodec_open2(ctx, codec, nullptr) < 0 || ctx->ch_layout.nb_channels > 2) {
        avcodec_free_context(&ctx);
        avformat_close_input(&fmt);
        throw std::runtime_error("libavcodec cannot decode " + path);
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<float> stereo;
    // One packet may give no frame or several, so frames are taken until the decoder has none
    // ready. The final flush uses the same code.
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            const int n = frame->nb_samples, ch = frame->ch_layout.nb_channels;
            stereo.resize(2 * size_t(n));
            const auto fmtId = AVSampleFormat(frame->format);
            if (fmtId == AV_SAMPLE_FMT_FLTP) {  // AAC's and WMA's: interleave the rows
                const auto* l = reinterpret_cast<const float*>(frame->extended_data[0]);
                const auto* r = reinterpret_cast<const float*>(frame->extended_data[ch > 1 ? 1 : 0]);
                for (int i = 0; i < n; ++i) stereo[2 * size_t(i)] = l[i], stereo[2 * size_t(i) + 1] = r[i];
                sink(stereo.data(), size_t(n));
                av_frame_unref(frame);
                continue;
            }
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c) {
                    const int from = c < ch ? c : 0;
                    const bool planar = av_sample_fmt_is_planar(fmtId);
                    const uint8_t* base = frame->extended_data[planar ? from : 0];
                    // Planar rows hold one channel each, while packed data alternates: the right
                    // sample of stereo frame 3 is at index 3 in its row, or at 3 * 2 + 1 = 7 when
                    // packed.
                    const int at = planar ? i : i * ch + from;
                    float v = 0;
                    switch (av_get_packed_sample_fmt(fmtId)) {
                        case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(base)[at]; break;
                        case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(base)[at] / 32768.0f; break;
                        // Divides as double and narrows afterwards, so the sample is rounded to
                        // float only once.
                        case AV_SAMPLE_FMT_S32: v = float(reinterpret_cast<const int32_t*>(base)[at] / 2147483648.0); break;
                        default: break;
                    }
                    stereo[2 * size_t(i) + size_t(c)] = v;
                }
            sink(stereo.data(), size_t(n));
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == stream && avcodec_send_packet(ctx, pkt) >= 0) drain();
        av_packet_unref(pkt);
    }
    // An empty packet tells the decoder that the input is over, and the drain after it collects
    // the frames still held back. Without it the end of the file could be lost.
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
}

}  // namespace dravius::audio::reference

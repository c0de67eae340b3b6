// WAVE (RIFF, RIFX, RF64), AIFF and AIFF-C through libsndfile: PCM of every
// width, float, and every codec libsndfile decodes (ADPCM, mu-law, A-law,
// GSM 6.10...). The WAVE 'fmt ' chunk is read here as the file holds it, for
// the stream's wave-format tag and type.
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/decoders/downmix.h"
#include "audio/decoders/openers.h"
#include "audio/error.h"

namespace dravius::audio {

namespace {

constexpr uint16_t kTagPcm = 0x0001;
constexpr uint16_t kTagFloat = 0x0003;
constexpr uint16_t kTagExtensible = 0xFFFE;
// The lowest rate a file may play at: libsndfile reads an AIFF whose rate is 0
// (or a denormal) as 1 Hz, which is no recording; real ones start at a few kHz.
constexpr int kMinRate = 1000;

// ---- the WAVE 'fmt ' chunk, read by ourselves -------------------------------

struct WaveFmt {
    WAVEFORMATEX format{};
    uint16_t subTag = 0;           // EXTENSIBLE: the sub-format's tag (first field of its GUID)
    uint16_t samplesPerBlock = 0;  // block codecs (ADPCM, GSM): frames in one nBlockAlign block
    uint64_t dataBytes = 0;        // audio bytes the file really holds, 0 when unknown
};

uint32_t get32(const uint8_t* p, bool big) {
    return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
               : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}
uint16_t get16(const uint8_t* p, bool big) {
    return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

// Walks the RIFF chunks after the 12-byte header for the 'fmt ' chunk and
// the size of the 'data' chunk (cut at the end of the file).
std::optional<WaveFmt> readWaveFmt(ByteSource& src) {
    uint8_t head[12];
    if (!readAt(src, 0, head, sizeof head)) return std::nullopt;
    const bool big = std::memcmp(head, "RIFX", 4) == 0;
    const uint64_t end = src.size().value_or(UINT64_MAX);
    std::optional<WaveFmt> w;
    uint64_t at = 12;
    // A bound on the walk, so a file of zero-sized chunks cannot spin.
    for (int chunks = 0; chunks < 4096 && at + 8 <= end; ++chunks) {
        uint8_t ch[8];
        if (!readAt(src, at, ch, sizeof ch)) break;
        const uint32_t size = get32(ch + 4, big);
        if (std::memcmp(ch, "fmt ", 4) == 0 && !w) {
            if (size < 16) return std::nullopt;
            uint8_t f[40] = {};
            const size_t want = size < sizeof f ? size : sizeof f;
            if (!readAt(src, at + 8, f, want)) return std::nullopt;
            w.emplace();
            w->format.wFormatTag = get16(f, big);
            w->format.nChannels = get16(f + 2, big);
            w->format.nSamplesPerSec = get32(f + 4, big);
            w->format.nAvgBytesPerSec = get32(f + 8, big);
            w->format.nBlockAlign = get16(f + 12, big);
            w->format.wBitsPerSample = get16(f + 14, big);
            w->format.cbSize = want >= 18 ? get16(f + 16, big) : 0;
            if (w->format.wFormatTag == kTagExtensible && want >= 26) w->subTag = get16(f + 24, big);
            // ADPCM and GSM 6.10 give their frames per block right after cbSize.
            if (w->format.wFormatTag != kTagExtensible && w->format.cbSize >= 2 && want >= 20)
                w->samplesPerBlock = get16(f + 18, big);
        } else if (std::memcmp(ch, "data", 4) == 0) {
            // RF64 keeps the real size elsewhere: leave it unknown.
            if (w && size != 0xFFFFFFFFu) w->dataBytes = std::min<uint64_t>(size, end - (at + 8));
            break;
        }
        if (size == 0xFFFFFFFFu) break;
        at += 8 + uint64_t(size) + (size & 1);
    }
    return w;
}

// The frames in the whole blocks a block codec's data holds: libsndfile
// decodes a block cut short by the end of the file from stale bytes.
std::optional<uint64_t> wholeBlockFrames(const WaveFmt& w) {
    if (w.samplesPerBlock == 0 || w.format.nBlockAlign == 0 || w.dataBytes == 0) return std::nullopt;
    return w.dataBytes / w.format.nBlockAlign * w.samplesPerBlock;
}

uint32_t waveCtype(const WaveFmt& w) {
    const uint16_t tag = w.format.wFormatTag == kTagExtensible ? w.subTag : w.format.wFormatTag;
    if (tag == kTagPcm) return BASS_CTYPE_STREAM_WAV_PCM;
    if (tag == kTagFloat) return BASS_CTYPE_STREAM_WAV_FLOAT;
    return BASS_CTYPE_STREAM_WAV | tag;
}

uint32_t aiffBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW:
            return 8;
        case SF_FORMAT_PCM_16: return 16;
        case SF_FORMAT_PCM_24: return 24;
        case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: return 32;
        case SF_FORMAT_DOUBLE: return 64;
        default: return 0;
    }
}

// Plain integer PCM, which libsndfile scales into [-1, 1), and which the
// down-mix (weights summing to 1) keeps there: safe for the chain as it is.
// Float data and the compressed codecs are made safe as any decoder's output.
bool integerPcm(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_PCM_16: case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW:
            return true;
        default:
            return false;
    }
}

// ---- libsndfile over a ByteSource --------------------------------------------

sf_count_t vioLength(void* user) {
    return static_cast<sf_count_t>(static_cast<ByteSource*>(user)->size().value_or(0));
}
sf_count_t vioSeek(sf_count_t offset, int whence, void* user) {
    const auto to = seekSource(*static_cast<ByteSource*>(user), offset, whence);
    return to ? sf_count_t(*to) : -1;
}
sf_count_t vioRead(void* dst, sf_count_t bytes, void* user) {
    if (bytes <= 0) return 0;
    return static_cast<sf_count_t>(static_cast<ByteSource*>(user)->read(dst, size_t(bytes)));
}
sf_count_t vioWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t vioTell(void* user) { return static_cast<sf_count_t>(static_cast<ByteSource*>(user)->tell()); }

SF_VIRTUAL_IO kVio = {vioLength, vioSeek, vioRead, vioWrite, vioTell};

class SndfileDecoder final : public Decoder {
public:
    explicit SndfileDecoder(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {
        const std::optional<WaveFmt> fmt = readWaveFmt(*source_);
        if (!source_->seek(0)) fail(BASS_ERROR_FILEOPEN);
        SF_INFO si{};
        sf_ = sf_open_virtual(&kVio, SFM_READ, &si, source_.get());
        if (!sf_) fail(BASS_ERROR_FILEFORM);
        const int major = si.format & SF_FORMAT_TYPEMASK;
        const bool wave = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
        if ((!wave && major != SF_FORMAT_AIFF) || (wave && !fmt) || si.channels < 1 ||
            si.channels > int(StereoMatrix::kMaxChannels) || si.samplerate < kMinRate) {
            sf_close(sf_);
            fail(BASS_ERROR_FILEFORM);
        }
        info_.rate = uint32_t(si.samplerate);
        info_.sourceChannels = uint32_t(si.channels);
        info_.safeSamples = integerPcm(si.format);
        if (wave) {
            info_.ctype = waveCtype(*fmt);
            info_.origres = fmt->format.wBitsPerSample;
            info_.waveFormat = fmt->format;
        } else {
            info_.ctype = BASS_CTYPE_STREAM_AIFF;
            info_.origres = aiffBits(si.format);
        }
        if (si.frames >= 0 && si.frames < SF_COUNT_MAX) length_ = uint64_t(si.frames);
        if (wave && length_) {
            if (const auto whole = wholeBlockFrames(*fmt)) length_ = std::min(*length_, *whole);
        }
        matrix_ = stereoMatrix(info_.sourceChannels, ChannelOrder::Wave);
        if (info_.sourceChannels != 2) scratch_.resize(size_t(kChunk) * info_.sourceChannels);
    }
    ~SndfileDecoder() override { sf_close(sf_); }

    const DecoderInfo& info() const override { return info_; }
    std::optional<uint64_t> length() const override { return length_; }

    size_t read(float* out, size_t frames) override {
        if (atEnd_) return 0;
        if (length_ && frames > *length_ - pos_) frames = size_t(*length_ - pos_);
        const size_t done = readSource(out, frames);
        pos_ += done;
        return done;
    }

    bool seek(uint64_t frame) override {
        if (length_ && frame > *length_) return false;
        // To the very end: nothing to ask of the library, the next read returns 0.
        const bool end = length_ && frame == *length_;
        if (!end && sf_seek(sf_, sf_count_t(frame), SEEK_SET) < 0 && !seekByDecoding(frame)) return false;
        atEnd_ = end;
        pos_ = frame;
        return true;
    }

private:
    size_t readSource(float* out, size_t frames) {
        if (frames == 0) return 0;
        if (info_.sourceChannels == 2) {
            const sf_count_t got = sf_readf_float(sf_, out, sf_count_t(frames));
            return got > 0 ? size_t(got) : 0;
        }
        size_t done = 0;
        while (done < frames) {
            const size_t want = frames - done < kChunk ? frames - done : kChunk;
            const sf_count_t got = sf_readf_float(sf_, scratch_.data(), sf_count_t(want));
            if (got <= 0) break;
            toStereo(matrix_, scratch_.data(), size_t(got), out + 2 * done);
            done += size_t(got);
            if (size_t(got) < want) break;
        }
        return done;
    }

    // libsndfile cannot seek in some codecs (GSM 6.10 in WAVE, not even to
    // the start): decode on from here when the frame lies ahead, else open
    // the file afresh, and drop what lies before the frame.
    bool seekByDecoding(uint64_t frame) {
        uint64_t skip = frame;
        if (!atEnd_ && frame >= pos_) {
            skip = frame - pos_;
        } else if (sf_seek(sf_, 0, SEEK_SET) < 0) {
            SF_INFO si{};
            if (!source_->seek(0)) return false;
            SNDFILE* fresh = sf_open_virtual(&kVio, SFM_READ, &si, source_.get());
            if (!fresh) return false;
            sf_close(sf_);
            sf_ = fresh;
        }
        std::vector<float> dropped(size_t(kChunk) * info_.sourceChannels);
        while (skip > 0) {
            const sf_count_t want = sf_count_t(skip < kChunk ? skip : kChunk);
            const sf_count_t got = sf_readf_float(sf_, dropped.data(), want);
            if (got <= 0) return false;
            skip -= uint64_t(got);
        }
        return true;
    }

    static constexpr size_t kChunk = 4096;  // frames per libsndfile call when down-mixing
    std::unique_ptr<ByteSource> source_;
    SNDFILE* sf_ = nullptr;
    DecoderInfo info_;
    std::optional<uint64_t> length_;
    StereoMatrix matrix_;
    std::vector<float> scratch_;
    uint64_t pos_ = 0;    // the next frame read() returns
    bool atEnd_ = false;  // sought to the very end: the next read returns 0
};

}  // namespace

std::unique_ptr<Decoder> openSndfile(std::unique_ptr<ByteSource> source) {
    return std::make_unique<SndfileDecoder>(std::move(source));
}

}  // namespace dravius::audio

// Every format class from the fixtures: what the decoder reports, its exact
// length, its samples against the bare library's decode, and exact seeks.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <optional>
#include <set>

#include "audio/decoders/codec_formats.h"
#include "audio/decoders/module_formats.h"
#include "audio/error.h"
#include "audio/io/file_source.h"
#include "audio/io/memory_source.h"
#include "support.h"

namespace dravius::audio::test {
namespace {

enum class Ref { Sndfile, Mpg123, Vorbis, Module, Surround51, Flac, Opus, Media };

struct Case {
    const char* file;
    uint32_t ctype;
    uint32_t rate;
    uint32_t sourceChannels;
    uint32_t origres;
    std::optional<uint16_t> waveTag;  // wFormatTag of the 'fmt ' chunk, WAVE only
    Ref ref;
    std::optional<uint64_t> frames;  // the length known from how the file was made
    double seekSnr = 60;  // media: the least SNR (dB) after a seek against a continuous decode
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.file; }

const Case kCases[] = {
    {"tagged.mp3", BASS_CTYPE_STREAM_MP3, 44100, 2, 0, {}, Ref::Mpg123, 44100},  // gapless: the encoded length
    {"cbr.mp3", BASS_CTYPE_STREAM_MP3, 32000, 1, 0, {}, Ref::Mpg123, {}},
    {"tone.mp2", BASS_CTYPE_STREAM_MP2, 48000, 2, 0, {}, Ref::Mpg123, {}},
    {"tone.mp1", BASS_CTYPE_STREAM_MP1, 48000, 1, 0, {}, Ref::Mpg123, 60 * 384},
    {"free.mp1", BASS_CTYPE_STREAM_MP1, 48000, 1, 0, {}, Ref::Mpg123, 40 * 384},  // free format
    {"stereo.ogg", BASS_CTYPE_STREAM_OGG, 44100, 2, 0, {}, Ref::Vorbis, 44100},
    {"mono.ogg", BASS_CTYPE_STREAM_OGG, 44100, 1, 0, {}, Ref::Vorbis, 22050},
    {"chained.ogg", BASS_CTYPE_STREAM_OGG, 44100, 2, 0, {}, Ref::Vorbis, 44100 + 22050},
    // Granule positions that disagree with the samples: exactly what
    // libvorbisfile decodes, with no silence where they disagree.
    {"ahead.ogg", BASS_CTYPE_STREAM_OGG, 22050, 1, 0, {}, Ref::Vorbis, 8 * 22050},
    {"leap.ogg", BASS_CTYPE_STREAM_OGG, 22050, 1, 0, {}, Ref::Vorbis, 8 * 22050},
    {"theora.ogg", BASS_CTYPE_STREAM_OGG, 44100, 2, 0, {}, Ref::Vorbis, 2 * 44100},
    {"early.ogg", BASS_CTYPE_STREAM_OGG, 44100, 2, 0, {}, Ref::Vorbis, {}},
    {"pcm8.wav", BASS_CTYPE_STREAM_WAV_PCM, 11025, 1, 8, 0x0001, Ref::Sndfile, {}},
    {"pcm16.wav", BASS_CTYPE_STREAM_WAV_PCM, 22050, 2, 16, 0x0001, Ref::Sndfile, 6615},
    {"pcm24.wav", BASS_CTYPE_STREAM_WAV_PCM, 22050, 1, 24, 0x0001, Ref::Sndfile, 6615},
    {"pcm32.wav", BASS_CTYPE_STREAM_WAV_PCM, 8000, 2, 32, 0x0001, Ref::Sndfile, 2400},
    {"float32.wav", BASS_CTYPE_STREAM_WAV_FLOAT, 11025, 2, 32, 0x0003, Ref::Sndfile, {}},
    {"float64.wav", BASS_CTYPE_STREAM_WAV_FLOAT, 8000, 1, 64, 0x0003, Ref::Sndfile, 2400},
    {"ext51.wav", BASS_CTYPE_STREAM_WAV_PCM, 8000, 6, 16, 0xFFFE, Ref::Surround51, 2400},
    {"ima.wav", BASS_CTYPE_STREAM_WAV | 0x11, 22050, 1, 4, 0x0011, Ref::Sndfile, {}},
    {"msadpcm.wav", BASS_CTYPE_STREAM_WAV | 0x02, 22050, 1, 4, 0x0002, Ref::Sndfile, {}},
    {"ulaw.wav", BASS_CTYPE_STREAM_WAV | 0x07, 8000, 1, 8, 0x0007, Ref::Sndfile, 2400},
    {"alaw.wav", BASS_CTYPE_STREAM_WAV | 0x06, 8000, 1, 8, 0x0006, Ref::Sndfile, 2400},
    {"gsm.wav", BASS_CTYPE_STREAM_WAV | 0x31, 8000, 1, 0, 0x0031, Ref::Sndfile, {}},
    {"tone.aiff", BASS_CTYPE_STREAM_AIFF, 22050, 2, 16, {}, Ref::Sndfile, 6615},
    {"tone.aifc", BASS_CTYPE_STREAM_AIFF, 22050, 1, 32, {}, Ref::Sndfile, 6615},
    {"tone.mod", BASS_CTYPE_MUSIC_MOD, 44100, 2, 0, {}, Ref::Module, {}},
    {"tone.mtm", BASS_CTYPE_MUSIC_MTM, 44100, 2, 0, {}, Ref::Module, {}},
    {"tone.s3m", BASS_CTYPE_MUSIC_S3M, 44100, 2, 0, {}, Ref::Module, {}},
    {"tone.xm", BASS_CTYPE_MUSIC_XM, 44100, 2, 0, {}, Ref::Module, {}},
    {"tone.it", BASS_CTYPE_MUSIC_IT, 44100, 2, 0, {}, Ref::Module, {}},
    {"tone.umx", BASS_CTYPE_MUSIC_UMX, 44100, 2, 0, {}, Ref::Module, {}},
    {"tone.flac", kCtypeFlac, 44100, 2, 16, {}, Ref::Flac, 44100},
    {"tone24.flac", kCtypeFlac, 48000, 1, 24, {}, Ref::Flac, 24000},
    {"tone.oga", kCtypeOggFlac, 44100, 2, 16, {}, Ref::Flac, 44100},
    // Opus at 48 kHz: the encoder's pre-skip and end trimming leave exactly
    // the input's length at that rate.
    {"tone.opus", kCtypeOpus, 48000, 2, 0, {}, Ref::Opus, 48000},
    {"mono.opus", kCtypeOpus, 48000, 1, 0, {}, Ref::Opus, 24000},
    // AAC and WMA: M4A gapless by its edit list, ADTS as its frames come
    // (1024 frames of delay, and the last frame whole), WMA by its decoder:
    // a frame for each packet and one more, less the first two (the length
    // told by the packets, here against the decoder's own count).
    {"tone.m4a", BASS_CTYPE_STREAM_MF, 44100, 2, 0, 0x1610, Ref::Media, 44100},
    {"tone.aac", BASS_CTYPE_STREAM_MF, 44100, 2, 0, 0x1610, Ref::Media, 46080},
    {"tone.wma", BASS_CTYPE_STREAM_MF, 44100, 2, 0, 0x0161, Ref::Media, 21 * 2048},
    // At these rates WMA fills the high bands with noise from a generator the
    // decoder never restarts, so after a seek those bands differ (by 38-58 dB
    // here): the floor is lower, still far above what a sample out of place
    // gives (under 20 dB for these tones).
    {"v1-32k.wma", BASS_CTYPE_STREAM_MF, 32000, 1, 0, 0x0160, Ref::Media, 31 * 1024, 30},
    {"tone16k.wma", BASS_CTYPE_STREAM_MF, 16000, 2, 0, 0x0161, Ref::Media, 31 * 512, 30},
    {"tone.669", moduleTypeCtype("669"), 44100, 2, 0, {}, Ref::Module, {}},
    {"openmpt.mptm", moduleTypeCtype("mptm"), 44100, 2, 0, {}, Ref::Module, {}},
};

// 5.1 in WAVE order (FL FR FC LFE BL BR) to stereo, written out by hand:
// centre and surrounds at -3 dB, LFE dropped, each side normalised.
std::vector<float> refSurround(const std::string& path) {
    SF_INFO si{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &si);
    EXPECT_EQ(si.channels, 6);
    std::vector<float> raw(size_t(si.frames) * 6);
    sf_readf_float(sf, raw.data(), si.frames);
    sf_close(sf);
    const float c = std::sqrt(0.5f), norm = 1.0f + 2.0f * c;
    std::vector<float> out;
    for (size_t f = 0; f < size_t(si.frames); ++f) {
        const float* s = &raw[6 * f];
        out.push_back((s[0] + c * s[2] + c * s[4]) / norm);
        out.push_back((s[1] + c * s[2] + c * s[5]) / norm);
    }
    return out;
}

std::vector<float> reference(const Case& c) {
    const std::string path = fixture(c.file);
    switch (c.ref) {
        case Ref::Sndfile: return refSndfile(path);
        case Ref::Mpg123: return refMpg123(path);
        case Ref::Vorbis: return refVorbis(path);
        case Ref::Module: return refModule(path);
        case Ref::Surround51: return refSurround(path);
        case Ref::Flac: return refFlac(path);
        case Ref::Opus: return refOpus(path);
        case Ref::Media: {
            // libavcodec drops the delay the container marks but not the
            // padding after the end: what it gives runs on past our length.
            auto ref = refMedia(path);
            if (c.frames && ref.size() > 2 * *c.frames) ref.resize(2 * *c.frames);
            return ref;
        }
    }
    return {};
}

void expectSamples(const std::vector<float>& got, const std::vector<float>& want, size_t fromFrame,
                   float tolerance, const std::string& what) {
    ASSERT_EQ(got.size(), want.size() - 2 * fromFrame) << what;
    size_t bad = 0;
    for (size_t i = 0; i < got.size() && bad < 5; ++i) {
        if (std::fabs(got[i] - want[2 * fromFrame + i]) > tolerance) {
            ADD_FAILURE() << what << ": sample " << i << " is " << got[i] << ", want " << want[2 * fromFrame + i];
            ++bad;
        }
    }
}

class Formats : public testing::TestWithParam<Case> {};

TEST_P(Formats, ReportsTheSourceAsTheFileHoldsIt) {
    const Case& c = GetParam();
    const auto dec = openFile(fixture(c.file));
    const DecoderInfo& info = dec->info();
    EXPECT_EQ(info.ctype, c.ctype);
    EXPECT_EQ(info.rate, c.rate);
    EXPECT_EQ(info.sourceChannels, c.sourceChannels);
    EXPECT_EQ(info.origres, c.origres);
    const BuiltinPlugin plugin = c.ref == Ref::Module                         ? BuiltinPlugin::Modules
                                 : c.ref == Ref::Flac || c.ref == Ref::Opus ? BuiltinPlugin::Codecs
                                                                            : BuiltinPlugin::None;
    EXPECT_EQ(info.plugin, plugin);
    ASSERT_EQ(info.waveFormat.has_value(), c.waveTag.has_value());
    if (c.waveTag) {
        // Copies: the record is packed, its fields cannot bind to references.
        const WAVEFORMATEX wf = *info.waveFormat;
        EXPECT_EQ(uint16_t(wf.wFormatTag), *c.waveTag);
        EXPECT_EQ(uint32_t(wf.nChannels), c.sourceChannels);
        EXPECT_EQ(uint32_t(wf.nSamplesPerSec), c.rate);
    }
}

TEST_P(Formats, DecodesExactlyWhatTheLibraryDecodesToItsExactLength) {
    const Case& c = GetParam();
    const std::vector<float> want = reference(c);
    ASSERT_FALSE(want.empty());
    const float tolerance = c.ref == Ref::Surround51 ? 1e-6f : 0.0f;
    for (size_t block : {4096, 1, 450, 511, 513}) {
        const auto dec = openFile(fixture(c.file));
        const std::vector<float> got = decodeAll(*dec, block);
        ASSERT_TRUE(dec->length().has_value());
        EXPECT_EQ(*dec->length(), got.size() / 2) << "block " << block;
        if (c.frames) {
            EXPECT_EQ(*dec->length(), *c.frames);
        }
        expectSamples(got, want, 0, tolerance, std::string(c.file) + " block " + std::to_string(block));
        EXPECT_EQ(dec->read(nullptr, 0), 0u);
    }
}

TEST_P(Formats, SeeksToTheExactFrame) {
    const Case& c = GetParam();
    const std::vector<float> want = reference(c);
    const auto dec = openFile(fixture(c.file));
    const uint64_t len = *dec->length();
    const size_t blocks[] = {1, 450, 511, 513};
    const uint64_t targets[] = {len / 3, 1, len - 1, 0, len / 2 + 7, len};
    size_t i = 0;
    for (uint64_t n : targets) {
        const size_t block = blocks[i++ % 4];
        ASSERT_TRUE(dec->seek(n)) << n;
        const std::vector<float> got = decodeAll(*dec, block);
        const std::string what = std::string(c.file) + " from " + std::to_string(n);
        if (c.ref == Ref::Module) {
            // The position is exact; the sound is what playing from there gives.
            EXPECT_EQ(got.size() / 2, len - n) << what;
        } else if (c.ref == Ref::Media) {
            // libavcodec restarts the decoder at a seek (AAC's noise
            // substitution draws from a fresh generator, WMA's from where it
            // was): the frames are the right ones, their samples close to a
            // continuous decode.
            ASSERT_EQ(got.size(), want.size() - 2 * n) << what;
            double signal = 0, noise = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                const double w = want[2 * n + i], d = got[i] - w;
                signal += w * w, noise += d * d;
            }
            if (signal > 0) { EXPECT_GT(10 * std::log10(signal / std::max(noise, 1e-30)), c.seekSnr) << what; }
        } else if (c.ref == Ref::Opus) {
            // Exactly what libopusfile gives after its own seek there.
            const auto from = refOpusFrom(fixture(c.file), n);
            ASSERT_EQ(from.size(), 2 * (len - n)) << what;
            expectSamples(got, from, 0, 0.0f, what);
        } else {
            // libmpg123 restarts its synthesis filter at a seek: the first
            // samples after it differ from a continuous decode by rounding only
            // (a frame's offset would differ by far more).
            const float tolerance = c.ref == Ref::Mpg123 ? 1e-5f : c.ref == Ref::Surround51 ? 1e-6f : 0.0f;
            expectSamples(got, want, size_t(n), tolerance, what);
        }
    }
    EXPECT_FALSE(dec->seek(len + 1));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Formats, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.file;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// libopenmpt seeks to rows and cannot rebuild every voice exactly, so a
// module's output after a seek is compared by where it lines up with the
// continuous render: the lag that best matches it must be zero.
TEST(ModuleSeek, LinesUpWithTheContinuousRender) {
    for (const char* name : {"tone.mod", "tone.xm", "tone.it", "tone.s3m"}) {
        const std::vector<float> want = refModule(fixture(name));
        const auto dec = openFile(fixture(name));
        // Inside a row, at a row start (0.06 s each), just before a note.
        for (uint64_t n : {4410u, 2646u * 3, 2646u * 8 - 300}) {
            ASSERT_TRUE(dec->seek(n));
            std::vector<float> got(2 * 3000);
            ASSERT_EQ(dec->read(got.data(), 3000), 3000u);
            long best = 0;
            double bestErr = 1e300;
            for (long lag = -1000; lag <= 1000; ++lag) {
                double err = 0;
                for (size_t i = 0; i < 3000; ++i) {
                    const long j = long(n) + long(i) + lag;
                    const float r = j >= 0 && size_t(j) < want.size() / 2 ? want[2 * size_t(j)] : 0.0f;
                    err += (got[2 * i] - r) * (got[2 * i] - r);
                }
                if (err < bestErr) bestErr = err, best = lag;
            }
            EXPECT_EQ(best, 0) << name << " from " << n;
        }
    }
}

// A row of five minutes (speed 255, tempo 32, a x16 row delay, 13 voices):
// a seek deep into it (bounded in work, see module.cpp) lands on the frame
// and every voice sounds there, as loud as in the continuous render of this
// steady chord, not silent and not doubled; a seek within the first half
// second of the row is exact as before.
TEST(ModuleSeek, DeepIntoALongRowLandsWithTheVoicesSounding) {
    const auto dec = openFile(fixture("slow-row.s3m"));
    ASSERT_GT(dec->length().value_or(0), 300u * 44100);
    const size_t n = 44100 / 2, ramp = 44100 / 50;  // past the voices' ramp-in
    const auto energy = [&](const float* stereo) {
        double e = 0;
        for (size_t i = ramp; i < n; ++i) e += double(stereo[2 * i]) * stereo[2 * i] + double(stereo[2 * i + 1]) * stereo[2 * i + 1];
        return e;
    };
    const uint64_t early = 44100 / 3 + 7;
    std::vector<float> want(2 * (early + n));
    ASSERT_EQ(dec->read(want.data(), early + n), early + n);
    const double steady = energy(&want[2 * early]);
    ASSERT_GT(steady, 0.0);

    std::vector<float> got(2 * n);
    for (uint64_t target : {uint64_t(169) * 44100 + 3, uint64_t(300) * 44100}) {
        ASSERT_TRUE(dec->seek(target));
        ASSERT_EQ(dec->read(got.data(), n), n);
        const double ratio = energy(got.data()) / steady;
        EXPECT_GT(ratio, 0.8) << target;
        EXPECT_LT(ratio, 1.25) << target;
    }
    ASSERT_TRUE(dec->seek(early));
    ASSERT_EQ(dec->read(got.data(), n), n);
    double err = 0;
    for (size_t i = 0; i < 2 * n; ++i) err += (got[i] - want[2 * early + i]) * (got[i] - want[2 * early + i]);
    EXPECT_LT(err, steady * 1e-3);
}

// ---- WAVE_FORMAT_EXTENSIBLE ---------------------------------------------------

TEST(Extensible, TypeFollowsTheSubFormatWhileTheTagStaysFFFE) {
    const struct {
        int subtype;
        uint32_t ctype;
        uint32_t bits;
    } cases[] = {
        {SF_FORMAT_PCM_16, BASS_CTYPE_STREAM_WAV_PCM, 16},
        {SF_FORMAT_PCM_24, BASS_CTYPE_STREAM_WAV_PCM, 24},
        {SF_FORMAT_FLOAT, BASS_CTYPE_STREAM_WAV_FLOAT, 32},
        {SF_FORMAT_DOUBLE, BASS_CTYPE_STREAM_WAV_FLOAT, 64},
        {SF_FORMAT_ULAW, BASS_CTYPE_STREAM_WAV | 0x07, 8},
    };
    for (const auto& c : cases) {
        const std::string path = writeTemp("wavex-" + std::to_string(c.subtype) + ".wav", {});
        SF_INFO si{};
        si.samplerate = 16000;
        si.channels = 2;
        si.format = SF_FORMAT_WAVEX | c.subtype;
        SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &si);
        ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
        std::vector<float> frames(2 * 1000);
        for (size_t i = 0; i < frames.size(); ++i) frames[i] = 0.5f * std::sin(float(i) * 0.01f);
        sf_writef_float(sf, frames.data(), 1000);
        sf_close(sf);
        const auto dec = openFile(path);
        EXPECT_EQ(dec->info().ctype, c.ctype) << c.subtype;
        EXPECT_EQ(dec->info().origres, c.bits) << c.subtype;
        ASSERT_TRUE(dec->info().waveFormat);
        EXPECT_EQ(uint16_t(dec->info().waveFormat->wFormatTag), 0xFFFE) << c.subtype;
        EXPECT_EQ(dec->length(), 1000u);
    }
}

// ---- other WAVE containers ----------------------------------------------------

TEST(WaveContainers, RifxAndRf64ReadTheirFormatChunk) {
    const struct {
        const char* name;
        int format;
        uint16_t tag;
        uint32_t ctype;
    } cases[] = {
        {"rifx.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 1, BASS_CTYPE_STREAM_WAV_PCM},
        // libsndfile writes RF64's format as EXTENSIBLE: the type follows the sub-format.
        {"rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 0xFFFE, BASS_CTYPE_STREAM_WAV_PCM},
        {"rf64f.wav", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 0xFFFE, BASS_CTYPE_STREAM_WAV_FLOAT},
    };
    for (const auto& c : cases) {
        const std::string path = writeTemp(c.name, {});
        SF_INFO si{};
        si.samplerate = 12000;
        si.channels = 1;
        si.format = c.format;
        SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &si);
        ASSERT_NE(sf, nullptr) << c.name << ": " << sf_strerror(nullptr);
        std::vector<float> frames(777);
        for (size_t i = 0; i < frames.size(); ++i) frames[i] = 0.7f * std::sin(float(i) * 0.05f);
        sf_writef_float(sf, frames.data(), sf_count_t(frames.size()));
        sf_close(sf);
        const auto dec = openFile(path);
        EXPECT_EQ(dec->info().ctype, c.ctype) << c.name;
        ASSERT_TRUE(dec->info().waveFormat) << c.name;
        const WAVEFORMATEX wf = *dec->info().waveFormat;
        EXPECT_EQ(uint16_t(wf.wFormatTag), c.tag) << c.name;
        EXPECT_EQ(uint32_t(wf.nSamplesPerSec), 12000u) << c.name;
        EXPECT_EQ(uint16_t(wf.nChannels), 1) << c.name;
        EXPECT_EQ(decodeAll(*dec, 450), refSndfile(path)) << c.name;
    }
}

// ---- MPEG tags -----------------------------------------------------------------

std::vector<uint8_t> id3v2(size_t body) {
    std::vector<uint8_t> t = {'I', 'D', '3', 3, 0, 0,
                              uint8_t(body >> 21 & 0x7F), uint8_t(body >> 14 & 0x7F),
                              uint8_t(body >> 7 & 0x7F), uint8_t(body & 0x7F)};
    t.resize(10 + body, 0);
    return t;
}

std::vector<uint8_t> apeTag() {
    // A footer-only APEv2 tag with one item.
    std::vector<uint8_t> item = {5, 0, 0, 0, 0, 0, 0, 0, 'T', 'i', 't', 'l', 'e', 0, 'h', 'e', 'l', 'l', 'o'};
    std::vector<uint8_t> t = item;
    const uint32_t size = uint32_t(item.size() + 32);
    const uint8_t footer[32] = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 0x07, 0, 0,
                                uint8_t(size), uint8_t(size >> 8), 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    t.insert(t.end(), footer, footer + 32);
    return t;
}

TEST(MpegTags, ExtraLeadingAndTrailingTagsChangeNothing) {
    const std::vector<uint8_t> file = slurp(fixture("tagged.mp3"));
    const std::vector<float> want = refMpg123(fixture("tagged.mp3"));
    ASSERT_EQ(want.size(), 2u * 44100);
    // Two more ID3v2 tags in front; an APE tag between the audio and the ID3v1 tag.
    std::vector<uint8_t> bytes = id3v2(300);
    const auto second = id3v2(17);
    bytes.insert(bytes.end(), second.begin(), second.end());
    bytes.insert(bytes.end(), file.begin(), file.end() - 128);
    const auto ape = apeTag();
    bytes.insert(bytes.end(), ape.begin(), ape.end());
    bytes.insert(bytes.end(), file.end() - 128, file.end());
    const auto dec = openBytes(bytes);
    EXPECT_EQ(dec->info().ctype, uint32_t(BASS_CTYPE_STREAM_MP3));
    EXPECT_EQ(dec->length(), 44100u);
    expectSamples(decodeAll(*dec, 511), want, 0, 0.0f, "retagged");
}

// A stream far longer than the frame index has entries (2100 frames): its
// entries thin out to every 2nd, then every 4th frame, and a seek must still
// land on the exact frame. Layer II frames carry no reservoir, so the
// fixture's frames repeated make one valid stream.
TEST(MpegSeek, ExactFarPastWhatTheIndexHoldsFrameByFrame) {
    const std::vector<uint8_t> once = slurp(fixture("tone.mp2"));
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 100; ++i) bytes.insert(bytes.end(), once.begin(), once.end());
    const auto dec = openBytes(bytes);
    const std::vector<float> want = decodeAll(*dec, 4096);
    const uint64_t len = *dec->length();
    ASSERT_EQ(want.size(), 2 * len);
    ASSERT_GT(len, 2000u * 1152);
    for (uint64_t n : {len - 1, len / 2 + 7, uint64_t(1999) * 1152 + 5, uint64_t(1001) * 1152, uint64_t(3), len - 513}) {
        ASSERT_TRUE(dec->seek(n)) << n;
        expectSamples(decodeAll(*dec, 511), want, size_t(n), 1e-5f, "from " + std::to_string(n));
    }
}

// ---- Vorbis 5.1 ---------------------------------------------------------------

// Vorbis orders 5.1 as FL FC FR BL BR LFE (not WAVE's FL FR FC LFE BL BR): the
// down-mix must follow it, with the same gains as for WAVE.
// The same AAC stream, its encoder delay and padding told by an MP4 edit
// list or by an iTunSMPB tag: either way the input's 44100 frames, alike.
TEST(AacGapless, EditListAndItunSmpbTrimTheSame) {
    const auto edited = openFile(fixture("tone.m4a"));
    const auto tagged = openFile(fixture("itunes.m4a"));
    EXPECT_EQ(edited->length(), 44100u);
    EXPECT_EQ(tagged->length(), 44100u);
    const auto a = decodeAll(*edited, 511), b = decodeAll(*tagged, 513);
    ASSERT_EQ(a.size(), 2u * 44100);
    EXPECT_EQ(a, b);
}

// A tag that claims more than the packets hold, or a delay past them,
// cannot stretch the stream with silence. The file's 45 packets decode to
// 46080 frames; their durations in the file add up to 45124 (the encoder's
// delay of 1024 and the input's 44100).
TEST(AacGapless, AnItunSmpbTagCannotAddFrames) {
    const auto bytes = slurp(fixture("itunes.m4a"));
    const std::string real = " 00000000 00000400 000003BC 000000000000AC44";
    const auto at = std::search(bytes.begin(), bytes.end(), real.begin(), real.end()) - bytes.begin();
    ASSERT_LT(size_t(at), bytes.size());
    const struct {
        const char* tag;
        uint64_t frames;
    } cases[] = {
        {" 00000000 00000400 000003BC 0000000FFFFFFFFF", 46080 - 1024},  // all that follows the delay
        {" 00000000 FFFFFFFF 000003BC 000000000000AC44", 45124},         // ignored: the durations count
    };
    for (const auto& c : cases) {
        auto hostile = bytes;
        std::copy(c.tag, c.tag + real.size(), hostile.begin() + at);
        const auto dec = openBytes(hostile);
        EXPECT_EQ(dec->length(), c.frames) << c.tag;
        EXPECT_EQ(decodeAll(*dec, 4096).size() / 2, c.frames) << c.tag;
    }
}

TEST(OggSurround, DownMixesInVorbisChannelOrder) {
    const std::string path = fixture("surround.ogg");
    OggVorbis_File vf;
    ASSERT_EQ(ov_fopen(path.c_str(), &vf), 0);
    ASSERT_EQ(ov_info(&vf, 0)->channels, 6);
    const float c = std::sqrt(0.5f), norm = 1.0f + 2.0f * c;
    std::vector<float> want;
    for (;;) {
        float** pcm = nullptr;
        int link = 0;
        const long got = ov_read_float(&vf, &pcm, 1024, &link);
        if (got <= 0) break;
        for (long i = 0; i < got; ++i) {
            want.push_back((pcm[0][i] + c * pcm[1][i] + c * pcm[3][i]) / norm);
            want.push_back((pcm[2][i] + c * pcm[1][i] + c * pcm[4][i]) / norm);
        }
    }
    ov_clear(&vf);
    const auto dec = openFile(path);
    EXPECT_EQ(dec->info().sourceChannels, 6u);
    expectSamples(decodeAll(*dec, 450), want, 0, 1e-6f, "surround.ogg");
}

// ---- Ogg chains ------------------------------------------------------------------

TEST(OggChains, EndBeforeALinkOfAnotherRate) {
    std::vector<uint8_t> bytes = slurp(fixture("stereo.ogg"));
    const auto other = slurp(fixture("mono22k.ogg"));
    bytes.insert(bytes.end(), other.begin(), other.end());
    const auto dec = openBytes(bytes);
    EXPECT_EQ(dec->info().rate, 44100u);
    EXPECT_EQ(dec->length(), 44100u);
    const std::vector<float> want = refVorbis(fixture("stereo.ogg"));
    expectSamples(decodeAll(*dec, 513), want, 0, 0.0f, "first link only");
    EXPECT_FALSE(dec->seek(44101));
    ASSERT_TRUE(dec->seek(44000));
    EXPECT_EQ(decodeAll(*dec).size(), 2u * 100);
}

// ---- a part of a file ------------------------------------------------------------

TEST(FilePart, DecodesTheFileEmbeddedAtAnOffset) {
    for (const char* name : {"pcm16.wav", "tagged.mp3", "stereo.ogg", "tone.xm"}) {
        const std::vector<uint8_t> inner = slurp(fixture(name));
        std::vector<uint8_t> outer(1234, 0x5A);
        outer.insert(outer.end(), inner.begin(), inner.end());
        outer.resize(outer.size() + 999, 0xA5);
        const std::string path = writeTemp(std::string("part-") + name, outer);
        const auto whole = openFile(fixture(name));
        const auto part = openDecoder(std::make_unique<FileSource>(path, 1234, inner.size()));
        EXPECT_EQ(part->info().ctype, whole->info().ctype) << name;
        EXPECT_EQ(decodeAll(*part), decodeAll(*whole)) << name;
    }
}

// ---- the name never decides --------------------------------------------------

TEST(Probe, ContentDecidesNotTheName) {
    const struct {
        const char* fixture;
        const char* misleadingName;
        uint32_t ctype;
    } cases[] = {
        {"tone.xm", "song.mp3", BASS_CTYPE_MUSIC_XM},
        {"cbr.mp3", "song.wav", BASS_CTYPE_STREAM_MP3},
        {"pcm16.wav", "song.ogg", BASS_CTYPE_STREAM_WAV_PCM},
        {"stereo.ogg", "song.mod", BASS_CTYPE_STREAM_OGG},
        {"tone.mp2", "song.mp3", BASS_CTYPE_STREAM_MP2},
        {"tone.aiff", "song", BASS_CTYPE_STREAM_AIFF},
    };
    for (const auto& c : cases) {
        const std::string path = writeTemp(c.misleadingName, slurp(fixture(c.fixture)));
        EXPECT_EQ(openFile(path)->info().ctype, c.ctype) << c.fixture << " as " << c.misleadingName;
    }
}

// ---- the module plug-in's formats ------------------------------------------------

TEST(ModuleFormats, NameEveryTypeAModuleStreamReports) {
    DWORD count = 0;
    const BASS_PLUGINFORM* forms = moduleFormats(&count);
    auto find = [&](uint32_t ctype) -> const BASS_PLUGINFORM* {
        for (DWORD i = 0; i < count; ++i)
            if (forms[i].ctype == ctype) return &forms[i];
        return nullptr;
    };
    const struct {
        const char* file;
        const char* name;
        const char* ext;
    } cases[] = {
        {"tone.mod", "ProTracker module", "*.mod"},   {"tone.mtm", "MultiTracker module", "*.mtm"},
        {"tone.s3m", "Scream Tracker 3 module", "*.s3m"}, {"tone.xm", "FastTracker 2 module", "*.xm"},
        {"tone.it", "Impulse Tracker module", "*.it"}, {"tone.umx", "Unreal music", "*.umx"},
        {"tone.669", "Composer 669 module", "*.669"},  {"openmpt.mptm", "OpenMPT module", "*.mptm"},
    };
    for (const auto& c : cases) {
        const auto* form = find(openFile(fixture(c.file))->info().ctype);
        ASSERT_NE(form, nullptr) << c.file;
        EXPECT_STREQ(form->name, c.name);
        EXPECT_STREQ(form->exts, c.ext);
    }
    for (uint32_t type : {BASS_CTYPE_MUSIC_MOD, BASS_CTYPE_MUSIC_S3M, BASS_CTYPE_MUSIC_XM, BASS_CTYPE_MUSIC_IT}) {
        const auto* mo3 = find(BASS_CTYPE_MUSIC_MO3 | type);
        ASSERT_NE(mo3, nullptr) << type;
        EXPECT_STREQ(mo3->name, "MO3 module");
        EXPECT_STREQ(mo3->exts, "*.mo3");
    }
}

// Every format libopenmpt reads has a type of its own, the library's five
// keep theirs, and no two entries share a type.
TEST(ModuleFormats, EachFormatHasItsOwnType) {
    const struct {
        const char* type;
        uint32_t ctype;
    } classic[] = {{"mod", BASS_CTYPE_MUSIC_MOD}, {"mtm", BASS_CTYPE_MUSIC_MTM}, {"s3m", BASS_CTYPE_MUSIC_S3M},
                   {"xm", BASS_CTYPE_MUSIC_XM},   {"it", BASS_CTYPE_MUSIC_IT}};
    for (const auto& c : classic) EXPECT_EQ(moduleTypeCtype(c.type), c.ctype) << c.type;
    DWORD count = 0;
    const BASS_PLUGINFORM* forms = moduleFormats(&count);
    std::set<uint32_t> seen;
    for (DWORD i = 0; i < count; ++i) {
        EXPECT_TRUE(seen.insert(forms[i].ctype).second) << forms[i].name;
        EXPECT_TRUE(forms[i].name && *forms[i].name);
    }
    for (const char* type : {"med", "okt", "ult", "stm", "far", "psm", "amf", "dbm", "dsm", "669", "mptm"}) {
        const uint32_t ctype = moduleTypeCtype(type);
        EXPECT_NE(ctype, moduleTypeCtype("a format yet to come")) << type;
        EXPECT_EQ(ctype & BASS_CTYPE_MUSIC_MO3, 0u) << type;
        EXPECT_TRUE(seen.count(ctype)) << type;
    }
}

}  // namespace
}  // namespace dravius::audio::test

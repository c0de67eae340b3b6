// The decoders through the library's C API in decode mode: what a stream
// reports, its length and samples (equal to the decoder's own), seeks,
// memory blocks and file parts, and 0 with an error code for bad files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "audio/bass.h"
#include "audio/decoders/codec_formats.h"
#include "audio/decoders/module_formats.h"
#include "support.h"

namespace dravius::audio::test {
namespace {

// A float sample takes four bytes and these streams decode to stereo, so one frame is 8 bytes. The
// positions, piece sizes and remainders below all count on that.
constexpr DWORD kFloatDecode = BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE;

// The library's state belongs to the process, so it is initialised once for the whole suite and
// freed after its last test. Each test creates and frees its own streams.
class Api : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Decode mode needs no sound, but a library may want to be initialised.
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) {
            // This code means the library was initialised before in this process, which serves
            // these tests just as well. Another code is a fatal failure.
            ASSERT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
        }
    }
    static void TearDownTestSuite() { BASS_Free(); }
};

// Reads a decoding channel to its end in pieces of `piece` bytes.
std::vector<float> drain(HSTREAM h, DWORD piece = 65536) {
    std::vector<float> out;
    std::vector<unsigned char> buf(piece);
    // Two results end the loop: DWORD(-1), which must come with BASS_ERROR_ENDED, and a read of 0
    // bytes, which would otherwise repeat for ever.
    for (;;) {
        const DWORD got = BASS_ChannelGetData(h, buf.data(), piece);
        if (got == DWORD(-1)) {
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
            break;
        }
        EXPECT_LE(got, piece);
        // A read must stop on a frame boundary, or the left and right samples would change places
        // in the next piece.
        EXPECT_EQ(got % 8, 0u);
        const size_t at = out.size();
        // The count is in bytes and the vector holds floats: a piece of 4088 bytes adds 1022
        // floats, or 511 frames.
        out.resize(at + got / 4);
        std::memcpy(out.data() + at, buf.data(), got);
        if (got == 0) break;
    }
    return out;
}

// One fixture and what the C API must report for it. The type also serves as the key to look up
// the format's name in its plug-in's list.
struct ApiCase {
    const char* file;
    DWORD ctype;
    const char* plugin;  // the format's name in its plug-in's list; null for the library's own
    int waveTag;         // -1: no wave format
};

// A compressed WAVE type is the WAV base with the format tag in its low bits, as in 0x11 for
// ima.wav, while PCM and float have constants of their own. ext51.wav shows that tag and type can
// differ: the tag stays 0xFFFE but the type is PCM. The last three rows are not WAVE files, yet
// must still supply a wave format.
const ApiCase kApiCases[] = {
    {"tagged.mp3", BASS_CTYPE_STREAM_MP3, nullptr, -1},
    {"cbr.mp3", BASS_CTYPE_STREAM_MP3, nullptr, -1},
    {"tone.mp2", BASS_CTYPE_STREAM_MP2, nullptr, -1},
    {"tone.mp1", BASS_CTYPE_STREAM_MP1, nullptr, -1},
    {"free.mp1", BASS_CTYPE_STREAM_MP1, nullptr, -1},
    {"mono.ogg", BASS_CTYPE_STREAM_OGG, nullptr, -1},
    {"chained.ogg", BASS_CTYPE_STREAM_OGG, nullptr, -1},
    {"pcm8.wav", BASS_CTYPE_STREAM_WAV_PCM, nullptr, 1},
    {"pcm24.wav", BASS_CTYPE_STREAM_WAV_PCM, nullptr, 1},
    {"pcm32.wav", BASS_CTYPE_STREAM_WAV_PCM, nullptr, 1},
    {"float32.wav", BASS_CTYPE_STREAM_WAV_FLOAT, nullptr, 3},
    {"float64.wav", BASS_CTYPE_STREAM_WAV_FLOAT, nullptr, 3},
    {"ext51.wav", BASS_CTYPE_STREAM_WAV_PCM, nullptr, 0xFFFE},
    {"ima.wav", BASS_CTYPE_STREAM_WAV | 0x11, nullptr, 0x11},
    {"msadpcm.wav", BASS_CTYPE_STREAM_WAV | 0x02, nullptr, 0x02},
    {"ulaw.wav", BASS_CTYPE_STREAM_WAV | 0x07, nullptr, 0x07},
    {"alaw.wav", BASS_CTYPE_STREAM_WAV | 0x06, nullptr, 0x06},
    {"gsm.wav", BASS_CTYPE_STREAM_WAV | 0x31, nullptr, 0x31},
    {"tone.aiff", BASS_CTYPE_STREAM_AIFF, nullptr, -1},
    {"tone.aifc", BASS_CTYPE_STREAM_AIFF, nullptr, -1},
    {"tone.mod", BASS_CTYPE_MUSIC_MOD, "ProTracker module", -1},
    {"tone.mtm", BASS_CTYPE_MUSIC_MTM, "MultiTracker module", -1},
    {"tone.s3m", BASS_CTYPE_MUSIC_S3M, "Scream Tracker 3 module", -1},
    {"tone.xm", BASS_CTYPE_MUSIC_XM, "FastTracker 2 module", -1},
    {"tone.it", BASS_CTYPE_MUSIC_IT, "Impulse Tracker module", -1},
    {"tone.umx", BASS_CTYPE_MUSIC_UMX, "Unreal music", -1},
    {"tone.669", moduleTypeCtype("669"), "Composer 669 module", -1},
    {"openmpt.mptm", moduleTypeCtype("mptm"), "OpenMPT module", -1},
    {"tone.flac", kCtypeFlac, "FLAC", -1},
    {"tone.oga", kCtypeOggFlac, "Ogg FLAC", -1},
    {"tone.opus", kCtypeOpus, "Opus", -1},
    {"tone.m4a", BASS_CTYPE_STREAM_MF, nullptr, 0x1610},
    {"tone.aac", BASS_CTYPE_STREAM_MF, nullptr, 0x1610},
    {"tone.wma", BASS_CTYPE_STREAM_MF, nullptr, 0x0161},
};

// Decodes each file twice, once by the decoder directly and once through the C API, and compares
// the two exactly. A difference therefore comes from the layer between them, not from the codec.
TEST_F(Api, StreamsReportTheirTypeLengthAndTheDecodersSamples) {
    for (const ApiCase& c : kApiCases) {
        SCOPED_TRACE(c.file);
        const std::string path = fixture(c.file);
        const auto dec = openFile(path);
        const std::vector<float> want = decodeAll(*dec);
        const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kFloatDecode);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.ctype, c.ctype);
        EXPECT_EQ(info.freq, dec->info().rate);
        // Two channels are expected even where the source has one or six, as in pcm24.wav and
        // ext51.wav, because the stream reports what it delivers.
        EXPECT_EQ(info.chans, 2u);
        EXPECT_EQ(info.origres, dec->info().origres);
        EXPECT_EQ(info.plugin != 0, c.plugin != nullptr);
        if (c.plugin) {
            const BASS_PLUGININFO* plug = BASS_PluginGetInfo(info.plugin);
            ASSERT_NE(plug, nullptr);
            EXPECT_STREQ(listedName(*plug, c.ctype), c.plugin);
        }
        const auto* wf = static_cast<const WAVEFORMATEX*>(BASS_ChannelGetTags(h, BASS_TAG_WAVEFORMAT));
        if (c.waveTag < 0) {
            EXPECT_EQ(wf, nullptr);
        } else {
            ASSERT_NE(wf, nullptr);
            EXPECT_EQ(int(wf->wFormatTag), c.waveTag);
        }
        // The vector counts single floats, so four bytes each: 6615 stereo frames are 13230 floats
        // and 52920 bytes.
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), QWORD(want.size()) * 4);
        // Pieces of 511 frames do not divide the usual power-of-two block sizes, so reads end
        // inside a decoder's blocks and leftovers must carry over to the next call.
        EXPECT_EQ(drain(h, 511 * 8), want);
        EXPECT_TRUE(BASS_StreamFree(h));
    }
}

TEST_F(Api, SeeksToTheExactFrame) {
    for (const char* name : {"tone.mp2", "stereo.ogg", "pcm16.wav", "msadpcm.wav"}) {
        SCOPED_TRACE(name);
        const std::string path = fixture(name);
        const auto dec = openFile(path);
        const std::vector<float> whole = decodeAll(*dec);
        const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kFloatDecode);
        ASSERT_NE(h, 0u);
        const QWORD frames = whole.size() / 2;
        // Sizes in bytes for 1, 450, 511 and 513 frames, one for each target below in the same
        // order.
        const DWORD pieces[] = {8, 450 * 8, 511 * 8, 513 * 8};
        int i = 0;
        // The order makes the position jump backwards and forwards, each time from the end of the
        // stream, where the previous drain left it. The targets include the first and last frames,
        // where an error of one frame would show.
        for (QWORD n : {frames / 2, QWORD(1), frames - 1, QWORD(0)}) {
            ASSERT_TRUE(BASS_ChannelSetPosition(h, n * 8, BASS_POS_BYTE)) << n;
            const std::vector<float> got = drain(h, pieces[i++ % 4]);
            // Two floats for each skipped frame must be missing and no more: from the last frame,
            // exactly 2 floats remain.
            ASSERT_EQ(got.size(), whole.size() - 2 * n) << n;
            // MPEG's synthesis filter restarts at a seek: rounding differences only.
            for (size_t k = 0; k < got.size(); ++k) ASSERT_NEAR(got[k], whole[2 * n + k], 1e-5) << n << "+" << k;
        }
        // One whole frame past the end must be refused rather than clamped to the end.
        EXPECT_FALSE(BASS_ChannelSetPosition(h, (frames + 1) * 8, BASS_POS_BYTE));
        BASS_StreamFree(h);
    }
}

TEST_F(Api, MemoryBlocksAndFilePartsDecodeLikeTheFile) {
    const std::vector<uint8_t> inner = slurp(fixture("tone.mp1"));
    const auto dec = openFile(fixture("tone.mp1"));
    const std::vector<float> want = decodeAll(*dec);
    // The stream reads from this memory while it decodes, so the vector must stay alive and
    // unchanged until the stream is freed.
    const HSTREAM mem = BASS_StreamCreateFile(TRUE, inner.data(), 0, inner.size(), kFloatDecode);
    ASSERT_NE(mem, 0u);
    EXPECT_EQ(drain(mem), want);
    BASS_StreamFree(mem);
    // The layout is 777 bytes of 0xFF, the MP1 file, then 300 zero bytes. Reading outside the part
    // on either side would change the samples or the length.
    std::vector<uint8_t> outer(777 + inner.size() + 300, 0x00);
    std::fill_n(outer.begin(), 777, 0xFF);  // sync-like bytes before the part
    std::copy(inner.begin(), inner.end(), outer.begin() + 777);
    const std::string path = writeTemp("api-part.bin", outer);
    const HSTREAM part = BASS_StreamCreateFile(FALSE, path.c_str(), 777, inner.size(), kFloatDecode);
    ASSERT_NE(part, 0u) << BASS_ErrorGetCode();
    // The end is counted from the start of the part, so it is the size of the inner file and not
    // that of the outer one.
    EXPECT_EQ(BASS_StreamGetFilePosition(part, BASS_FILEPOS_END), QWORD(inner.size()));
    EXPECT_EQ(drain(part), want);
    BASS_StreamFree(part);
}

TEST_F(Api, SixteenBitStreamsCountTwoBytesASample) {
    const std::string path = fixture("pcm16.wav");
    const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(h, 0u);
    // Without the float flag a frame is two 16-bit samples, hence four bytes: 6615 frames give
    // 26460.
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), QWORD(6615) * 4);
    // The file's own 16-bit samples come back as they were.
    const std::vector<float> f = refSndfile(path);
    std::vector<int16_t> got(f.size());
    // The whole stream is asked for in one call, and the call must fill the buffer completely.
    ASSERT_EQ(BASS_ChannelGetData(h, got.data(), DWORD(got.size() * 2)), DWORD(got.size() * 2));
    // The reference holds samples divided by 32768, so multiplying restores the integers: 0.5
    // becomes 16384, and -1.0 becomes -32768, which still fits.
    for (size_t i = 0; i < f.size(); ++i) ASSERT_EQ(got[i], int16_t(std::lrint(f[i] * 32768.0f))) << i;
    BASS_StreamFree(h);
}

TEST_F(Api, BadFilesGiveZeroAndAnErrorWhateverTheirName) {
    // The fixed seed gives the same noise on every run, so a failure can be repeated. The
    // generator runs on, so each extension gets different bytes.
    std::mt19937 rng(77);
    const std::vector<uint8_t> mp3 = slurp(fixture("cbr.mp3"));
    for (const char* ext : {".mp3", ".mp2", ".mp1", ".ogg", ".wav", ".aif", ".mod", ".xm", ".s3m", ".it", ".mtm",
                            ".umx", ".mo3"}) {
        std::vector<uint8_t> noise(5000);
        for (auto& b : noise) b = uint8_t(rng());
        // Three ways to hold no audio: no bytes at all, bytes without a format, and a real MP3 cut
        // to 3 bytes, less than one 4-byte MPEG frame header.
        const std::vector<std::pair<const char*, std::vector<uint8_t>>> files = {
            {"empty", {}},
            {"random", noise},
            {"truncated", std::vector<uint8_t>(mp3.begin(), mp3.begin() + 3)},
        };
        for (const auto& [kind, bytes] : files) {
            const std::string path = writeTemp(std::string("api-") + kind + ext, bytes);
            EXPECT_EQ(BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kFloatDecode), 0u) << kind << ext;
            // The code belongs to the latest library call, so it is read before another stream is
            // tried.
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM) << kind << ext;
        }
    }
    // A file that cannot be opened must be told apart from one whose content is not recognised,
    // even with a known extension.
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, "/nonexistent/dravius.mp3", 0, 0, kFloatDecode), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
}

}  // namespace
}  // namespace dravius::audio::test

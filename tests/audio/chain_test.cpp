// The DSP/effect chain of a decoding channel: order by priority (ties in the
// order set), the block each DSP callback gets in the channel's format,
// removal, effect parameters through their handles, the floating-point mode
// the chain runs in, and FFT data.
#include <cmath>
#include <cstring>
#include <string>

#include "audio/analysis/fft.h"
#include "support.h"

namespace dravius::audio::test {
namespace {

struct Recorder {
    std::string* log;
    char name;
    std::vector<float> firstBlock;  // a float channel's first block as this DSP saw it
};

void CALLBACK_record(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    auto& r = *static_cast<Recorder*>(user);
    *r.log += r.name;
    if (r.firstBlock.empty()) {
        r.firstBlock.resize(length / 4);
        std::memcpy(r.firstBlock.data(), buffer, length);
    }
}

using Chain = LibraryTest;

TEST_F(Chain, RunsByPriorityThenInTheOrderSet) {
    const HSTREAM h = signalStream(20000, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    std::string log;
    Recorder a{&log, 'a', {}}, b{&log, 'b', {}}, c{&log, 'c', {}}, d{&log, 'd', {}}, e{&log, 'e', {}};
    ASSERT_TRUE(BASS_ChannelSetDSP(h, CALLBACK_record, &a, 1));
    ASSERT_TRUE(BASS_ChannelSetDSP(h, CALLBACK_record, &b, 3));
    ASSERT_TRUE(BASS_ChannelSetDSP(h, CALLBACK_record, &c, 2));
    // The reverb (all wet by default) sits between c and d: equal priority, set later.
    ASSERT_TRUE(BASS_ChannelSetFX(h, BASS_FX_DX8_REVERB, 2));
    ASSERT_TRUE(BASS_ChannelSetDSP(h, CALLBACK_record, &d, 2));
    ASSERT_TRUE(BASS_ChannelSetDSP(h, CALLBACK_record, &e, 3));
    std::vector<float> out(2 * 1000);
    ASSERT_EQ(BASS_ChannelGetData(h, out.data(), 8000), 8000u);
    EXPECT_EQ(log, "becda");
    // What c saw is the source; what d saw has been through the reverb.
    for (size_t i = 0; i < c.firstBlock.size() / 2; ++i)
        ASSERT_EQ(frameIndex(c.firstBlock[2 * i], c.firstBlock[2 * i + 1]), i);
    EXPECT_NE(d.firstBlock, c.firstBlock);
    EXPECT_EQ(d.firstBlock, std::vector<float>(out.begin(), out.begin() + d.firstBlock.size()));
    BASS_StreamFree(h);
}

void CALLBACK_negate16(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    auto* s = static_cast<int16_t*>(buffer);
    for (DWORD i = 0; i < length / 2; ++i) s[i] = int16_t(~s[i]);  // exact in 16 bits
    *static_cast<DWORD*>(user) += length;
}

void CALLBACK_negateFloat(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    auto* s = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 4; ++i) s[i] = -s[i];
    *static_cast<DWORD*>(user) += length;
}

TEST_F(Chain, CallbacksRewriteBlocksInTheChannelsFormat) {
    // A 16-bit channel's DSP gets 16-bit samples, a float channel's floats,
    // and the lengths of its blocks add up to what was read.
    DWORD seen16 = 0;
    const HSTREAM h16 = signalStream(5000, BASS_STREAM_DECODE);
    BASS_ChannelSetDSP(h16, CALLBACK_negate16, &seen16, 0);
    const auto out16 = readAll(h16, 4 * 513);
    EXPECT_EQ(seen16, 5000u * 4);
    for (size_t i = 0; i < 5000; ++i) {
        int16_t s[2];
        std::memcpy(s, out16.data() + 4 * i, 4);
        ASSERT_EQ(frameIndex16(int16_t(~s[0]), int16_t(~s[1])), i);
    }
    DWORD seenFloat = 0;
    const HSTREAM hf = signalStream(5000, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    BASS_ChannelSetDSP(hf, CALLBACK_negateFloat, &seenFloat, 0);
    const auto outf = readAll(hf, 8 * 450);
    EXPECT_EQ(seenFloat, 5000u * 8);
    for (size_t i = 0; i < 5000; ++i) {
        float f[2];
        std::memcpy(f, outf.data() + 8 * i, 8);
        ASSERT_EQ(frameIndex(-f[0], -f[1]), i);
    }
    BASS_StreamFree(h16);
    BASS_StreamFree(hf);
}

TEST_F(Chain, RemovedCallbacksAreNotCalledAgain) {
    const HSTREAM h = signalStream(20000, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    DWORD seen = 0;
    const HDSP dsp = BASS_ChannelSetDSP(h, CALLBACK_negateFloat, &seen, 0);
    std::vector<float> buf(2 * 511);
    BASS_ChannelGetData(h, buf.data(), 8 * 511);
    EXPECT_EQ(seen, 8u * 511);
    ASSERT_TRUE(BASS_ChannelRemoveDSP(h, dsp));
    BASS_ChannelGetData(h, buf.data(), 8 * 511);
    EXPECT_EQ(seen, 8u * 511);
    EXPECT_EQ(frameIndex(buf[0], buf[1]), 511u);  // and the output is the source again
    EXPECT_FALSE(BASS_ChannelRemoveDSP(h, dsp));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ChannelSetDSP(h, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    BASS_StreamFree(h);
}

TEST_F(Chain, EffectParametersTravelThroughTheirHandles) {
    const HSTREAM h = signalStream(1000, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    EXPECT_EQ(BASS_ChannelSetFX(h, 9, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    const HFX eq = BASS_ChannelSetFX(h, BASS_FX_DX8_PARAMEQ, 1);
    const HFX reverb = BASS_ChannelSetFX(h, BASS_FX_DX8_REVERB, 1);
    ASSERT_TRUE(eq && reverb);
    const BASS_DX8_PARAMEQ band{3000, 3, -7};
    ASSERT_TRUE(BASS_FXSetParameters(eq, &band));
    const BASS_DX8_PARAMEQ bad{3000, 3, 16};
    EXPECT_FALSE(BASS_FXSetParameters(eq, &bad));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    BASS_DX8_PARAMEQ got{};
    ASSERT_TRUE(BASS_FXGetParameters(eq, &got));
    EXPECT_EQ(got.fCenter, 3000);
    EXPECT_EQ(got.fBandwidth, 3);
    EXPECT_EQ(got.fGain, -7);
    BASS_DX8_REVERB r{};
    ASSERT_TRUE(BASS_FXGetParameters(reverb, &r));
    r.fReverbMix = -96;
    ASSERT_TRUE(BASS_FXSetParameters(reverb, &r));
    EXPECT_FALSE(BASS_FXGetParameters(eq, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    ASSERT_TRUE(BASS_ChannelRemoveFX(h, eq));
    EXPECT_FALSE(BASS_FXGetParameters(eq, &got));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // A DSP handle is not an effect, nor the other way round.
    const HDSP dsp = BASS_ChannelSetDSP(h, CALLBACK_negateFloat, nullptr, 0);
    EXPECT_FALSE(BASS_ChannelRemoveFX(h, dsp));
    EXPECT_FALSE(BASS_ChannelRemoveDSP(h, reverb));
    EXPECT_FALSE(BASS_FXSetParameters(dsp, &band));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    BASS_StreamFree(h);
}

// A seek from outside breaks the sound off, so an effect change still to be
// heard lands at once: from the first frame after the seek the channel
// sounds with the new settings (here ones that pass the source untouched).
// Without a seek the same change ramps in over the effect's first frames.
TEST_F(Chain, ChangesLandAtOnceAtASeekAndRampWithoutOne) {
    BASS_DX8_REVERB dryReverb{0, -96, 1000, 0.001f};
    const BASS_DX8_PARAMEQ loudBand{80, 12, 15}, flatBand{80, 12, 0};
    const struct {
        const char* name;
        DWORD type;
        const void* before;  // nullptr: the defaults (the reverb is all wet)
        const void* after;
    } cases[] = {
        {"reverb, all wet to dry", BASS_FX_DX8_REVERB, nullptr, &dryReverb},
        {"band, +15 dB to flat", BASS_FX_DX8_PARAMEQ, &loudBand, &flatBand},
    };
    for (const auto& c : cases) {
        for (const bool seek : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (seek ? ", seek" : ", no seek"));
            const HSTREAM h = signalStream(kRate * 4, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            const HFX fx = BASS_ChannelSetFX(h, c.type, 0);
            ASSERT_NE(fx, 0u);
            if (c.before) { ASSERT_TRUE(BASS_FXSetParameters(fx, c.before)); }
            std::vector<float> out(2 * 2000);
            ASSERT_EQ(BASS_ChannelGetData(h, out.data(), 1000 * 8), 1000u * 8);  // it has sounded
            ASSERT_TRUE(BASS_FXSetParameters(fx, c.after));
            const uint64_t from = seek ? 100000 : 1000;
            if (seek) { ASSERT_TRUE(BASS_ChannelSetPosition(h, from * 8, BASS_POS_BYTE)); }
            ASSERT_EQ(BASS_ChannelGetData(h, out.data(), 2000 * 8), 2000u * 8);
            size_t changed = 0;
            for (size_t i = 0; i < 2000; ++i)
                changed += out[2 * i] != signalLeft(from + i) || out[2 * i + 1] != signalRight(from + i);
            if (seek)
                EXPECT_EQ(changed, 0u) << "frames shaped by the settings left behind";
            else
                EXPECT_GT(changed, 0u) << "the change did not ramp in";
            BASS_StreamFree(h);
        }
    }
}

TEST_F(Chain, RunsWithDenormalsFlushedAndLeavesTheCallersModeAsItWas) {
    ASSERT_FALSE(flushesDenormals());
    const HSTREAM h = signalStream(1000, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    std::atomic<int> flushed{-1};
    ASSERT_TRUE(BASS_ChannelSetDSP(h, probeDenormals, &flushed, 0));
    std::vector<float> buf(2 * 450);
    ASSERT_EQ(BASS_ChannelGetData(h, buf.data(), 8 * 450), 8u * 450);
    EXPECT_EQ(flushed.load(), 1);
    EXPECT_FALSE(flushesDenormals());
    BASS_StreamFree(h);
}

TEST_F(Chain, FftOfADecodingChannelIsOfWhatWasLastRead) {
    Sine sine{2 * M_PI * 20 / 1024};
    const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, Sine::proc, &sine);
    float fft[512] = {-5};
    EXPECT_EQ(BASS_ChannelGetData(h, fft, BASS_DATA_FFT1024), DWORD(-1));  // nothing read yet
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_EQ(fft[0], -5);
    std::vector<float> buf(2 * 3000);
    ASSERT_EQ(BASS_ChannelGetData(h, buf.data(), 8 * 3000), 8u * 3000);
    ASSERT_EQ(BASS_ChannelGetData(h, fft, BASS_DATA_FFT1024), 512u * 4);
    EXPECT_NEAR(fft[20], 1.0, 0.05);
    EXPECT_LT(fft[15], 0.01);
    EXPECT_LT(fft[25], 0.01);
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), 8u * 3000);  // nothing more consumed
    BASS_StreamFree(h);
}

// The transform is of exactly the last 1024 frames read, oldest first, with
// silence before the first frame: read in blocks that leave the ring of the
// last frames at any place, and in fewer frames than the transform takes.
TEST_F(Chain, FftOfADecodingChannelTakesTheLastFramesInOrder) {
    struct Case {
        size_t frames, block;
    };
    for (const Case c : {Case{600, 600}, Case{1024, 1024}, Case{1025, 1}, Case{3000, 513}, Case{5000, 450}}) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames in blocks of " << c.block);
        const HSTREAM h = signalStream(20000, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        std::vector<float> read;
        for (size_t done = 0; done < c.frames;) {
            const size_t n = std::min(c.block, c.frames - done);
            std::vector<float> buf(2 * n);
            ASSERT_EQ(BASS_ChannelGetData(h, buf.data(), DWORD(8 * n)), DWORD(8 * n));
            read.insert(read.end(), buf.begin(), buf.end());
            done += n;
        }
        std::vector<float> last(2 * FftMagnitudes::kFrames, 0.0f);
        const size_t keep = std::min(c.frames, FftMagnitudes::kFrames);
        std::copy(read.end() - 2 * keep, read.end(), last.end() - 2 * keep);
        std::vector<float> want(FftMagnitudes::kBins), got(FftMagnitudes::kBins);
        FftMagnitudes().compute(last.data(), want.data());
        ASSERT_EQ(BASS_ChannelGetData(h, got.data(), BASS_DATA_FFT1024), DWORD(4 * got.size()));
        EXPECT_EQ(got, want);
        BASS_StreamFree(h);
    }
}

}  // namespace
}  // namespace dravius::audio::test

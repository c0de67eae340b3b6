// Decoding channels: exact bytes from user streams and decoders in both
// sample formats, positions, conversions between bytes and seconds, exact
// seeks, loop wraps with no gap, and the end.
#include <cmath>
#include <cstring>
#include <numeric>

#include "support.h"

namespace dravius::audio::test {
namespace {

// A user stream procedure that hands out a known byte sequence (the bytes of
// a sample ramp), at most `piece` bytes a call, whether or not that ends a
// frame, and ends after `total` bytes.
struct Feed {
    std::vector<uint8_t> bytes;
    // Bytes handed out so far; it never passes bytes.size(), because proc caps each copy at what
    // is left.
    size_t at = 0;
    // Must be above 0, or proc would return no bytes and never reach the end.
    size_t piece = 0;

    // The end flag is combined with the byte count of the last piece, so the final data and the
    // end arrive in the same call. Feed has to outlive the stream, which holds only a pointer to
    // it.
    static DWORD proc(HSTREAM, void* buffer, DWORD length, void* user) {
        auto& f = *static_cast<Feed*>(user);
        // The smallest of three limits wins. With 3600 bytes asked for, a piece of 513 and plenty
        // left, it copies 513 bytes: 64 float stereo frames and one byte of the next.
        const size_t n = std::min({size_t(length), f.piece, f.bytes.size() - f.at});
        std::memcpy(buffer, f.bytes.data() + f.at, n);
        f.at += n;
        return DWORD(n) | (f.at == f.bytes.size() ? BASS_STREAMPROC_END : 0);
    }
};

// Values run from -1000/1024 to 999/1024 and repeat after 2000 samples. Multiples of 1/1024 are
// exact in a float and stay inside full scale, so the tests can compare bytes rather than allow a
// tolerance.
std::vector<uint8_t> floatRamp(size_t samples) {
    std::vector<float> v(samples);
    for (size_t i = 0; i < samples; ++i) v[i] = float(int(i % 2000) - 1000) / 1024.0f;
    std::vector<uint8_t> b(samples * 4);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// The step of 37 shares no factor with 65536, so no value comes twice within 65536 samples and a
// lost or doubled sample shows. Sample 0 is -32768, sample 1 is -32731, and sample 1772 wraps
// round to -32740.
std::vector<uint8_t> int16Ramp(size_t samples) {
    std::vector<int16_t> v(samples);
    for (size_t i = 0; i < samples; ++i) v[i] = int16_t(int(i * 37 % 65536) - 32768);
    std::vector<uint8_t> b(samples * 2);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// Reads in pieces of `frames` frames.
std::vector<uint8_t> readFrames(HSTREAM h, DWORD frames, DWORD bytesPerFrame) {
    return readAll(h, frames * bytesPerFrame);
}

using Decode = LibraryTest;

TEST_F(Decode, UserStreamsGiveTheirBytesExactly) {
    // A piece of 1 byte makes the library gather a float stereo frame from eight calls, while
    // 65536 holds the whole 24000-byte feed in one. The odd sizes split frames at shifting places.
    for (DWORD piece : {1u, 450u, 511u, 513u, 65536u}) {
        for (DWORD readSize : {1u, 450u, 511u, 513u}) {
            SCOPED_TRACE(testing::Message() << "procedure pieces " << piece << " bytes, reads " << readSize << " frames");
            // A fresh Feed for every combination, because proc moves its read position forward and
            // nothing rewinds it.
            Feed f{floatRamp(2 * 3000), 0, piece};
            const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, Feed::proc, &f);
            ASSERT_NE(h, 0u);
            EXPECT_EQ(readFrames(h, readSize, 8), f.bytes);
            EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), f.bytes.size());
            // Past the end a read reports failure, not 0 bytes. The temporary vector lives until
            // the full expression is done, so its pointer holds for the call.
            EXPECT_EQ(BASS_ChannelGetData(h, std::vector<uint8_t>(64).data(), 64), DWORD(-1));
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
            EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_STOPPED));
            BASS_StreamFree(h);
        }
    }
}

// An odd piece size also cuts through the middle of a 16-bit sample, so leftover bytes have to
// carry over to the next procedure call.
TEST_F(Decode, SixteenBitAndMonoStreamsArePresentedAsStereo) {
    // 16-bit stereo: the same bytes back.
    Feed stereo{int16Ramp(2 * 2500), 0, 513};
    HSTREAM h = BASS_StreamCreate(22050, 2, BASS_STREAM_DECODE, Feed::proc, &stereo);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(readFrames(h, 511, 4), stereo.bytes);
    BASS_StreamFree(h);

    // 16-bit mono: each sample on both sides.
    Feed mono{int16Ramp(2500), 0, 511};
    h = BASS_StreamCreate(22050, 1, BASS_STREAM_DECODE, Feed::proc, &mono);
    const auto out = readFrames(h, 450, 4);
    // Two bytes in become four out, so 2500 mono samples give 10000 bytes.
    ASSERT_EQ(out.size(), mono.bytes.size() * 2);
    for (size_t i = 0; i < 2500; ++i) {
        // Samples are copied out with memcpy because the data sits in byte vectors, and reading
        // those through an int16_t pointer would break the aliasing rules.
        int16_t in, l, r;
        std::memcpy(&in, mono.bytes.data() + 2 * i, 2);
        std::memcpy(&l, out.data() + 4 * i, 2);
        std::memcpy(&r, out.data() + 4 * i + 2, 2);
        ASSERT_EQ(l, in) << "frame " << i;
        ASSERT_EQ(r, in) << "frame " << i;
    }
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.freq, 22050u);
    // Describes what reading yields, not what was passed to the create call: the mono stream
    // reports two channels.
    EXPECT_EQ(info.chans, 2u);
    EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM));
    EXPECT_EQ(info.flags & BASS_SAMPLE_FLOAT, 0u);
    EXPECT_EQ(info.filename, nullptr);
    EXPECT_EQ(BASS_ChannelGetTags(h, BASS_TAG_WAVEFORMAT), nullptr);
    EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_END), QWORD(-1));
    BASS_StreamFree(h);
}

TEST_F(Decode, DummyStreamProbesFloatAndHoldsNothing) {
    // With no procedure the call only asks whether a float stream can be made; a nonzero handle is
    // the yes.
    const HSTREAM probe = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, nullptr, nullptr);
    EXPECT_NE(probe, 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    BASS_StreamFree(probe);
    const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, nullptr, nullptr);
    // Length 0 is a known length, unlike the -1 that a stream with a procedure gives.
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), 0u);
    float buf[16];
    EXPECT_EQ(BASS_ChannelGetData(h, buf, sizeof buf), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    BASS_StreamFree(h);
    // Each pair breaks one limit and keeps the other value valid: rate 0, no channels, nine
    // channels, and a rate of 400000.
    for (auto [freq, chans] : {std::pair{0u, 2u}, {kRate, 0u}, {kRate, 9u}, {400000u, 2u}}) {
        EXPECT_EQ(BASS_StreamCreate(freq, chans, 0, nullptr, nullptr), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    }
}

TEST_F(Decode, PositionsAndLengthCountThePresentedFormat) {
    for (DWORD flags : {DWORD(BASS_STREAM_DECODE), DWORD(BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT)}) {
        // Bytes per stereo frame: two 4-byte floats or two 16-bit samples.
        const DWORD bpf = flags & BASS_SAMPLE_FLOAT ? 8 : 4;
        SCOPED_TRACE(bpf);
        const HSTREAM h = signalStream(10000, flags);
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), 10000u * bpf);
        EXPECT_EQ(BASS_ChannelGetLength(h, 1), QWORD(-1));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
        // Three spare bytes are less than a frame in either format. For floats that asks for 4107
        // bytes and must get 4104.
        std::vector<uint8_t> buf(513 * bpf + 3);
        // A length inside a frame reads whole frames only.
        EXPECT_EQ(BASS_ChannelGetData(h, buf.data(), DWORD(buf.size())), 513 * bpf);
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), 513u * bpf);
        const auto out = std::vector<uint8_t>(buf.begin(), buf.begin() + 513 * bpf);
        const auto idx = bpf == 8 ? indicesFloat(out) : indices16(out);
        for (size_t i = 0; i < idx.size(); ++i) ASSERT_EQ(idx[i], i);
        BASS_StreamFree(h);
    }
}

TEST_F(Decode, SecondsAndBytesRoundTripOnWholeFrames) {
    for (DWORD rate : {8000u, 22050u, 44100u, 48000u, 96000u, 192000u}) {
        for (DWORD flags : {DWORD(0), DWORD(BASS_SAMPLE_FLOAT)}) {
            const HSTREAM h = signalStream(10, flags | BASS_STREAM_DECODE, rate);
            const QWORD bpf = flags ? 8 : 4;
            // The large counts go past 32 bits, so a conversion that narrows anywhere on the way
            // fails here.
            for (QWORD frames : {QWORD(0), QWORD(1), QWORD(441), QWORD(44099), QWORD(12345678901ull), QWORD(1) << 40}) {
                const QWORD bytes = frames * bpf;
                // The quotient is often not exact in a double, so cutting off seconds times rate
                // could land one frame low. The way back must still give the same byte count.
                const double s = BASS_ChannelBytes2Seconds(h, bytes);
                EXPECT_DOUBLE_EQ(s, double(frames) / rate);
                EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, s), bytes) << rate << " Hz, " << frames << " frames";
            }
            // Rounds down to a whole frame.
            EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, 1.5 / rate), bpf);
            EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, -1.0), QWORD(-1));
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
            // NaN compares false with everything, so a plain test for below zero would let it
            // through.
            EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, std::nan("")), QWORD(-1));
            BASS_StreamFree(h);
        }
    }
}

TEST_F(Decode, SetPositionIsExactToTheFrame) {
    const HSTREAM h = signalStream(100000, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    std::vector<uint8_t> buf(8 * 513);
    // 99487 leaves exactly the 513 frames of one read, 99999 leaves a single frame, and 65537
    // comes last so that one seek goes backwards from near the end.
    for (QWORD frame : {QWORD(0), QWORD(1), QWORD(450), QWORD(511), QWORD(99487), QWORD(99999), QWORD(65537)}) {
        // Offsets within a frame round down: frame 450 plus 7 is byte 3607, and the position reads
        // back as 3600.
        for (QWORD inside : {QWORD(0), QWORD(3), QWORD(7)}) {
            ASSERT_TRUE(BASS_ChannelSetPosition(h, frame * 8 + inside, BASS_POS_BYTE));
            EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), frame * 8);
            const DWORD got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size()));
            // Near the end the read comes back short instead of failing: from frame 99999 it gives
            // 8 bytes.
            ASSERT_EQ(got, std::min<QWORD>(513, 100000 - frame) * 8);
            const auto idx = indicesFloat(std::vector<uint8_t>(buf.begin(), buf.begin() + got));
            for (size_t i = 0; i < idx.size(); ++i) ASSERT_EQ(idx[i], frame + i) << "after a seek to " << frame;
        }
    }
    // The end itself is allowed: the next read ends.
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 100000 * 8, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelGetData(h, buf.data(), 64), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    // Beyond it fails and changes nothing.
    EXPECT_FALSE(BASS_ChannelSetPosition(h, 100000 * 8 + 8, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), 100000u * 8);
    EXPECT_FALSE(BASS_ChannelSetPosition(h, 0, 1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    // After the end, a seek makes it readable again.
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 8 * 5, BASS_POS_BYTE));
    ASSERT_EQ(BASS_ChannelGetData(h, buf.data(), 8), 8u);
    EXPECT_EQ(indicesFloat(std::vector<uint8_t>(buf.begin(), buf.begin() + 8))[0], 5u);
    BASS_StreamFree(h);
}

// Position 0 succeeds only as a seek to the current place, so that check needs a stream from which
// nothing has been read.
TEST_F(Decode, UserStreamsCannotSeek) {
    Feed f{floatRamp(2000), 0, 4096};
    const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, Feed::proc, &f);
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), QWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_FALSE(BASS_ChannelSetPosition(h, 800, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_TRUE(BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE));  // where it is already
    BASS_StreamFree(h);
}

TEST_F(Decode, LoopWrapsWithoutAGap) {
    for (DWORD piece : {1u, 450u, 511u, 513u}) {
        for (DWORD flags : {DWORD(0), DWORD(BASS_SAMPLE_FLOAT)}) {
            SCOPED_TRACE(testing::Message() << piece << " frames a read, flags " << flags);
            const DWORD bpf = flags ? 8 : 4;
            const uint64_t length = 1500;
            const HSTREAM h = signalStream(length, flags | BASS_STREAM_DECODE | BASS_SAMPLE_LOOP);
            // Asks for three full passes and 77 frames more, which takes the output over the wrap
            // three times. The total may overshoot, as the check below allows.
            const auto out = readAll(h, piece * bpf, size_t(length * 3 + 77) * bpf);
            const auto idx = flags ? indicesFloat(out) : indices16(out);
            ASSERT_GE(idx.size(), length * 3 + 77);
            for (size_t i = 0; i < idx.size(); ++i) ASSERT_EQ(idx[i], i % length) << "output frame " << i;
            // The position restarts with each pass: 4577 frames in all would leave it at frame 77.
            EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), (idx.size() % length) * bpf);
            EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PLAYING));
            BASS_StreamFree(h);
        }
    }
}

TEST_F(Decode, DecodingAndPlayableChannelsRefuseEachOthersCalls) {
    const HSTREAM decoding = signalStream(1000, BASS_STREAM_DECODE);
    EXPECT_FALSE(BASS_ChannelPlay(decoding, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    // A decoding channel counts as playing while it has data left, even though the play call was
    // just refused.
    EXPECT_EQ(BASS_ChannelIsActive(decoding), DWORD(BASS_ACTIVE_PLAYING));
    const HSTREAM playable = signalStream(1000, 0);
    int16_t buf[64];
    EXPECT_EQ(BASS_ChannelGetData(playable, buf, sizeof buf), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_EQ(BASS_ChannelGetData(decoding, nullptr, 64), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    // The buffer is valid here, so the refusal can only come from the high bit in the length. It
    // must not be dropped and the rest read as 64 bytes.
    EXPECT_EQ(BASS_ChannelGetData(decoding, buf, 0x40000000u | 64), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    BASS_StreamFree(decoding);
    BASS_StreamFree(playable);
}

}  // namespace
}  // namespace dravius::audio::test

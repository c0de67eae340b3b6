// Our MPEG frame-header check: what it accepts, what it refuses, and where
// it finds the audio between tags.
#include <gtest/gtest.h>

#include <random>

#include "audio/decoders/mpeg_frames.h"
#include "audio/error.h"
#include "audio/io/memory_source.h"
#include "support.h"

namespace dravius::audio::test {
namespace {

std::array<uint8_t, 4> hdr(uint8_t b1, uint8_t b2, uint8_t b3) { return {0xFF, b1, b2, b3}; }

TEST(MpegHeader, ParsesEachLayerAndRefusesReservedFields) {
    const struct {
        std::array<uint8_t, 4> bytes;
        bool valid;
        int version, layer;
        uint32_t rate, bytesPerFrame;
        bool mono;
    } cases[] = {
        {hdr(0xFB, 0x90, 0x44), true, 0, 3, 44100, 417, false},  // MPEG-1 L3 128k 44.1k
        {hdr(0xFB, 0x92, 0x44), true, 0, 3, 44100, 418, false},  // ... padded
        {hdr(0xFD, 0xA4, 0x04), true, 0, 2, 48000, 576, false},  // MPEG-1 L2 192k 48k
        {hdr(0xFF, 0x44, 0xC0), true, 0, 1, 48000, 128, true},   // MPEG-1 L1 128k 48k mono
        {hdr(0xFF, 0x46, 0xC0), true, 0, 1, 48000, 132, true},   // ... padded: one slot of 4 bytes
        {hdr(0xF3, 0x80, 0xC4), true, 1, 3, 22050, 208, true},   // MPEG-2 L3 64k 22.05k
        {hdr(0xE3, 0x40, 0x44), true, 2, 3, 11025, 208, false},  // MPEG-2.5 L3 32k 11.025k
        {hdr(0xEB, 0x90, 0x44), false, 0, 0, 0, 0, false},  // version bits 01: reserved
        {hdr(0xF9, 0x90, 0x44), false, 0, 0, 0, 0, false},  // layer bits 00: reserved
        {hdr(0xFB, 0xF0, 0x44), false, 0, 0, 0, 0, false},  // bitrate index 15: forbidden
        {hdr(0xFB, 0x9C, 0x44), false, 0, 0, 0, 0, false},  // rate index 3: reserved
        {hdr(0xFB, 0x90, 0x46), false, 0, 0, 0, 0, false},  // emphasis 2: reserved
        {{0xFE, 0xFB, 0x90, 0x44}, false, 0, 0, 0, 0, false},  // no sync
    };
    for (const auto& c : cases) {
        const auto h = parseMpegHeader(c.bytes.data());
        ASSERT_EQ(h.has_value(), c.valid) << std::hex << int(c.bytes[1]) << int(c.bytes[2]) << int(c.bytes[3]);
        if (!h) continue;
        EXPECT_EQ(h->version, c.version);
        EXPECT_EQ(h->layer, c.layer);
        EXPECT_EQ(h->rate, c.rate);
        EXPECT_EQ(h->bytes, c.bytesPerFrame);
        EXPECT_EQ(h->mono, c.mono);
    }
}

// n frames of an MPEG-1 layer 3, 128 kbit/s, 44.1 kHz stereo stream (417
// bytes each, no padding); `header3` replaces the third frame's last header byte.
std::vector<uint8_t> frames(int n, int headerOfThird = -1) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) {
        std::vector<uint8_t> f(417, 0x11);
        f[0] = 0xFF, f[1] = 0xFB, f[2] = 0x90, f[3] = 0x44;
        if (i == 2 && headerOfThird >= 0) f[3] = uint8_t(headerOfThird);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

std::optional<MpegAudio> locate(const std::vector<uint8_t>& bytes) {
    MemorySource src(bytes.data(), bytes.size());
    return locateMpegAudio(src);
}

TEST(MpegHeader, FreeFormatGivesNoLength) {
    const auto bytes = hdr(0xFB, 0x02, 0x44);  // MPEG-1 layer 3, bitrate index 0, padded
    const auto h = parseMpegHeader(bytes.data());
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->freeFormat);
    EXPECT_EQ(h->bytes, 0u);
    EXPECT_EQ(h->padding, 1u);
    const auto fixed = hdr(0xFB, 0x92, 0x44);
    EXPECT_FALSE(sameMpegStream(*h, *parseMpegHeader(fixed.data())));
}

// n free-format MPEG-1 layer 3 frames of `base` bytes, every other one padded.
std::vector<uint8_t> freeFrames(int n, size_t base) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) {
        const bool pad = i % 2 == 1;
        std::vector<uint8_t> f(base + pad, 0x22);
        f[0] = 0xFF, f[1] = 0xFB, f[2] = pad ? 0x02 : 0x00, f[3] = 0x44;
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

TEST(MpegLocate, FollowsAFreeFormatStreamByItsFirstFrame) {
    std::optional<MpegAudio> located;
    {
        const auto bytes = freeFrames(6, 700);
        MemorySource src(bytes.data(), bytes.size());
        located = locateMpegAudio(src);
    }
    ASSERT_TRUE(located);
    EXPECT_TRUE(located->first.freeFormat);
    auto broken = freeFrames(6, 700);
    broken[700 + 701] = 0x00;  // the third header is gone
    MemorySource src(broken.data(), broken.size());
    EXPECT_FALSE(locateMpegAudio(src));
    // A free-format header with nothing after it that agrees.
    std::vector<uint8_t> lone = freeFrames(1, 700);
    lone.resize(4000, 0x33);
    MemorySource lonely(lone.data(), lone.size());
    EXPECT_FALSE(locateMpegAudio(lonely));
}

TEST(MpegLocate, WantsThreeAgreeingFramesOrAllOfAShortFile) {
    EXPECT_TRUE(locate(frames(3)));
    EXPECT_TRUE(locate(frames(40)));
    EXPECT_TRUE(locate(frames(1)));  // a one-frame file: all it holds
    EXPECT_TRUE(locate(frames(2)));
    auto cut = frames(2);
    cut.pop_back();  // the second frame runs past the end
    EXPECT_FALSE(locate(cut));
    auto trailing = frames(2);
    trailing.push_back(0);  // a stray byte: not a whole frame
    EXPECT_FALSE(locate(trailing));
    EXPECT_FALSE(locate(frames(5, 0xC4)));  // the third frame turns mono
    auto junk = frames(5);
    junk.insert(junk.begin(), 0x00);  // the audio does not start at the first byte
    EXPECT_FALSE(locate(junk));
}

TEST(MpegLocate, RefusesNoiseThatHoldsSyncWords) {
    std::mt19937 rng(20261220);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> noise(8192);
        for (auto& b : noise) b = uint8_t(rng());
        // A valid header at the start and a few more scattered through.
        for (size_t at : {size_t(0), size_t(417), size_t(3000), size_t(5000)}) {
            noise[at] = 0xFF, noise[at + 1] = 0xFB, noise[at + 2] = 0x90, noise[at + 3] = 0x44;
        }
        EXPECT_FALSE(locate(noise)) << trial;
        EXPECT_THROW(openBytes(noise), Error) << trial;
    }
}

TEST(MpegLocate, FindsTheAudioBetweenTheTags) {
    auto bytes = frames(4);
    const size_t audio = bytes.size();
    // ID3v2.4 with a footer (20 + 5 bytes), then ID3v2.3 (10 + 3), before the audio.
    std::vector<uint8_t> lead = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 5, 1, 2, 3, 4, 5,
                                 '3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 5,
                                 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 3, 9, 9, 9};
    bytes.insert(bytes.begin(), lead.begin(), lead.end());
    std::vector<uint8_t> v1(128, ' ');
    v1[0] = 'T', v1[1] = 'A', v1[2] = 'G';
    bytes.insert(bytes.end(), v1.begin(), v1.end());
    const auto found = locate(bytes);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->begin, lead.size());
    EXPECT_EQ(found->end, lead.size() + audio);
    EXPECT_EQ(found->first.layer, 3);
    // A tag claiming more bytes than the file holds leaves no audio.
    std::vector<uint8_t> liar = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    liar.insert(liar.end(), bytes.begin(), bytes.end());
    EXPECT_FALSE(locate(liar));
}

}  // namespace
}  // namespace dravius::audio::test

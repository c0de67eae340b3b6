// A float WAVE file may hold any bit pattern: NaN, infinities, subnormals and
// values like 1e30 come out of every chain finite, and they leave no effect
// in a state the rest of the file hears. The file decodes exactly as the same
// file with those samples made safe (NaN, infinities and subnormals silent,
// huge values held at +-64); the mix reaching the device stays in [-1, 1].
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/sample_format.h"
#include "support.h"

namespace dravius::audio::test {
namespace {

constexpr float kHeld = 64.0f;  // the largest sample a source hands on

// A 44.1 kHz stereo IEEE-float WAVE file of `stereo`.
std::vector<uint8_t> floatWav(const std::vector<float>& stereo) {
    const uint32_t dataBytes = uint32_t(stereo.size() * 4);
    std::vector<uint8_t> out;
    auto put = [&](const void* p, size_t n) { out.insert(out.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    auto u32 = [&](uint32_t v) { put(&v, 4); };
    auto u16 = [&](uint16_t v) { put(&v, 2); };
    put("RIFF", 4), u32(36 + dataBytes), put("WAVEfmt ", 8), u32(16);
    u16(3), u16(2), u32(kRate), u32(kRate * 8), u16(8), u16(32);
    put("data", 4), u32(dataBytes), put(stereo.data(), dataBytes);
    return out;
}

// Every kind of hostile value, and the edges of what is kept.
std::vector<float> hostileValues() {
    const float inf = std::numeric_limits<float>::infinity();
    const float least = std::numeric_limits<float>::min();  // the smallest normal: kept
    return {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
            inf, -inf, 1e30f, -1e30f, std::numeric_limits<float>::denorm_min(), -1e-40f,
            std::numeric_limits<float>::max(), 100.0f,
            // the largest subnormal, the smallest normal, the limit and just past it
            std::nextafter(least, 0.0f), -least, kHeld, -std::nextafter(kHeld, 100.0f), -0.0f};
}

// Half a second of a tone, a burst of hostile values, then a second of the
// tone again.
std::vector<float> hostileSignal() {
    const std::vector<float> hostile = hostileValues();
    const size_t kinds = hostile.size();
    std::vector<float> s;
    for (size_t i = 0; i < kRate * 3 / 2; ++i) {
        const bool burst = i >= kRate / 2 && i < kRate / 2 + 300;
        const float tone = 0.5f * float(std::sin(2 * M_PI * 440.0 * double(i) / kRate));
        s.push_back(burst ? hostile[i % kinds] : tone);
        s.push_back(burst ? hostile[(i + 3) % kinds] : -tone);
    }
    return s;
}

std::vector<float> madeSafe(std::vector<float> s) {
    for (float& x : s) {
        if (!std::isfinite(x) || std::fabs(x) < std::numeric_limits<float>::min()) x = 0;
        x = std::clamp(x, -kHeld, kHeld);
    }
    return s;
}

struct Chain {
    const char* name;
    bool eq, reverb;
};

// Decodes `file` through `chain` in the given sample format.
std::vector<uint8_t> decode(const std::vector<uint8_t>& file, const Chain& chain, DWORD flags) {
    const HSTREAM h = BASS_StreamCreateFile(TRUE, file.data(), 0, file.size(), flags | BASS_STREAM_DECODE);
    EXPECT_NE(h, 0u) << BASS_ErrorGetCode();
    if (chain.eq) {
        const HFX fx = BASS_ChannelSetFX(h, BASS_FX_DX8_PARAMEQ, 1);
        const BASS_DX8_PARAMEQ loud{1000, 12, 15};
        EXPECT_TRUE(BASS_FXSetParameters(fx, &loud));
    }
    if (chain.reverb) {
        const HFX fx = BASS_ChannelSetFX(h, BASS_FX_DX8_REVERB, 0);
        const BASS_DX8_REVERB longTail{0, 0, 3000, 0.5f};
        EXPECT_TRUE(BASS_FXSetParameters(fx, &longTail));
    }
    auto out = readAll(h, 511 * 8);
    BASS_StreamFree(h);
    return out;
}

using NonFinite = LibraryTest;

TEST_F(NonFinite, HostileFloatSamplesComeOutFiniteAndPoisonNoEffect) {
    const auto signal = hostileSignal();
    const auto hostile = floatWav(signal);
    const auto safe = floatWav(madeSafe(signal));
    const Chain chains[] = {{"no effects", false, false}, {"equalizer", true, false},
                            {"reverb", false, true}, {"equalizer and reverb", true, true}};
    for (const Chain& chain : chains) {
        for (DWORD flags : {DWORD(BASS_SAMPLE_FLOAT), DWORD(0)}) {
            SCOPED_TRACE(std::string(chain.name) + (flags ? " float" : " 16-bit"));
            const auto got = decode(hostile, chain, flags);
            ASSERT_EQ(got.size(), signal.size() * (flags ? 4 : 2));
            if (flags) {
                std::vector<float> f(got.size() / 4);
                std::memcpy(f.data(), got.data(), got.size());
                for (size_t i = 0; i < f.size(); ++i) ASSERT_TRUE(std::isfinite(f[i])) << "sample " << i;
                // With nothing in the chain, exactly the samples made safe.
                if (!chain.eq && !chain.reverb) { EXPECT_TRUE(f == madeSafe(signal)); }
            }
            EXPECT_TRUE(got == decode(safe, chain, flags));
        }
    }
}

// The copy that planar decoders make their samples safe in gives the very
// bits the stream's own pass gives, in every lane of its wide steps and in
// the frames left over after them.
TEST(SafeSamples, TheInterleavingCopyGivesWhatThePassGives) {
    std::vector<float> left = hostileValues(), right = hostileValues();
    std::rotate(right.begin(), right.begin() + 5, right.end());
    left.push_back(0.25f), right.push_back(-0.75f);
    for (size_t frames = 0; frames <= left.size(); ++frames) {
        std::vector<float> got(2 * frames, 1.0f), want(2 * frames);
        interleaveSafe(left.data(), right.data(), got.data(), frames);
        for (size_t f = 0; f < frames; ++f) want[2 * f] = left[f], want[2 * f + 1] = right[f];
        sanitizeSource(want.data(), want.size());
        const auto bits = [](const std::vector<float>& v) {
            std::vector<uint32_t> b;
            for (float x : v) b.push_back(std::bit_cast<uint32_t>(x));
            return b;
        };
        EXPECT_EQ(bits(got), bits(want)) << frames << " frames";
    }
}

}  // namespace
}  // namespace dravius::audio::test

/*
 * Builds the numbered test signal, streams it through the library and turns output bytes back into
 * source frame numbers, so a test can spot a lost, repeated or misplaced frame by comparing
 * integers. A stream made here pulls its frames from a decoder that computes them from its
 * position. On a decoding channel, the bytes gathered from it go to the index reader matching the
 * sample format. The callbacks run inside the library's processing and reach their state through
 * the user pointer, which must outlive their registration.
 */
#include "support.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "audio/stream_factory.h"

namespace dravius::audio::test {

void LibraryTest::SetUpTestSuite() {
    // A library that is already initialised is accepted; any other failure stops the suite here.
    if (!BASS_Init(0, kRate, 0, nullptr, nullptr)) {
        ASSERT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    }
}

void LibraryTest::TearDownTestSuite() { BASS_Free(); }

float signalLeft(uint64_t frame) { return float(frame & 0x7FFF) / 32768.0f; }
// The extra 1/32768 keeps this channel between -1/32768 and -1, so it is never zero and silence
// cannot pass for frame 0. Frame 40000 has low bits 7232 and high bits 1, giving 7232/32768 and
// -2/32768. Indices are unique below 2^30.
float signalRight(uint64_t frame) { return -float((frame >> 15) & 0x7FFF) / 32768.0f - 1.0f / 32768.0f; }

uint64_t frameIndex(float left, float right) {
    const uint64_t low = uint64_t(std::lrint(left * 32768.0f));
    const uint64_t high = uint64_t(std::lrint(-right * 32768.0f - 1.0f));
    return (high << 15) | low;
}

uint64_t frameIndex16(int16_t left, int16_t right) {
    // Widening to int first lets -32768 negate without overflow, giving high bits 32767.
    return (uint64_t(-int(right) - 1) << 15) | uint64_t(left);
}

namespace {

class SignalDecoder final : public Decoder {
public:
    SignalDecoder(uint64_t frames, uint32_t rate) : frames_(frames) {
        info_.rate = rate;
        info_.sourceChannels = 2;
        info_.ctype = BASS_CTYPE_STREAM_WAV_FLOAT;
        info_.origres = 32;
    }
    const DecoderInfo& info() const override { return info_; }
    size_t read(float* out, size_t frames) override {
        size_t n = 0;
        // A read that crosses the end returns a short count, and the next returns 0.
        for (; n < frames && pos_ < frames_; ++n, ++pos_) {
            out[2 * n] = signalLeft(pos_);
            out[2 * n + 1] = signalRight(pos_);
        }
        return n;
    }
    bool seek(uint64_t frame) override {
        // Seeking exactly to the end is allowed; a refused seek leaves the position alone.
        if (frame > frames_) return false;
        pos_ = frame;
        return true;
    }
    std::optional<uint64_t> length() const override { return frames_; }

private:
    DecoderInfo info_;
    const uint64_t frames_;
    uint64_t pos_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> signalDecoder(uint64_t frames, uint32_t rate) {
    return std::make_unique<SignalDecoder>(frames, rate);
}

HSTREAM signalStream(uint64_t frames, DWORD flags, uint32_t rate) {
    return createDecoderStream(signalDecoder(frames, rate), flags);
}

std::vector<uint8_t> readAll(HSTREAM h, DWORD piece, size_t limit) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buf(piece);
    // The limit is checked only between reads, so the result can exceed it by up to a piece less
    // one byte: pieces of 513 frames with a limit of 4500 give 4617.
    while (out.size() < limit) {
        const DWORD got = BASS_ChannelGetData(h, buf.data(), piece);
        // Must be tested before the insert, which would otherwise take the error value as a
        // length.
        if (got == DWORD(-1)) {
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
            break;
        }
        EXPECT_LE(got, piece);
        out.insert(out.end(), buf.begin(), buf.begin() + got);
        if (got == 0) break;
    }
    return out;
}

std::vector<uint64_t> indicesFloat(const std::vector<uint8_t>& bytes) {
    // An incomplete frame at the end is dropped.
    std::vector<uint64_t> out(bytes.size() / 8);
    for (size_t i = 0; i < out.size(); ++i) {
        float f[2];
        std::memcpy(f, bytes.data() + 8 * i, 8);
        out[i] = frameIndex(f[0], f[1]);
    }
    return out;
}

std::vector<uint64_t> indices16(const std::vector<uint8_t>& bytes) {
    std::vector<uint64_t> out(bytes.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
        int16_t s[2];
        std::memcpy(s, bytes.data() + 4 * i, 4);
        out[i] = frameIndex16(s[0], s[1]);
    }
    return out;
}

bool flushesDenormals() {
    // Through a volatile, so the compiler cannot fold the product away.
    volatile float smallestNormal = std::numeric_limits<float>::min();
    // Half the smallest normal is subnormal, so it equals zero only when the calling thread
    // flushes.
    return smallestNormal * 0.5f == 0.0f;
}

void probeDenormals(HDSP, DWORD, void*, DWORD, void* user) {
    static_cast<std::atomic<int>*>(user)->store(flushesDenormals() ? 1 : 0);
}

DWORD Sine::proc(HSTREAM, void* buffer, DWORD length, void* user) {
    auto& s = *static_cast<Sine*>(user);
    auto* f = static_cast<float*>(buffer);
    // The phase comes from the running frame count, which carries over between calls, so blocks
    // join without a jump and rounding errors do not pile up.
    for (DWORD i = 0; i < length / 8; ++i, ++s.n) f[2 * i] = f[2 * i + 1] = float(std::sin(s.step * double(s.n)));
    return length / 8 * 8;
}

void SeekBack::proc(HSYNC, DWORD channel, DWORD, void* user) {
    auto& s = *static_cast<SeekBack*>(user);
    BASS_ChannelSetPosition(channel, s.to.load(), BASS_POS_BYTE);
    // Counted after the seek, so whoever sees the new count knows the seek call has returned.
    s.calls.fetch_add(1);
}

bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the deadline, so it is tried at least once.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace dravius::audio::test

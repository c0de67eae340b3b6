// The mixer's arithmetic, driven block by block on the test's thread through
// a host of the test's own: balance (the far side falls to silence, the near
// side keeps full level), channel and global volume ramped across a block so
// changes make no click, resampling to the device rate, and denormals
// flushed while a block is made.
#include <atomic>
#include <cmath>
#include <limits>

#include "audio/mixer.h"
#include "audio/stream.h"
#include "support.h"

namespace dravius::audio::test {
namespace {

class Host final : public StreamHost {
public:
    explicit Host(uint32_t rate) : rate_(rate), mixer(rate_, volume) {}
    uint32_t deviceRate() const override { return rate_; }
    uint32_t bufferMs() const override { return 200; }
    double heardDeviceFrame() const override { return double(mixer.framesRendered()); }
    void flushOutput() override {}
    void startMixing(const std::shared_ptr<Stream>& s) override { mixer.add(s); }
    void queueSync(HSYNC, HSTREAM, uint32_t, double) noexcept override {}

    const std::atomic<uint32_t> rate_;
    std::atomic<uint32_t> volume{10000};
    Mixer mixer;
};

// Left and right constant, or a sine of `hz` on both, for `frames` frames.
class Tone final : public Decoder {
public:
    Tone(uint32_t rate, float left, float right, double hz = 0) : left_(left), right_(right), hz_(hz) {
        info_.rate = rate;
        info_.sourceChannels = 2;
    }
    const DecoderInfo& info() const override { return info_; }
    size_t read(float* out, size_t frames) override {
        for (size_t i = 0; i < frames; ++i, ++n_) {
            const float s = hz_ > 0 ? float(std::sin(2 * M_PI * hz_ * double(n_) / info_.rate)) : 1.0f;
            out[2 * i] = left_ * s;
            out[2 * i + 1] = right_ * s;
        }
        return frames;
    }
    bool seek(uint64_t frame) override {
        n_ = frame;
        return true;
    }
    std::optional<uint64_t> length() const override { return uint64_t(1) << 40; }

private:
    DecoderInfo info_;
    float left_, right_;
    double hz_;
    uint64_t n_ = 0;
};

class Mix : public testing::Test {
protected:
    std::shared_ptr<Stream> play(Host& host, std::unique_ptr<Decoder> source) {
        StreamSetup setup;
        setup.rate = source->info().rate;
        setup.flags = BASS_SAMPLE_FLOAT;
        setup.decoder = std::move(source);
        auto stream = std::make_shared<Stream>(std::move(setup), host);
        stream->start(1);
        stream->play(false);
        // The decoding thread fills the ring; until then blocks are silent.
        std::vector<float> block(2 * 64);
        EXPECT_TRUE(waitFor([&] {
            host.mixer.render(block.data(), 64);
            return block[126] != 0 || block[127] != 0;
        }));
        return stream;
    }
    std::vector<float> render(Host& host, size_t frames) {
        std::vector<float> out(2 * frames);
        host.mixer.render(out.data(), frames);
        return out;
    }
};

TEST_F(Mix, PanIsABalance) {
    struct Case {
        float pan, left, right;
    };
    const Case cases[] = {{0, 0.5f, 0.5f}, {-1, 0.5f, 0}, {1, 0, 0.5f}, {-0.6f, 0.5f, 0.2f}, {0.2f, 0.4f, 0.5f}};
    Host host(kRate);
    auto stream = play(host, std::make_unique<Tone>(kRate, 0.5f, 0.5f));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pan);
        stream->setPan(c.pan);
        render(host, 450);  // the ramp to the new gains
        const auto out = render(host, 513);
        for (size_t i = 0; i < 513; ++i) {
            ASSERT_NEAR(out[2 * i], c.left, 1e-6);
            ASSERT_NEAR(out[2 * i + 1], c.right, 1e-6);
        }
    }
    stream->shutdown();
}

TEST_F(Mix, VolumeChangesRampAcrossABlock) {
    Host host(kRate);
    auto stream = play(host, std::make_unique<Tone>(kRate, 0.5f, -0.5f));
    render(host, 511);
    for (auto [global, channel] : {std::pair{0u, 1.0f}, {10000u, 1.0f}, {5000u, 0.5f}, {10000u, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << global << " " << channel);
        const float before = render(host, 1)[0];
        host.volume = global;
        stream->setVolume(channel);
        const size_t n = 511;
        const auto out = render(host, n);
        const float after = 0.5f * float(global) / 10000 * channel;
        // A straight line from the old level to the new one: no step bigger
        // than the ramp's own.
        const float step = std::fabs(after - before) / float(n);
        float last = before;
        for (size_t i = 0; i < n; ++i) {
            ASSERT_LE(std::fabs(out[2 * i] - last), step * 1.01f + 1e-7f) << "frame " << i;
            ASSERT_NEAR(out[2 * i + 1], -out[2 * i], 1e-6);
            last = out[2 * i];
        }
        EXPECT_NEAR(last, after, 1e-6);
        EXPECT_NEAR(render(host, 1)[0], after, 1e-6);
    }
    stream->shutdown();
}

// Some outputs call the mixer on threads that are not ours: a block runs with
// denormals flushed and leaves that thread's mode as it found it.
TEST_F(Mix, BlocksRunWithDenormalsFlushedAndLeaveTheThreadsModeAsItWas) {
    ASSERT_FALSE(flushesDenormals());
    Host host(kRate);
    auto stream = play(host, std::make_unique<Tone>(kRate, 0.5f, 0.5f));
    std::atomic<int> flushed{-1};
    auto probe = std::make_shared<ChainNode>();
    probe->proc = probeDenormals;
    probe->user = &flushed;
    stream->chain().add(probe);
    render(host, 450);
    EXPECT_EQ(flushed.load(), 1);
    EXPECT_FALSE(flushesDenormals());
    stream->shutdown();
}

// Whatever the chain makes of a loud source (a DSP here writes NaN into
// some samples), the device gets samples within [-1, 1], NaN as silence.
TEST_F(Mix, TheDeviceGetsFullScaleAtMostAndNoNaN) {
    Host host(kRate);
    auto stream = play(host, std::make_unique<Tone>(kRate, 3.0f, -0.25f));
    auto poison = std::make_shared<ChainNode>();
    poison->proc = [](HDSP, DWORD, void* buffer, DWORD length, void*) {
        auto* f = static_cast<float*>(buffer);
        for (DWORD i = 0; i < length / 4; i += 6) f[i] = std::numeric_limits<float>::quiet_NaN();
    };
    stream->chain().add(poison);
    render(host, 4096);  // the chain's snapshot and the gain ramps settle
    const auto out = render(host, 513);
    size_t silent = 0;
    for (size_t i = 0; i < 513; ++i) {
        ASSERT_TRUE(out[2 * i] == 1.0f || out[2 * i] == 0.0f) << out[2 * i];
        ASSERT_TRUE(out[2 * i + 1] == -0.25f || out[2 * i + 1] == 0.0f) << out[2 * i + 1];
        silent += (out[2 * i] == 0.0f) + (out[2 * i + 1] == 0.0f);
    }
    EXPECT_GT(silent, 513u / 4);
    stream->shutdown();
}

TEST_F(Mix, OtherRatesAreResampledToTheDevice) {
    for (uint32_t rate : {48000u, 22050u, 96000u}) {
        SCOPED_TRACE(rate);
        Host host(kRate);
        auto stream = play(host, std::make_unique<Tone>(rate, 0.8f, 0.8f, 1000.0));
        render(host, 4410);  // past the resampler's start
        // The test renders faster than real time: a block in which the ring
        // ran dry is skipped, and counting starts afresh after it.
        double crossings = 0, frames = 0;
        float peak = 0;
        for (int tries = 0; frames < kRate && tries < 1000000; ++tries) {
            const auto out = render(host, 441);
            if (stream->activity() == BASS_ACTIVE_STALLED) continue;
            for (size_t i = 1; i < 441; ++i) {
                crossings += (out[2 * i - 2] < 0) != (out[2 * i] < 0);
                peak = std::max(peak, std::fabs(out[2 * i]));
            }
            frames += 440;
        }
        // A 1 kHz tone at 0.8: 2000 zero crossings a second of device frames.
        EXPECT_NEAR(crossings / frames * kRate, 2000, 20);
        EXPECT_NEAR(peak, 0.8f, 0.02f);
        stream->shutdown();
    }
}

}  // namespace
}  // namespace dravius::audio::test

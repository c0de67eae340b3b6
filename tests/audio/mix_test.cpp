// The mixer's arithmetic, driven block by block on the test's thread through
// a host of the test's own: balance (the far side falls to silence, the near
// side keeps full level), channel and global volume ramped across a block so
// changes make no click, resampling to the device rate, and denormals
// flushed while a block is made.
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <tuple>
#include <vector>

#include "audio/fx/effect.h"
#include "audio/fx/reverb.h"
#include "audio/mixer.h"
#include "audio/stream.h"
#include "support.h"

namespace dravius::audio::test {
namespace {

class Host final : public StreamHost {
public:
    // The mixer keeps what a 200 ms output buffer holds, as in the library.
    explicit Host(uint32_t rate, uint32_t bufferMs = 1000)
        : rate_(rate), bufferMs_(bufferMs), mixer(rate_, volume, size_t(rate) / 5) {}
    uint32_t deviceRate() const override { return rate_; }
    uint32_t bufferMs() const override { return bufferMs_; }
    uint32_t outputBufferMs() const override { return 200; }
    size_t rewriteFrames() const override { return mixer.keptFrames(); }
    double heardDeviceFrame() const override {
        heardAsked.fetch_add(1);
        const double rendered = double(mixer.framesRendered());
        return std::max(0.0, rendered - double(lag.load()));
    }
    void flushOutput() override {}
    void startMixing(const std::shared_ptr<Stream>& s) override { mixer.add(s); }
    void queueSync(HSYNC, HSTREAM, uint32_t, double) noexcept override { queued.fetch_add(1); }

    const std::atomic<uint32_t> rate_;
    const uint32_t bufferMs_;
    std::atomic<uint32_t> volume{10000};
    std::atomic<int> queued{0};  // syncs queued to be called when heard
    std::atomic<uint64_t> lag{0};  // device frames rendered but not heard yet
    mutable std::atomic<int> heardAsked{0};  // calls of heardDeviceFrame
    Mixer mixer;
};

// Left and right constant, or a sine of `hz` on both, or a line that names
// its frames (see line()), for `frames` frames.
class Tone final : public Decoder {
public:
    Tone(uint32_t rate, float left, float right, double hz = 0) : left_(left), right_(right), hz_(hz) {
        info_.rate = rate;
        info_.sourceChannels = 2;
    }
    // Frame i carries i / kLineScale on both channels: resampling keeps a
    // line a line, so a frame made at the device's rate still tells where
    // it came from.
    static constexpr double kLineScale = 1 << 22;
    static std::unique_ptr<Tone> line(uint32_t rate) {
        auto t = std::make_unique<Tone>(rate, 1.0f, 1.0f);
        t->line_ = true;
        return t;
    }
    // A full-scale sine of `hz` up to frame `change`, then of `then`.
    static std::unique_ptr<Tone> twoSines(uint32_t rate, double hz, uint64_t change, double then) {
        auto t = std::make_unique<Tone>(rate, 1.0f, 1.0f, hz);
        t->change_ = change;
        t->then_ = then;
        return t;
    }
    const DecoderInfo& info() const override { return info_; }
    size_t read(float* out, size_t frames) override {
        for (size_t i = 0; i < frames; ++i, ++n_) {
            const double hz = n_ < change_ ? hz_ : then_;
            const float s = line_      ? float(double(n_) / kLineScale)
                            : hz > 0 ? float(std::sin(2 * M_PI * hz * double(n_) / info_.rate))
                                      : 1.0f;
            out[2 * i] = left_ * s;
            out[2 * i + 1] = right_ * s;
        }
        served_.fetch_add(frames);
        return frames;
    }
    // Frames the decoding thread has taken so far (any thread).
    uint64_t served() const { return served_.load(); }
    bool seek(uint64_t frame) override {
        n_ = frame;
        return true;
    }
    std::optional<uint64_t> length() const override { return uint64_t(1) << 40; }

private:
    DecoderInfo info_;
    float left_, right_;
    double hz_;
    uint64_t change_ = std::numeric_limits<uint64_t>::max();
    double then_ = 0;
    bool line_ = false;
    uint64_t n_ = 0;
    std::atomic<uint64_t> served_{0};
};

class Mix : public testing::Test {
protected:
    static constexpr uint64_t kReadyFrames = 8192;
    std::shared_ptr<Stream> play(Host& host, std::unique_ptr<Tone> source) {
        const Tone& tone = *source;
        StreamSetup setup;
        setup.rate = source->info().rate;
        setup.flags = BASS_SAMPLE_FLOAT;
        setup.decoder = std::move(source);
        auto stream = std::make_shared<Stream>(std::move(setup), host);
        stream->start(1);
        stream->play(false);
        // The decoding thread fills the ring; until then blocks are silent.
        // It holds more than any test here renders (the ring holds a second),
        // so a decoding thread slowed by a busy machine makes no block short.
        EXPECT_TRUE(waitFor([&] { return tone.served() >= kReadyFrames; }));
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

// A playing channel's FFT is of what is heard, which lags what was mixed by
// what the output holds: the kept frames reach back past a whole output
// buffer at any rate (at 384 kHz 200 ms are 76,800 frames). A lag past what
// is kept (a sink with a long latency of its own) gives the spectrum of the
// oldest frames still kept whole, a little early, never of frames written
// over by later ones.
TEST_F(Mix, TheFftIsOfTheHeardFramesBehindTheOutputsBuffer) {
    struct Case {
        uint32_t rate;
        double lagSeconds;
        double changeSeconds;  // the tone changes this long before what is mixed ends
        int bin;               // the one bin that must show
    };
    const Case cases[] = {
        {44100, 0.2, 0.1, 20}, {384000, 0.2, 0.1, 20}, {44100, 0.6, 0.5, 20}, {44100, 3.0, 1.0, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.lagSeconds << " s");
        Host host(c.rate);
        host.lag = uint64_t(c.lagSeconds * c.rate);
        const uint64_t mixed = host.lag + uint64_t(c.rate) * 3 / 2;
        // Bins 20 and 40 of a 1024-point FFT.
        const double bin = c.rate / 1024.0;
        auto source = Tone::twoSines(c.rate, 20 * bin, mixed - uint64_t(c.changeSeconds * c.rate), 40 * bin);
        const Tone& tones = *source;
        StreamSetup setup;
        setup.rate = c.rate;
        setup.flags = BASS_SAMPLE_FLOAT;
        setup.decoder = std::move(source);
        auto stream = std::make_shared<Stream>(std::move(setup), host);
        stream->start(1);
        stream->play(false);
        // Blocks of 1024 frames keep the marks of where each block is heard
        // for several seconds back; each waits for the decoding thread.
        for (uint64_t done = 0; done < mixed; done += 1024) {
            ASSERT_TRUE(waitFor([&] { return tones.served() >= done + 1024 + kReadyFrames; }));
            render(host, size_t(std::min<uint64_t>(1024, mixed - done)));
        }
        float fft[512];
        stream->fft(fft);
        EXPECT_NEAR(fft[c.bin], 1.0, 0.05);
        for (int bin = 1; bin < 512; ++bin)
            if (std::abs(bin - c.bin) > 2) { ASSERT_LT(fft[bin], 0.01) << bin; }
        stream->shutdown();
    }
}

// The player's tick asks a channel's position and activity 25 times a
// second, stopped or not. Only a playing channel's position depends on the
// device (what it has played), and its activity only once its last frame
// was mixed; the device is asked nothing otherwise, and the position stays
// where the channel was left.
TEST_F(Mix, OnlyAPlayingChannelsQueriesAskTheDevice) {
    Host host(kRate);
    auto stream = play(host, std::make_unique<Tone>(kRate, 0.5f, 0.5f));
    const auto query = [&] {
        const int before = host.heardAsked.load();
        const uint64_t at = stream->positionFrames();
        const DWORD active = stream->activity();
        return std::tuple(at, active, host.heardAsked.load() - before);
    };
    render(host, 511);
    const auto [playingAt, playing, askedPlaying] = query();
    EXPECT_EQ(playing, DWORD(BASS_ACTIVE_PLAYING));
    EXPECT_EQ(askedPlaying, 1);

    struct Case {
        const char* what;
        std::function<void()> act;
        DWORD active;
    };
    const Case cases[] = {{"paused", [&] { stream->pause(); }, BASS_ACTIVE_PAUSED},
                          {"stopped", [&] { stream->stop(); }, BASS_ACTIVE_STOPPED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        const uint64_t left = std::get<0>(query());
        EXPECT_GE(left, playingAt);
        render(host, 1024);
        const auto [at, active, asked] = query();
        EXPECT_EQ(at, left);
        EXPECT_EQ(active, c.active);
        EXPECT_EQ(asked, 0);
    }

    stream->play(false);
    render(host, 513);
    const auto [againAt, again, askedAgain] = query();
    EXPECT_EQ(again, DWORD(BASS_ACTIVE_PLAYING));
    EXPECT_EQ(askedAgain, 1);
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

// A seek of a channel resampled to the device, while playing or while
// paused, is heard from its own frame: what the resampler held from the old
// place (about 10 ms at 48 kHz) does not come out first, and the position
// read later is the frame coming out then.
TEST_F(Mix, AResampledChannelIsHeardFromTheSeeksFrame) {
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused, seek, play" : "seek while playing");
        Host host(kRate);
        auto stream = play(host, Tone::line(48000));
        render(host, 4410);  // the old place: frames below 0.002
        if (paused) stream->pause();
        const uint64_t target = 3000000;  // 0.715
        stream->setPositionFrames(target);
        if (paused) stream->play(false);
        // The test renders faster than real time: blocks before the seek's
        // first chunk reached the ring are silent.
        std::vector<float> out;
        ASSERT_TRUE(waitFor([&] {
            out = render(host, 441);
            return out[0] != 0;
        }));
        ASSERT_GT(out[0], 0.6) << "the old place came out first";
        // Once the resampler has settled on the new place, the position is
        // the frame that comes out next. A block in which the ring ran dry
        // ends in silence, so counting starts afresh after it.
        int settled = 0;
        ASSERT_TRUE(waitFor([&] {
            out = render(host, 441);
            settled = stream->activity() == BASS_ACTIVE_STALLED ? 0 : settled + 1;
            return settled >= 20;
        }));
        const double next = double(out[2 * 440]) * Tone::kLineScale + 48000.0 / kRate;
        EXPECT_NEAR(double(stream->positionFrames()), next, 8.0);
        stream->shutdown();
    }
}

// The signal decoder, telling when its decoding thread has read it all.
class Watched final : public Decoder {
public:
    Watched(uint64_t frames, uint32_t rate, std::atomic<bool>& allRead)
        : inner_(signalDecoder(frames, rate)), allRead_(allRead) {}
    const DecoderInfo& info() const override { return inner_->info(); }
    size_t read(float* out, size_t frames) override {
        const size_t n = inner_->read(out, frames);
        if (n == 0) allRead_.store(true);
        return n;
    }
    bool seek(uint64_t frame) override { return inner_->seek(frame); }
    std::optional<uint64_t> length() const override { return inner_->length(); }

private:
    std::unique_ptr<Decoder> inner_;
    std::atomic<bool>& allRead_;
};

// A user DSP with state carried from block to block: a one-pole low-pass.
void smooth(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    auto* state = static_cast<float*>(user);
    auto* f = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 4; ++i) f[i] = state[i % 2] += 0.3f * (f[i] - state[i % 2]);
}

struct Fired {
    std::atomic<int> calls{0};
    static void proc(HSYNC, DWORD, DWORD, void* user) { static_cast<Fired*>(user)->calls.fetch_add(1); }
};

// The whole chain (a user DSP, the equalizer, the reverb, balance, resampling
// where the rates differ) gives the same output sample for sample whatever
// block size the mixer pulls, syncs at block edges fire once each, and the
// position at the end of every block is the frames mixed so far.
TEST_F(Mix, TheOutputIsTheSameWhateverTheBlockSize) {
    const size_t kFrames = 24000;
    const uint64_t syncFrames[] = {1, 449, 450, 511, 512, 513, 1024, 4095, 4096, 4097, 9000, 20000};
    for (uint32_t sourceRate : {kRate, 48000u}) {
        std::vector<float> first;
        for (size_t block : {4096, 1, 450, 511, 512, 513}) {
            SCOPED_TRACE(testing::Message() << sourceRate << " Hz source, blocks of " << block);
            // The ring holds the whole source, read before the first block:
            // no block can find it empty, as a slow decoding thread would make it.
            Host host(kRate, 5000);
            std::atomic<bool> allRead{false};
            StreamSetup setup;
            setup.rate = sourceRate;
            setup.flags = BASS_SAMPLE_FLOAT;
            setup.decoder = std::make_unique<Watched>(kFrames, sourceRate, allRead);
            auto stream = std::make_shared<Stream>(std::move(setup), host);
            float dspState[2] = {0, 0};
            auto dsp = std::make_shared<ChainNode>();
            dsp->proc = smooth, dsp->user = dspState, dsp->priority = 2;
            stream->chain().add(dsp);
            for (DWORD type : {DWORD(BASS_FX_DX8_PARAMEQ), DWORD(BASS_FX_DX8_REVERB)}) {
                auto fx = std::make_shared<ChainNode>();
                fx->effect = makeEffect(type, sourceRate);
                stream->chain().add(fx);
            }
            std::vector<std::unique_ptr<Fired>> fired;
            for (uint64_t at : syncFrames) {
                fired.push_back(std::make_unique<Fired>());
                auto sync = std::make_shared<Sync>();
                sync->type = BASS_SYNC_POS, sync->mixtime = true, sync->frame = at;
                sync->proc = Fired::proc, sync->user = fired.back().get();
                stream->syncs().add(sync);
            }
            stream->setPan(-0.4f);
            stream->start(1);
            stream->play(false);
            ASSERT_TRUE(waitFor([&] { return allRead.load(); }));
            std::vector<float> out;
            while (out.size() < 2 * kFrames) {
                const auto piece = render(host, block);
                out.insert(out.end(), piece.begin(), piece.end());
                // What is heard is what was mixed (this host has no latency).
                const double heard = double(out.size() / 2) * sourceRate / kRate;
                if (sourceRate == kRate) { ASSERT_EQ(stream->positionFrames(), std::min(out.size() / 2, kFrames)); }
                else if (heard < kFrames - 4096) { ASSERT_NEAR(double(stream->positionFrames()), heard, 2.0); }
            }
            out.resize(2 * kFrames);
            for (size_t i = 0; i < fired.size(); ++i) EXPECT_EQ(fired[i]->calls.load(), 1) << syncFrames[i];
            stream->shutdown();
            if (first.empty()) first = out;
            else EXPECT_TRUE(out == first);
        }
    }
}

// ---- rendering again after an effect change --------------------------------

// A 1 kHz tone through an equalizer band, its source all decoded before the
// first block (no block can find the ring empty), and a heard-time sync.
struct Shaped {
    static constexpr uint64_t kDecoded = 60000;
    std::shared_ptr<Stream> stream;
    std::shared_ptr<ChainNode> eq;

    Shaped(Host& host, uint32_t rate, uint64_t syncAt) {
        auto tone = std::make_unique<Tone>(rate, 0.5f, 0.4f, 1000.0);
        const Tone& t = *tone;
        StreamSetup setup;
        setup.rate = rate;
        setup.flags = BASS_SAMPLE_FLOAT;
        setup.decoder = std::move(tone);
        stream = std::make_shared<Stream>(std::move(setup), host);
        eq = std::make_shared<ChainNode>();
        eq->handle = 7;
        eq->effect = makeEffect(BASS_FX_DX8_PARAMEQ, rate);
        set(6);
        stream->chain().add(eq);
        auto sync = std::make_shared<Sync>();
        sync->type = BASS_SYNC_POS, sync->frame = syncAt, sync->proc = Fired::proc, sync->user = &fired;
        stream->syncs().add(sync);
        stream->start(1);
        stream->play(false);
        EXPECT_TRUE(waitFor([&] { return t.served() >= kDecoded; }));
    }
    ~Shaped() { stream->shutdown(); }
    // What BASS_FXSetParameters does to the node.
    void set(float gainDb) {
        const BASS_DX8_PARAMEQ p{1000, 12, gainDb};
        EXPECT_TRUE(eq->effect->setParameters(&p));
        eq->changed.store(true);
    }
    Fired fired;
};

std::vector<float> renderIn(Host& host, size_t frames, size_t block) {
    std::vector<float> out(2 * frames);
    for (size_t at = 0; at < frames; at += block) host.mixer.render(out.data() + 2 * at, std::min(block, frames - at));
    return out;
}

float largestStep(const std::vector<float>& v, size_t from, size_t to) {
    float step = 0;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i)
        for (int c = 0; c < 2; ++c) step = std::max(step, std::fabs(v[2 * i + c] - v[2 * (i - 1) + c]));
    return step;
}

// The frames the output still holds, rendered again after an equalizer
// change, sound as if the change had come at the first of them: after the
// short fade from the old rendering they match a rendering in which it did,
// and what follows them continues that rendering. The splice makes no step
// larger than the tone's own; positions, the frame counter and syncs stay
// as they were (the sync, inside the rendered-again stretch, is queued once).
// Asked for more than it keeps (the output's buffer, which the frames kept
// have gone round more than twice), the mixer renders the latest it keeps.
TEST_F(Mix, AnEffectChangeRendersWhatIsHeldAgainAsIfMadeThere) {
    constexpr size_t kBefore = 20000, kHeld = kRate / 5, kAfter = 4096, kSplice = kBefore - kHeld;
    constexpr size_t kFaded = ReplayHistory::kCrossfadeFrames;
    for (size_t block : {1, 450, 511, 513}) {
        SCOPED_TRACE(testing::Message() << "blocks of " << block);
        Host host(kRate, 5000), reference(kRate, 5000);
        Shaped shaped(host, kRate, kSplice + 1000), expected(reference, kRate, kSplice + 1000);

        std::vector<float> heard = renderIn(host, kBefore, block);
        EXPECT_EQ(shaped.fired.calls.load() + host.queued.load(), 1);
        const uint64_t position = shaped.stream->positionFrames();
        shaped.set(-12);
        std::vector<float> again(2 * (kHeld + 1000));
        ASSERT_EQ(host.mixer.rerender(again.data(), kHeld + 1000), kHeld);
        again.resize(2 * kHeld);
        EXPECT_EQ(host.mixer.framesRendered(), kBefore);
        EXPECT_EQ(shaped.stream->positionFrames(), position);
        std::copy(again.begin(), again.end(), heard.begin() + 2 * kSplice);
        const auto after = renderIn(host, kAfter, block);
        heard.insert(heard.end(), after.begin(), after.end());
        EXPECT_EQ(shaped.stream->positionFrames(), kBefore + kAfter);
        EXPECT_EQ(host.queued.load(), 1);

        std::vector<float> want = renderIn(reference, kSplice, block);
        expected.set(-12);
        const auto rest = renderIn(reference, kHeld + kAfter, block);
        want.insert(want.end(), rest.begin(), rest.end());

        const float toneStep = largestStep(want, 1, kSplice);
        EXPECT_LE(largestStep(heard, kSplice - 1, kSplice + 4 * kFaded), toneStep * 1.05f);
        float worst = 0;
        for (size_t i = 2 * (kSplice + kFaded); i < want.size(); ++i) worst = std::max(worst, std::fabs(heard[i] - want[i]));
        EXPECT_LT(worst, 1e-4f);
        // The cut is heard: -12 dB at the band's centre.
        float peak = 0;
        for (size_t i = 2 * (kBefore - 2000); i < 2 * kBefore; ++i) peak = std::max(peak, std::fabs(heard[i]));
        EXPECT_NEAR(peak, 0.5f * std::pow(10.0f, -12.0f / 20), 0.02f);
    }
}

// Only effects count: a user DSP coming is no reason to render again, nor is
// a second call without news; removing the effect is, and the tone comes
// back unshaped. A channel the mixer resamples keeps nothing to render from.
TEST_F(Mix, OnlyAnEffectChangeOnAChannelAtTheDeviceRateRendersAgain) {
    constexpr size_t kHeld = 4410;
    std::vector<float> again(2 * kHeld);
    {
        Host host(kRate, 5000);
        Shaped shaped(host, kRate, 1);
        renderIn(host, 20000, 513);
        EXPECT_EQ(host.mixer.rerender(again.data(), kHeld), kHeld) << "the effect's first parameters";
        EXPECT_EQ(host.mixer.rerender(again.data(), kHeld), 0u);
        auto dsp = std::make_shared<ChainNode>();
        float dspState[2] = {0, 0};
        dsp->proc = smooth, dsp->user = dspState;
        shaped.stream->chain().add(dsp);
        EXPECT_EQ(host.mixer.rerender(again.data(), kHeld), 0u);
        shaped.stream->chain().remove(0);
        ASSERT_TRUE(shaped.stream->chain().remove(7));
        ASSERT_EQ(host.mixer.rerender(again.data(), kHeld), kHeld);
        for (size_t i = ReplayHistory::kCrossfadeFrames; i < kHeld; ++i) {
            const double s = std::sin(2 * M_PI * 1000.0 * double(20000 - kHeld + i) / kRate);
            ASSERT_NEAR(again[2 * i], 0.5 * s, 1e-5) << i;
            ASSERT_NEAR(again[2 * i + 1], 0.4 * s, 1e-5) << i;
        }
    }
    Host host(kRate, 5000);
    Shaped shaped(host, 48000, 1);
    renderIn(host, 20000, 513);
    shaped.set(-12);
    EXPECT_EQ(host.mixer.rerender(again.data(), kHeld), 0u);
}

// A sounding reverb would take the frames into its tail twice: its channel is
// not rendered again while its mix lets the tail be heard.
TEST_F(Mix, ASoundingReverbIsNotRunTwiceOverTheSameFrames) {
    constexpr size_t kHeld = 4410;
    std::vector<float> again(2 * kHeld);
    Host host(kRate, 5000);
    Shaped shaped(host, kRate, 1);
    auto reverb = std::make_shared<ChainNode>();
    reverb->effect = makeEffect(BASS_FX_DX8_REVERB, kRate);
    shaped.stream->chain().add(reverb);
    renderIn(host, 10000, 450);
    shaped.set(-12);
    EXPECT_EQ(host.mixer.rerender(again.data(), kHeld), 0u);
    // Its mix turned fully down: the tail is dropped, so the stretch can be
    // made again at once (as when a reverb just set with its defaults, all
    // reverb, is given its mix right after), and so it is later.
    BASS_DX8_REVERB off = Reverb::kDefaults;
    off.fReverbMix = -96;
    ASSERT_TRUE(reverb->effect->setParameters(&off));
    reverb->changed.store(true);
    EXPECT_EQ(host.mixer.rerender(again.data(), kHeld), kHeld);
    for (size_t i = kHeld - 1000; i < kHeld; ++i) ASSERT_NEAR(again[2 * i], 0.5f * std::sin(2 * M_PI * 1000.0 * double(10000 - kHeld + i) / kRate) * std::pow(10.0f, -12.0f / 20), 0.02);
    renderIn(host, 10000, 450);
    shaped.set(0);
    EXPECT_EQ(host.mixer.rerender(again.data(), kHeld), kHeld);
}

}  // namespace
}  // namespace dravius::audio::test

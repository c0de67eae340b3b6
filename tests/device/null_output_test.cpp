// The no-sound device: positions must advance in real time, one period at a
// time, and flush must drop the period being played.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "audio/device/null_output.h"
#include "render_probe.h"

namespace dravius::audio::test {
namespace {

struct RateCase {
    uint32_t rate;
    uint32_t periodMs;
    uint64_t periodFrames;
};

// Odd period lengths (441, 40, 1) catch rounding that drifts over time.
// The output renders a period only once its time came, so frames rendered
// less one period never pass the steady clock since the first render, read
// right after them; a prompt reading meets it. The best reading over two
// seconds gives the rate, whatever delays a busy machine puts on this thread.
TEST(NullOutput, RendersInRealTimeOnePeriodAtATime) {
    const std::vector<RateCase> cases = {{44100, 10, 441}, {48000, 20, 960}, {8000, 5, 40}, {1000, 1, 1}};
    std::vector<std::unique_ptr<RenderProbe>> probes;
    std::vector<std::unique_ptr<Output>> outputs;
    for (const RateCase& c : cases) {
        probes.push_back(std::make_unique<RenderProbe>());
        outputs.push_back(std::make_unique<NullOutput>(c.rate, probes.back()->fn(),
                                                       OutputConfig{200, c.periodMs}));
    }
    const int64_t span = 2'000'000'000;
    std::vector<double> best(cases.size(), 0.0);  // frames a second, at the promptest reading
    ASSERT_TRUE(pollUntil([&] {
        bool done = true;
        for (size_t i = 0; i < cases.size(); ++i) {
            const RenderProbe& p = *probes[i];
            const uint64_t frames = p.frames;
            const int64_t now = monotonicNanos();  // read after the frames
            const int64_t first = p.firstNanos;
            if (first < 0 || now - first < span / 2) {
                done = false;
                continue;
            }
            const double rate = double(frames - cases[i].periodFrames) / (double(now - first) / 1e9);
            best[i] = std::max(best[i], rate);
            done = done && now - first >= span;
        }
        return done;
    }));
    outputs.clear();
    for (size_t i = 0; i < cases.size(); ++i) {
        const RenderProbe& p = *probes[i];
        EXPECT_NEAR(best[i], cases[i].rate, cases[i].rate * 0.05) << "rate " << cases[i].rate;
        EXPECT_EQ(p.minFrames, cases[i].periodFrames);
        EXPECT_EQ(p.maxFrames, cases[i].periodFrames);
    }
}

TEST(NullOutput, HoldsOnePeriodUntilFlushed) {
    RenderProbe probe;
    // A long period leaves the test ample time between two ticks.
    NullOutput out(48000, probe.fn(), OutputConfig{200, 500});
    ASSERT_TRUE(pollUntil([&] { return probe.calls >= 1; }));
    EXPECT_EQ(out.latencyFrames(), 24000u);
    out.flush();
    EXPECT_EQ(out.latencyFrames(), 0u);
    EXPECT_STREQ(out.backend(), "none");
    EXPECT_EQ(out.rate(), 48000u);
}

}  // namespace
}  // namespace dravius::audio::test

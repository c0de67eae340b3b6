// The no-sound device: positions must advance in real time, one period at a
// time, and flush must drop the period being played.
#include <gtest/gtest.h>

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
TEST(NullOutput, RendersInRealTimeOnePeriodAtATime) {
    const std::vector<RateCase> cases = {{44100, 10, 441}, {48000, 20, 960}, {8000, 5, 40}, {1000, 1, 1}};
    std::vector<std::unique_ptr<RenderProbe>> probes;
    std::vector<std::unique_ptr<Output>> outputs;
    for (const RateCase& c : cases) {
        probes.push_back(std::make_unique<RenderProbe>());
        outputs.push_back(std::make_unique<NullOutput>(c.rate, probes.back()->fn(),
                                                       OutputConfig{200, c.periodMs}));
    }
    const int64_t span = 1'000'000'000;
    for (size_t i = 0; i < cases.size(); ++i) {
        RenderProbe& p = *probes[i];
        ASSERT_TRUE(pollUntil([&] { return p.firstNanos >= 0 && p.lastNanos - p.firstNanos >= span; }))
            << "rate " << cases[i].rate;
    }
    outputs.clear();
    for (size_t i = 0; i < cases.size(); ++i) {
        const RenderProbe& p = *probes[i];
        const double seconds = double(p.lastNanos - p.firstNanos) / 1e9;
        const double rate = double(p.framesBeforeLast) / seconds;
        EXPECT_NEAR(rate, cases[i].rate, cases[i].rate * 0.05) << "rate " << cases[i].rate;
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

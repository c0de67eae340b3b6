// Switch-on resets racing the effects' callbacks: one thread plays the mixing
// thread, the other asks for resets as the check boxes would. CI runs this
// under ThreadSanitizer, which sees any state both threads touch.
#include "dsp_blocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace dravius::effects::test {
namespace {

TEST(SampleEffectThreads, ResetsWhileTheCallbacksRun)
{
    std::atomic<bool> done{false};
    std::atomic<long> blocks{0};
    bool bounded = true;
    std::thread mixer([&] {
        const std::vector<float> in = busySignal(513);
        std::vector<float> block;
        while (!done.load()) {
            for (const EffectCase& e : kEffects) {
                block = in;
                SampleEffectCallback(e.effect)(0, 0, block.data(), DWORD(4 * block.size()), nullptr);
                // |input| <= 1: rotate only scales down, the echo at most
                // doubles, the flanger at most gives 1.4.
                for (float v : block)
                    bounded = bounded && std::isfinite(v) && std::fabs(v) <= 2.0f;
            }
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 3000 || blocks.load() < 200; ++i)
        RequestSampleEffectReset(kEffects[i % 3].effect);
    done = true;
    mixer.join();
    EXPECT_TRUE(bounded);

    // Once the races are over, a switch-on still starts every effect afresh.
    for (const EffectCase& e : kEffects) {
        SCOPED_TRACE(e.name);
        switchOn(e.effect);
        std::vector<float> a = impulse(2000);
        process(e.effect, a, {450});
        switchOn(e.effect);
        std::vector<float> b = impulse(2000);
        process(e.effect, b, {450});
        EXPECT_EQ(bitHash(a), bitHash(b));
    }
}

}  // namespace
}  // namespace dravius::effects::test

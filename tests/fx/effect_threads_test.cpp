// setParameters/getParameters on other threads while the mixing thread runs
// process(): records arrive whole, reads never mix two records, and the
// output stays finite throughout.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio/fx/effect.h"

namespace dravius::audio {
namespace {

// Runs three threads against one effect: a setter alternating two good records with a refused one,
// a reader checking each copy it gets, and this thread processing audio. Both records and `bad`
// must suit the effect that `type` names.
template <class Rec>
void race(DWORD type, const Rec (&records)[2], const Rec& bad) {
    auto fx = makeEffect(type, 44100);
    ASSERT_NE(fx, nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread setter([&] {
        for (int i = 0; i < 4000; ++i) {
            fx->setParameters(&records[i & 1]);
            fx->setParameters(&bad);  // refused, changes nothing
        }
    });
    std::thread reader([&] {
        while (!done.load()) {
            Rec r;
            fx->getParameters(&r);
            if (std::memcmp(&r, &records[0], sizeof r) != 0 && std::memcmp(&r, &records[1], sizeof r) != 0) {
                // The reader may run before the first record is set, so the defaults, taken from a
                // fresh effect, also count as whole.
                Rec d;
                makeEffect(type, 44100)->getParameters(&d);
                if (std::memcmp(&r, &d, sizeof r) != 0) ++torn;
            }
        }
    });
    float block[2 * 256];
    bool finite = true;
    for (int n = 0; n < 600; ++n) {
        for (int i = 0; i < 512; ++i) block[i] = std::sin(0.05f * float(i + 512 * n)) * 0.5f;
        fx->process(block, 256);
        for (float v : block) finite = finite && std::isfinite(v);
    }
    // Joining the setter before raising `done` keeps the reader running through every update;
    // joining the reader makes the count of torn records final.
    setter.join();
    done = true;
    reader.join();
    EXPECT_TRUE(finite);
    EXPECT_EQ(torn.load(), 0);
    Rec last;
    fx->getParameters(&last);
    // The last pass has i = 3999, so records[1] is the final good record, and the refused one
    // after it must leave it in place.
    EXPECT_EQ(std::memcmp(&last, &records[1], sizeof last), 0);
}

TEST(EffectThreads, ParamEqSetWhileProcessing) {
    const BASS_DX8_PARAMEQ records[2] = {{80, 3, 15}, {14000, 36, -15}};
    race<BASS_DX8_PARAMEQ>(BASS_FX_DX8_PARAMEQ, records, {1, 3, 0});
}

TEST(EffectThreads, ReverbSetWhileProcessing) {
    const BASS_DX8_REVERB records[2] = {{0, 0, 3000, 0.999f}, {-96, -96, 0.001f, 0.001f}};
    race<BASS_DX8_REVERB>(BASS_FX_DX8_REVERB, records, {1, 0, 1000, 0.5f});
}

}  // namespace
}  // namespace dravius::audio

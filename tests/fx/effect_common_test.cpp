/*
 * Three independent groups of checks cover what the effects share. The factory is tried at several
 * rates, and each effect it makes must report its defaults and process a block; unknown types and
 * a zero rate must give null. The mailbox checks follow one record type through publish, take and
 * read on a single thread. The denormal checks halve the smallest normal float inside and outside
 * nested scopes to see which floating-point mode is in force.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/fx/denormals.h"
#include "audio/fx/effect.h"
#include "audio/fx/param_mailbox.h"

namespace dravius::audio {
namespace {

TEST(MakeEffect, MakesTheTwoBuiltInsAndNothingElse) {
    for (uint32_t rate : {8000u, 44100u, 384000u}) {
        auto eq = makeEffect(BASS_FX_DX8_PARAMEQ, rate);
        ASSERT_NE(eq, nullptr);
        BASS_DX8_PARAMEQ p{};
        eq->getParameters(&p);
        EXPECT_EQ(p.fCenter, 8000.0f);
        auto reverb = makeEffect(BASS_FX_DX8_REVERB, rate);
        ASSERT_NE(reverb, nullptr);
        BASS_DX8_REVERB r{};
        reverb->getParameters(&r);
        EXPECT_EQ(r.fReverbTime, 1000.0f);
        float block[2 * 64] = {0.5f};
        reverb->process(block, 64);  // every rate has working delay memory
        eq->process(block, 64);
    }
    for (DWORD type : {0u, 6u, 9u, 0xFFFFFFFFu}) EXPECT_EQ(makeEffect(type, 44100), nullptr) << type;
    EXPECT_EQ(makeEffect(BASS_FX_DX8_PARAMEQ, 0), nullptr);
}

TEST(ParamMailbox, TakesEachNewRecordOnce) {
    struct Rec {
        float a, b, c;
    };
    ParamMailbox<Rec> box({1, 2, 3});
    Rec got{};
    EXPECT_TRUE(box.take(got)) << "the initial record counts as new";
    EXPECT_FALSE(box.take(got));
    // No take comes between these two publishes, so the second record replaces the first instead
    // of queueing behind it.
    box.publish({4, 5, 6});
    box.publish({7, 8, 9});
    EXPECT_TRUE(box.take(got));
    EXPECT_EQ(got.c, 9.0f) << "only the latest";
    EXPECT_FALSE(box.take(got));
    // read still gives the latest record after take has consumed it.
    EXPECT_EQ(box.read().a, 7.0f);
}

// Through a volatile, so the compiler cannot fold the product away.
float halve(float v) {
    volatile float x = v;
    return x * 0.5f;
}

TEST(ScopedFlushDenormals, FlushesInsideAndRestoresAfter) {
    const float smallest = std::numeric_limits<float>::min();  // smallest normal
    // Half of the smallest normal float is exactly representable as a subnormal, so a zero here
    // could only come from flushing.
    EXPECT_EQ(std::fpclassify(halve(smallest)), FP_SUBNORMAL);
    {
        ScopedFlushDenormals outer;
        EXPECT_EQ(halve(smallest), 0.0f);
        {
            ScopedFlushDenormals inner;
            EXPECT_EQ(halve(smallest), 0.0f);
        }
        EXPECT_EQ(halve(smallest), 0.0f) << "the inner scope restores the outer's mode";
    }
    EXPECT_EQ(std::fpclassify(halve(smallest)), FP_SUBNORMAL);
}

}  // namespace
}  // namespace dravius::audio

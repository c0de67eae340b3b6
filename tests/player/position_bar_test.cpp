// The position bar's unit: bytes exactly below 2^31, a frame-aligned power
// of two beyond, the library's failure answers refused or resting at 0.
#include "player/position_bar.h"
#include "tscrollbar.h"
#include "exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr QWORD kFailure = ~QWORD(0);
constexpr int kIntMax = std::numeric_limits<int32_t>::max();

TEST(PositionBar, CountsBytesUpTo2To31)
{
    TScrollBar bar;
    for (QWORD length : {QWORD(1), QWORD(1000), QWORD(5000000), QWORD(1) << 31}) {
        SetBarRange(bar, length);
        EXPECT_EQ(bar.Max(), int64_t(length) - 1);
        EXPECT_EQ(BarFromBytes(length - 1), int64_t(length) - 1);
        EXPECT_EQ(BytesFromBar(bar.Max()), length - 1);
        EXPECT_EQ(BytesFromBar(1), 1u);  // an arrow click is one byte
    }
    EXPECT_EQ(BarFromBytes(kFailure), -1);  // which the bar clamps to 0
}

TEST(PositionBar, RefusesEmptyAndFailedLengthsAndKeepsItsUnit)
{
    TScrollBar bar;
    SetBarRange(bar, QWORD(1) << 40);
    const int max = bar.Max();
    const QWORD end = BytesFromBar(max);
    for (QWORD length : {QWORD(0), kFailure}) {
        EXPECT_THROW(SetBarRange(bar, length), EInvalidOperation);
        EXPECT_EQ(bar.Max(), max);
        EXPECT_EQ(BytesFromBar(max), end);
    }
}

TEST(PositionBar, ScalesLongStreamsToCoverThemWhole)
{
    TScrollBar bar;
    for (QWORD length : {(QWORD(1) << 31) + 1, (QWORD(1) << 31) + 12345, QWORD(6000000000), QWORD(1) << 40,
                         (QWORD(1) << 62) + 3}) {
        SetBarRange(bar, length);
        EXPECT_GT(bar.Max(), kIntMax / 2) << length;  // the smallest power of two
        const QWORD last = BytesFromBar(bar.Max());
        EXPECT_LT(last, length);
        EXPECT_EQ(last % 8, 0u);
        EXPECT_GE(last + (length >> 30) + 16, length);  // reaches the end, within a step and a frame
        // A byte position maps to a bar position that maps back to a frame
        // at or before it, within one bar step.
        for (QWORD bytes : {QWORD(0), QWORD(8), length / 3, length - 1}) {
            const int at = BarFromBytes(bytes);
            ASSERT_GE(at, 0);
            ASSERT_LE(at, bar.Max());
            const QWORD back = BytesFromBar(at);
            EXPECT_LE(back, bytes);
            EXPECT_LE(bytes - back, (length >> 30) + 8) << bytes;
        }
        EXPECT_EQ(BarFromBytes(kFailure), -1);
    }
}

}  // namespace

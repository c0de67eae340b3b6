#include "position_bar.h"

#include "tscrollbar.h"

#include <cstdint>
#include <limits>

namespace {

// log2 of bytes per bar step, 0 while the bar counts bytes. Written by
// SetBarRange (Play).
int barShift = 0;

// Byte positions of a scaled bar fall on whole frames: 8 bytes covers a
// stereo frame of floats and two of 16-bit samples.
constexpr QWORD kFrameAlign = 8;

constexpr QWORD kFailure = ~QWORD(0);

}  // namespace

int BarFromBytes(QWORD bytes)
{
    if (barShift == 0)
        return int32_t(uint32_t(bytes));
    if (bytes == kFailure)
        return -1;
    const QWORD scaled = bytes >> barShift;
    return scaled > QWORD(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max() : int(scaled);
}

QWORD BytesFromBar(int position)
{
    if (barShift == 0)
        return QWORD(int64_t(position));
    if (position < 0)
        return 0;
    return (QWORD(position) << barShift) & ~(kFrameAlign - 1);
}

void SetBarRange(TScrollBar& bar, QWORD length)
{
    constexpr QWORD kMax = QWORD(std::numeric_limits<int32_t>::max());
    if (length == kFailure || length == 0 || length - 1 <= kMax) {
        // Bytes as they are; the low 32 bits of the length less one, which
        // is negative (and refused) for an empty stream or a failure.
        bar.SetMax(int32_t(uint32_t(length) - 1u));
        barShift = 0;
        return;
    }
    int shift = 1;
    while (((length - 1) >> shift) > kMax)
        ++shift;
    bar.SetMax(int((length - 1) >> shift));
    barShift = shift;
}

// The stream-type names of the codes no fixture gives: unknown types, a
// media-foundation stream without a format record, other WAVE codecs.
#include "player/stream_type.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StreamTypeName, CodesWithoutAFormatName)
{
    const struct {
        DWORD ctype;
        const char* name;
    } cases[] = {
        {0x10001, "?"},
        {0x10007, "?"},
        {0, "?"},
        {BASS_CTYPE_STREAM_MF, "?"},  // no wave format record on a 0 channel
        {0x40011, "WAVE"},            // IMA ADPCM
        {0x50002, "WAVE"},
        {BASS_CTYPE_STREAM_WAV_FLOAT, "Floating-point WAVE"},
        {BASS_CTYPE_STREAM_MP3, "MPEG layer 3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(StreamTypeName(c.ctype, 0, 0)), c.name) << std::hex << c.ctype;
}

}  // namespace

/*
 * Sets up the window with BASS on its no-sound device and hands out decoding streams of a constant
 * level. Such a stream plays nothing by itself: read pulls the data, which makes BASS call the
 * generator here and then the channel's effects. Streams are remembered as they are made and freed
 * at teardown, before the library is.
 */
#include "effects_window.h"

#include "player/effect_chain.h"
#include "player/player_state.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace effects_test {
namespace {

DWORD constantFloat(HSTREAM, void* buffer, DWORD length, void*)
{
    std::fill_n(static_cast<float*>(buffer), length / 4, 0.5f);
    return length;
}

DWORD constant16(HSTREAM, void* buffer, DWORD length, void*)
{
    // 16384 of a full scale of 32768 is the same 0.5 as the float stream gives.
    std::fill_n(static_cast<int16_t*>(buffer), length / 2, int16_t(16384));
    return length;
}

}  // namespace

void EffectsWindow::SetUp()
{
    FormTest::SetUp();
    CreateForm();
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    player.radioMode = 0;
    player.dspHandle = 0;
    fileStream = radioStream = 0;
    std::fill(std::begin(eqFx), std::end(eqFx), 0);
    reverbFx = 0;
}

void EffectsWindow::TearDown()
{
    for (HSTREAM h : streams_)
        BASS_StreamFree(h);
    BASS_Free();
    FormTest::TearDown();
}

HSTREAM EffectsWindow::constantStream(DWORD flags)
{
    STREAMPROC* proc = (flags & BASS_SAMPLE_FLOAT) ? constantFloat : constant16;
    const HSTREAM h = BASS_StreamCreate(44100, 2, flags | BASS_STREAM_DECODE, proc, nullptr);
    EXPECT_NE(h, 0u) << BASS_ErrorGetCode();
    streams_.push_back(h);
    return h;
}

std::vector<float> EffectsWindow::read(HSTREAM channel, size_t frames)
{
    std::vector<float> s(2 * frames);
    const DWORD got = BASS_ChannelGetData(channel, s.data(), DWORD(8 * frames));
    // BASS reports failure as DWORD(-1), which becomes an empty result; otherwise bytes become
    // floats, four to one.
    s.resize(got == DWORD(-1) ? 0 : got / 4);
    return s;
}

}  // namespace effects_test

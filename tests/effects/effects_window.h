// The main window (started over the recording fake, as the window's suite
// does) with the real library initialised on the no-sound device, and
// decoding channels the test reads itself: each read runs the channel's
// effects on the test's thread, so what they did is known when it returns.
#pragma once

#include "form_fixture.h"

#include "audio/bass.h"

#include <vector>

namespace effects_test {

class EffectsWindow : public FormTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A decoding stream of a constant 0.5 on both sides, float unless
    // `flags` says otherwise; freed at the end of the test.
    HSTREAM constantStream(DWORD flags = BASS_SAMPLE_FLOAT);
    // The next `frames` frames of a float channel (fewer at its end).
    static std::vector<float> read(HSTREAM channel, size_t frames);

private:
    std::vector<HSTREAM> streams_;
};

}  // namespace effects_test

// The three effect check boxes: rotate (CheckBox1), echo (CheckBox2) and
// flanger (CheckBox3). Switching one on resets its effect (at the callback's
// next block) and attaches its callback to the current channel with priority
// 2, storing the handle in the one slot all three share, dspHandle.
// Switching one off removes whatever handle the slot holds from the current
// channel, which may be another box's effect, or nothing.
//
// The callbacks take the block as stereo 32-bit float frames. A channel in
// another format (16-bit samples, when the library makes no float streams)
// gets no callback at all rather than noise: the switch-on then stores 0, as
// a failed attach does. Interface thread.
#pragma once

#include "effects/sample_effects.h"

void SwitchSampleEffect(SampleEffect effect, bool on);

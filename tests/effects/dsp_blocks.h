// Feeding blocks straight to the sample-level effect callbacks, as the
// mixing thread would: a deterministic stereo test signal, block-size
// patterns, and the callbacks with their names.
#pragma once

#include "effects/sample_effects.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace dravius::effects::test {

struct EffectCase {
    const char* name;
    SampleEffect effect;
};
inline constexpr EffectCase kEffects[] = {
    {"rotate", SampleEffect::Rotate}, {"echo", SampleEffect::Echo}, {"flanger", SampleEffect::Flanger}};

// Frame i of a busy signal whose values use the whole float mantissa:
// left ((7919 i) mod 20001 - 10000) / 10000, right ((104729 i) mod 20001 -
// 10000) / 12500, each division in double rounded to float.
std::vector<float> busySignal(size_t frames);
// `frames` frames of silence with `left`, `right` in frame `at`.
std::vector<float> impulse(size_t frames, size_t at = 0, float left = 1.0f, float right = 0.0f);

// Resets `effect` as its switch-on does and applies the reset (an empty block).
void switchOn(SampleEffect effect);

// Runs `samples` through the effect's callback in blocks whose frame counts
// cycle through `pattern` (the last block takes what is left).
void process(SampleEffect effect, std::vector<float>& samples, std::initializer_list<size_t> pattern);

// FNV-1a over the bit patterns of the floats.
uint64_t bitHash(const std::vector<float>& samples);
uint32_t bitsOf(float v);

}  // namespace dravius::effects::test

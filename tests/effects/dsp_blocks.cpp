/*
 * Builds stereo test signals, drives the effect callbacks over them and reduces the result to one
 * number for exact comparison. A run goes through switchOn, then process, which changes the
 * samples in place, then bitHash. Without switchOn, a run would start from the state an earlier
 * one left.
 */
#include "dsp_blocks.h"

#include <algorithm>
#include <bit>

namespace dravius::effects::test {

std::vector<float> busySignal(size_t frames)
{
    std::vector<float> s(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        // The cast to signed comes before the subtraction, where an unsigned difference would
        // wrap: frame 1 gives 7919 - 10000 = -2081, so -0.2081.
        s[2 * i] = float(double(int64_t((i * 7919) % 20001) - 10000) / 10000.0);
        s[2 * i + 1] = float(double(int64_t((i * 104729) % 20001) - 10000) / 12500.0);
    }
    return s;
}

std::vector<float> impulse(size_t frames, size_t at, float left, float right)
{
    std::vector<float> s(2 * frames, 0.0f);
    s[2 * at] = left;
    s[2 * at + 1] = right;
    return s;
}

void switchOn(SampleEffect effect)
{
    RequestSampleEffectReset(effect);
    SampleEffectCallback(effect)(0, 0, nullptr, 0, nullptr);
}

// The pattern needs at least one nonzero count, or `at` would stand still.
void process(SampleEffect effect, std::vector<float>& samples, std::initializer_list<size_t> pattern)
{
    DSPPROC* proc = SampleEffectCallback(effect);
    const size_t frames = samples.size() / 2;
    auto size = pattern.begin();
    for (size_t at = 0; at < frames;) {
        const size_t n = std::min(*size, frames - at);
        proc(0, 0, samples.data() + 2 * at, DWORD(n * 8), nullptr);
        at += n;
        if (++size == pattern.end())
            size = pattern.begin();
    }
}

uint32_t bitsOf(float v)
{
    return std::bit_cast<uint32_t>(v);
}

uint64_t bitHash(const std::vector<float>& samples)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (float v : samples) {
        const uint32_t b = bitsOf(v);
        for (int i = 0; i < 4; ++i) {
            h ^= (b >> (8 * i)) & 0xff;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

}  // namespace dravius::effects::test

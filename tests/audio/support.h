// Shared pieces of the library's own tests: an initialised library (device 0,
// the no-sound output, at 44.1 kHz), a decoder of a known signal whose every
// frame tells its own index, readers of decoding channels, and callbacks
// several suites use.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio/bass.h"
#include "audio/decoders/decoder.h"

namespace dravius::audio::test {

constexpr DWORD kRate = 44100;

// Initialises the library once for a test suite (each test runs in its own
// process under ctest, but a whole binary may run too).
class LibraryTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
};

// Frame i carries i in both channels: left = (i & 0x7FFF) / 32768,
// right = -((i >> 15) & 0x7FFF) / 32768 - 1/32768. Both are exact in 16-bit
// and float, so any output frame tells which source frame it came from.
float signalLeft(uint64_t frame);
float signalRight(uint64_t frame);
// The source frame a 16-bit or float output frame came from.
uint64_t frameIndex(float left, float right);
uint64_t frameIndex16(int16_t left, int16_t right);

// A seekable Decoder of that signal, `frames` long, at `rate`.
std::unique_ptr<Decoder> signalDecoder(uint64_t frames, uint32_t rate = kRate);
// A stream of it (through the core's factory, as StreamCreateFile would make one).
HSTREAM signalStream(uint64_t frames, DWORD flags, uint32_t rate = kRate);

// Reads a decoding channel until it ends (or `limit` bytes), `piece` bytes a call.
std::vector<uint8_t> readAll(HSTREAM h, DWORD piece, size_t limit = SIZE_MAX);
// The source frame indices of float / 16-bit output bytes.
std::vector<uint64_t> indicesFloat(const std::vector<uint8_t>& bytes);
std::vector<uint64_t> indices16(const std::vector<uint8_t>& bytes);

// Whether the calling thread's floating-point unit now flushes subnormal
// results to zero.
bool flushesDenormals();
// A DSP that stores flushesDenormals() as 1 or 0 in the std::atomic<int> at `user`.
void probeDenormals(HDSP, DWORD, void*, DWORD, void* user);

// A STREAMPROC of a full-scale sine, the same on both channels, float stereo;
// `step` in radians a frame (2 pi * 20 / 1024 lies on bin 20 of a 1024-point FFT).
struct Sine {
    double step = 0;
    uint64_t n = 0;
    static DWORD proc(HSTREAM, void* buffer, DWORD length, void* user);
};

// A sync that moves its channel to byte `to` and counts its calls.
struct SeekBack {
    std::atomic<QWORD> to{0};
    std::atomic<int> calls{0};
    static void proc(HSYNC, DWORD channel, DWORD, void* user);
};

// Polls `done` until it holds or `seconds` pass (for a playing device only).
// The default is generous for a loaded two-core machine under
// ThreadSanitizer: only a test that fails waits that long.
bool waitFor(const std::function<bool()>& done, double seconds = 30.0);

}  // namespace dravius::audio::test

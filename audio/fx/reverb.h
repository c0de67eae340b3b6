// BASS_FX_DX8_REVERB: a stereo reverberator of our own, a feedback delay
// network (FDN).
//
// Signal flow per frame: the mono sum of the input, scaled by fInGain, runs
// through four short allpass diffusers into eight delay lines of 30..62 ms.
// Each line's output passes its damping filter, the eight results are mixed
// by a Householder reflection (lossless, one multiply for all eight) and fed
// back into the lines. The wet outputs tap the lines with two orthogonal sign
// patterns, one per channel, for a wide and uncorrelated stereo image.
//
// Decay: a line of d frames loses 60 dB * d / (fReverbTime * rate) per pass,
// so every line (and the whole tail) falls 60 dB in fReverbTime. The damping
// filter is g_hf + (g_lf - g_hf) * LP(x), LP a Butterworth low-pass at
// kCrossoverHz: below the crossover a pass keeps gain g_lf, well above it
// g_hf, the gain of a decay fHighFreqRTRatio times as long. Its gain never
// exceeds g_lf < 1, so the loop is stable for any parameters. The diffusers'
// own smearing (about 60 ms to -60 dB) and the first, undamped pass bound how
// fast any band can die: with strong damping the highs last about 0.1 s.
//
// Levels: the network's input is scaled by sqrt(2 (1 - g^2)) (g the mean
// line's g_lf), which keeps the tail's energy about that of the input whatever
// the decay time. fReverbMix m sets wet = 10^(m/20), dry = sqrt(1 - wet^2):
// equal power, so the overall level stays about constant; at 0 dB only reverb
// is heard, and at -96 dB (the bottom of the range) the wet path is off and
// the input passes bit for bit.
//
// Changes ramp linearly per frame over kRampSeconds (gains, feedback gains,
// mix), so dragging a slider never clicks.
//
// Work runs in pieces no longer than the shortest line, so that each piece
// reads only what earlier pieces stored: the diffusers, the mixing matrix
// and the taps then work on eight frames per vector, and only the damping
// filters run frame by frame, the eight lines side by side. How a block is
// cut never changes the output. Delay memory is allocated in the
// constructor for the channel's rate; process() never allocates. A tail that
// has decayed below -300 dB on silent input is dropped, after which silence
// costs nothing, flush-to-zero or not.
//
// Threads: see Effect.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/bass.h"
#include "audio/fx/effect.h"
#include "audio/fx/linear_ramp.h"
#include "audio/fx/param_mailbox.h"

namespace dravius::audio {

class Reverb final : public Effect {
public:
    static constexpr BASS_DX8_REVERB kDefaults{0.0f, 0.0f, 1000.0f, 0.001f};
    static constexpr double kRampSeconds = 0.02;
    static constexpr double kCrossoverHz = 4000.0;
    static constexpr size_t kLines = 8;
    static constexpr size_t kDiffusers = 4;

    explicit Reverb(uint32_t rate);

    void process(float* samples, size_t frames) noexcept override;
    bool setParameters(const void* params) noexcept override;
    void getParameters(void* params) const noexcept override;
    // A tail is sounding and the mix last set still lets it be heard (at
    // the bottom of the mix range the tail is dropped, so running again
    // over frames it took gives what it would have given then).
    bool holdsTail() const noexcept override;
    void landChanges() noexcept override;

    static bool valid(const BASS_DX8_REVERB& p) noexcept;

private:
    struct Targets {
        double inGain, wet, dry;
        std::array<double, kLines> lf, hf;
    };
    Targets targets(const BASS_DX8_REVERB& p) const noexcept;
    void pickUpParameters() noexcept;
    // Every ramp starts together with one length, so one count serves them all.
    bool ramping() const noexcept { return rampLeft_ > 0; }
    void skipRamps(size_t frames) noexcept;
    void stepRamps() noexcept;
    void run(float* samples, size_t frames) noexcept;
    void runPiece(float* samples, size_t frames) noexcept;
    bool tailSilent() const noexcept;
    void clear() noexcept;

    // Frames per piece at most, and the room after each buffer that a last,
    // partial vector of eight frames reads into.
    static constexpr size_t kPiece = 512;
    static constexpr size_t kPad = 8;

    const double rate_;
    const size_t rampFrames_;
    ParamMailbox<BASS_DX8_REVERB> params_;

    // Mixing thread only from here on.
    // The delay lines, one ring each (stride lineStride_, a power-of-two
    // length, then kPad frames that are never written): frame n reads every
    // line at n masked, and a value entering line i at frame n is stored
    // d_i frames on.
    std::vector<float> lines_;
    size_t lineMask_ = 0, lineStride_ = 0;
    std::array<size_t, kLines> lineLength_{};
    // The diffusers, each the d frames it last stored followed by room for a
    // piece, back to back; a piece appends and then moves the last d to the front.
    std::vector<float> diffusion_;
    std::array<size_t, kDiffusers> diffLength_{}, diffOffset_{};
    size_t pieceLimit_ = 1;
    std::vector<float> mono_, wetL_, wetR_;  // a piece's network input and taps
    size_t now_ = 0;  // frames run; ring indices are now_ masked (wrapping is harmless)
    float lpB0_ = 0, lpB1_ = 0, lpB2_ = 0, lpA1_ = 0, lpA2_ = 0;  // damping low-pass
    // Its direct form I states: each line's last two inputs and outputs.
    std::array<float, kLines> lpX1_{}, lpX2_{}, lpY1_{}, lpY2_{};
    LinearRamp inGain_, wet_, dry_;
    std::array<LinearRamp, kLines> lf_, hf_;
    size_t rampLeft_ = 0;
    bool started_ = false;
    bool cold_ = true;  // every state is zero
};

}  // namespace dravius::audio

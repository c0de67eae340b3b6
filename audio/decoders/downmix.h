// Turns a source's channels into the two every stream presents.
//
// Mono is doubled onto both sides; stereo passes unchanged. More channels are
// mixed by the speaker each one feeds in the file's standard order (WAVE's
// default channel mask, or Vorbis's own order):
//   front left/right      -> their side, gain 1
//   front centre          -> both sides, gain 0.7071 (-3 dB)
//   side and back L/R     -> their side, gain 0.7071
//   back centre           -> both sides, gain 0.5
//   LFE                   -> dropped
// and each side is then divided by the sum of its gains, so a file at full
// scale on every channel cannot clip. Layouts beyond 8 channels, which have
// no standard order here, send even channels left and odd ones right.
//
// Thread: pure functions over the caller's buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "audio/sample_format.h"

namespace dravius::audio {

enum class ChannelOrder { Wave, Vorbis };

struct StereoMatrix {
    static constexpr unsigned kMaxChannels = 64;
    unsigned channels = 0;
    std::array<float, kMaxChannels> left{};
    std::array<float, kMaxChannels> right{};
};

namespace downmix_detail {
enum Speaker : uint8_t { FL, FR, FC, LFE, BL, BR, SL, SR, BC };

inline const Speaker* layout(unsigned channels, ChannelOrder order) {
    static constexpr Speaker wave[9][8] = {
        {}, {}, {},
        {FL, FR, FC},
        {FL, FR, BL, BR},
        {FL, FR, FC, BL, BR},
        {FL, FR, FC, LFE, BL, BR},
        {FL, FR, FC, LFE, BC, SL, SR},
        {FL, FR, FC, LFE, BL, BR, SL, SR},
    };
    static constexpr Speaker vorbis[9][8] = {
        {}, {}, {},
        {FL, FC, FR},
        {FL, FR, BL, BR},
        {FL, FC, FR, BL, BR},
        {FL, FC, FR, BL, BR, LFE},
        {FL, FC, FR, SL, SR, BC, LFE},
        {FL, FC, FR, SL, SR, BL, BR, LFE},
    };
    if (channels < 3 || channels > 8) return nullptr;
    return order == ChannelOrder::Wave ? wave[channels] : vorbis[channels];
}
}  // namespace downmix_detail

// The matrix for `channels` (1..kMaxChannels) in `order`.
inline StereoMatrix stereoMatrix(unsigned channels, ChannelOrder order) {
    using namespace downmix_detail;
    StereoMatrix m;
    m.channels = channels;
    if (channels == 1) {
        m.left[0] = m.right[0] = 1.0f;
        return m;
    }
    const Speaker* speakers = layout(channels, order);
    constexpr float kSide = 0.70710678f;
    for (unsigned c = 0; c < channels && c < StereoMatrix::kMaxChannels; ++c) {
        float l = 0, r = 0;
        if (!speakers) {
            (c % 2 == 0 ? l : r) = 1.0f;
        } else {
            switch (speakers[c]) {
                case FL: l = 1; break;
                case FR: r = 1; break;
                case FC: l = r = kSide; break;
                case LFE: break;
                case BL: case SL: l = kSide; break;
                case BR: case SR: r = kSide; break;
                case BC: l = r = 0.5f; break;
            }
        }
        m.left[c] = l;
        m.right[c] = r;
    }
    float sl = 0, sr = 0;
    for (unsigned c = 0; c < channels; ++c) {
        sl += m.left[c];
        sr += m.right[c];
    }
    for (unsigned c = 0; c < channels; ++c) {
        if (sl > 0) m.left[c] /= sl;
        if (sr > 0) m.right[c] /= sr;
    }
    return m;
}

// Interleaved `m.channels`-channel frames to interleaved stereo. `in` and
// `out` may be the same buffer only for 2 channels.
inline void toStereo(const StereoMatrix& m, const float* in, size_t frames, float* out) {
    const unsigned n = m.channels;
    if (n == 2) {
        if (in != out)
            for (size_t i = 0; i < frames * 2; ++i) out[i] = in[i];
        return;
    }
    for (size_t f = 0; f < frames; ++f) {
        const float* s = in + f * n;
        float l = 0, r = 0;
        for (unsigned c = 0; c < n; ++c) {
            l += s[c] * m.left[c];
            r += s[c] * m.right[c];
        }
        out[2 * f] = l;
        out[2 * f + 1] = r;
    }
}

// A sample as it comes, for planarToStereo.
struct KeepSample {
    float operator()(float x) const { return x; }
};

// Planar channels (one pointer each, as libvorbisfile hands them out) to
// interleaved stereo, each sample written through `op` (SafeSample makes the
// copy the stream's sanitising pass too).
template <class Op = KeepSample>
inline void planarToStereo(const StereoMatrix& m, const float* const* in, size_t frames,
                           float* out, Op op = {}) {
    const unsigned n = m.channels;
    if constexpr (std::is_same_v<Op, SafeSample>) {
        if (n <= 2) {
            interleaveSafe(in[0], in[n - 1], out, frames);
            return;
        }
    }
    if (n == 1) {
        for (size_t f = 0; f < frames; ++f) out[2 * f] = out[2 * f + 1] = op(in[0][f]);
        return;
    }
    if (n == 2) {
        for (size_t f = 0; f < frames; ++f) {
            out[2 * f] = op(in[0][f]);
            out[2 * f + 1] = op(in[1][f]);
        }
        return;
    }
    for (size_t f = 0; f < frames; ++f) {
        float l = 0, r = 0;
        for (unsigned c = 0; c < n; ++c) {
            l += in[c][f] * m.left[c];
            r += in[c][f] * m.right[c];
        }
        out[2 * f] = op(l);
        out[2 * f + 1] = op(r);
    }
}

}  // namespace dravius::audio

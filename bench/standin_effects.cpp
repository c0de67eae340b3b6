/*
 * Three DSP callbacks change a channel's buffer in place, one frame after another: a slow sine and
 * cosine gain, a crossed echo and a swept delay. They read the buffer as interleaved stereo
 * floats, 8 bytes a frame, so the channel must deliver that format. What must last from one block
 * to the next, such as ring positions and phases, lives in a struct passed as the user pointer.
 */
#include "bench/standin_effects.h"

#include <cmath>

namespace dravius::bench {
namespace {

// Sine and cosine are both about 0.707 at the starting phase, so the two sides begin at equal
// gain.
struct Rotate {
    float phase = 0.78539813f;
};
struct Echo {
    float ring[1200][2] = {};
    int pos = 0;
};
struct Flanger {
    float ring[350][2] = {};
    int pos = 0;
    float sweep = 175.0f;
    float step = 0.002f;
};

void rotateDsp(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    auto& st = *static_cast<Rotate*>(user);
    float* s = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 8; ++i) {
        double sn, cs;
        sincos(st.phase, &sn, &cs);
        s[2 * i] = static_cast<float>(s[2 * i] * std::fabs(sn));
        s[2 * i + 1] = static_cast<float>(s[2 * i + 1] * std::fabs(cs));
        st.phase = static_cast<float>(st.phase + 0.00003);
    }
    // Without the wrap the float would stop growing at 512, where a step of 0.00003 is less than
    // half the gap between neighbouring floats and rounds away.
    st.phase = static_cast<float>(std::fmod(st.phase, 6.283185307179586));
}

void echoDsp(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    auto& st = *static_cast<Echo*>(user);
    float* s = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 8; ++i) {
        // Read before the slot is overwritten: it holds the output of 1200 frames ago. A lone 1.0
        // on the left returns as 0.5 on the right after 1200 frames and as 0.25 on the left after
        // 2400.
        const float dl = st.ring[st.pos][0], dr = st.ring[st.pos][1];
        const float l = static_cast<float>(s[2 * i] + 0.5 * dr);
        const float r = static_cast<float>(s[2 * i + 1] + 0.5 * dl);
        s[2 * i] = st.ring[st.pos][0] = l;
        s[2 * i + 1] = st.ring[st.pos][1] = r;
        if (++st.pos == 1200) st.pos = 0;
    }
}

void flangerDsp(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    auto& st = *static_cast<Flanger*>(user);
    float* s = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 8; ++i) {
        const int k = static_cast<int>(st.sweep);
        // The slot at pos is the oldest, so a sweep of k reads 350 - k frames back: 175 gives 175
        // frames, 0 the full 350.
        const int p1 = (st.pos + k) % 350, p2 = (p1 + 1) % 350;
        const float f = st.sweep - static_cast<float>(k);
        for (int c = 0; c < 2; ++c) {
            const float in = s[2 * i + c];
            const float out =
                static_cast<float>(0.7 * ((1.0f - f) * double(st.ring[p1][c]) + f * double(st.ring[p2][c]) + in));
            // The ring keeps the input, not the output, so nothing feeds back.
            st.ring[st.pos][c] = in;
            s[2 * i + c] = out;
        }
        if (++st.pos == 350) st.pos = 0;
        st.sweep = st.sweep + st.step;
        // Past 349 the second tap would wrap onto the oldest frame and blend it with the newest,
        // so the sweep turns round here.
        if (st.sweep < 0.0f || st.sweep > 349.0f) {
            st.step = -st.step;
            st.sweep = st.sweep + st.step;
        }
    }
}

}  // namespace

bool attachStandinEffects(HSTREAM channel) {
    // Each channel gets its own state, kept for the rest of the run (a few
    // kilobytes per chain the benchmark sets up).
    auto* rotate = new Rotate;
    auto* echo = new Echo;
    auto* flanger = new Flanger;
    // The && stops at the first refusal, so false can leave earlier callbacks attached.
    return BASS_ChannelSetDSP(channel, rotateDsp, rotate, 2) && BASS_ChannelSetDSP(channel, echoDsp, echo, 2) &&
           BASS_ChannelSetDSP(channel, flangerDsp, flanger, 2);
}

}  // namespace dravius::bench

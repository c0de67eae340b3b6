// The player's whole effect chain in decode mode against sox doing the same
// equalizer and reverb on the same file, in one run.
//
// Ours: a generated 60 s MP3 decoded to float through ten peaking bands (the
// player's centres, bandwidth 3, non-zero gains so that no band is bypassed),
// the reverb, and the player's three sample-level DSP callbacks (rotate with
// a sine and cosine per frame, 1200-frame cross-feedback echo, 350-frame
// interpolated flanger), reading the 1024-point spectrum after every 40 ms
// of audio as the analyser does. Theirs: `sox F -n` with ten `equalizer`
// bands and `reverb`. Both figures are real-time factors (audio seconds per
// second of wall time); ours should be at least three times sox's.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/bass.h"
#include "effects/sample_effects.h"

namespace {

constexpr double kSeconds = 60;
constexpr float kCentres[10] = {80, 170, 310, 600, 1000, 3000, 6000, 10000, 12000, 14000};
constexpr float kGains[10] = {6, -4, 3, -2, 5, -6, 4, -3, 2, 7};

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool makeInput(const std::string& wav, const std::string& mp3) {
    // Pink noise with a few tones: a dense spectrum like music, so every
    // band and the reverb have work.
    const std::string synth = "sox -q -n -r 44100 -c 2 -b 16 '" + wav + "' synth " +
                              std::to_string(int(kSeconds)) +
                              " pinknoise sine 220 sine 1760 remix 1,2,3 1,2,3 vol 0.25";
    const std::string encode = "lame --quiet -b 192 '" + wav + "' '" + mp3 + "'";
    return std::system(synth.c_str()) == 0 && std::system(encode.c_str()) == 0;
}

// Seconds of wall time for the whole chain, or a negative value on failure.
// `full`: with the three DSPs and the spectrum reads, else the equalizer and
// the reverb alone (the work sox does).
double runOurs(const std::string& mp3, bool full, double& audioSeconds) {
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) return -1;
    const double start = now();
    const HSTREAM h = BASS_StreamCreateFile(FALSE, mp3.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!h) return -1;
    for (int b = 0; b < 10; ++b) {
        const HFX fx = BASS_ChannelSetFX(h, BASS_FX_DX8_PARAMEQ, 1);
        const BASS_DX8_PARAMEQ p{kCentres[b], 3, kGains[b]};
        if (!fx || !BASS_FXSetParameters(fx, &p)) return -1;
    }
    const HFX reverb = BASS_ChannelSetFX(h, BASS_FX_DX8_REVERB, 1);
    BASS_DX8_REVERB r{};
    if (!reverb || !BASS_FXGetParameters(reverb, &r)) return -1;
    r.fReverbMix = static_cast<float>(20 * std::log(1 - 0.05 * 10));  // the slider's middle
    if (!BASS_FXSetParameters(reverb, &r)) return -1;
    if (full) {
        for (SampleEffect e : {SampleEffect::Rotate, SampleEffect::Echo, SampleEffect::Flanger}) {
            RequestSampleEffectReset(e);  // as its box does at switch-on
            if (!BASS_ChannelSetDSP(h, SampleEffectCallback(e), nullptr, 2)) return -1;
        }
    }
    std::vector<float> block(1764 * 2), fft(512);  // 40 ms at 44.1 kHz
    QWORD bytes = 0;
    for (;;) {
        const DWORD got = BASS_ChannelGetData(h, block.data(), DWORD(block.size() * sizeof(float)));
        if (got == DWORD(-1)) break;
        bytes += got;
        if (full && BASS_ChannelGetData(h, fft.data(), BASS_DATA_FFT1024) == DWORD(-1)) return -1;
    }
    const double elapsed = now() - start;
    audioSeconds = BASS_ChannelBytes2Seconds(h, bytes);
    BASS_StreamFree(h);
    BASS_Free();
    return elapsed;
}

double runSox(const std::string& mp3) {
    std::string cmd = "sox -q '" + mp3 + "' -n";
    for (int b = 0; b < 10; ++b) {
        cmd += " equalizer " + std::to_string(int(kCentres[b])) + " 0.25o " + std::to_string(int(kGains[b]));
    }
    cmd += " reverb";
    const double start = now();
    if (std::system(cmd.c_str()) != 0) return -1;
    return now() - start;
}

}  // namespace

int main() {
    const std::string dir = DRAVIUS_BINARY_DIR;
    const std::string wav = dir + "/bench-effects.wav", mp3 = dir + "/bench-effects.mp3";
    if (!makeInput(wav, mp3)) {
        std::fprintf(stderr, "bench-effects: cannot make the input with sox and lame\n");
        return 1;
    }
    std::remove(wav.c_str());
    double audio = 0;
    // Best of three each, alternating, so that neither side pays the cold caches.
    double ours = 1e9, bare = 1e9, sox = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double o = runOurs(mp3, true, audio), b = runOurs(mp3, false, audio), s = runSox(mp3);
        if (o < 0 || b < 0 || s < 0) {
            std::fprintf(stderr, "bench-effects: a run failed (error %d)\n", BASS_ErrorGetCode());
            return 1;
        }
        ours = std::min(ours, o);
        bare = std::min(bare, b);
        sox = std::min(sox, s);
    }
    std::printf("%-58s %10s %12s %8s\n", "60 s MP3, decode mode, 10 EQ bands + reverb", "wall s", "x realtime",
                "vs sox");
    std::printf("%-58s %10.3f %12.1f %7.2fx\n", "dravius, the player's chain: + 3 DSPs + FFT1024 / 40 ms", ours,
                audio / ours, sox / ours);
    std::printf("%-58s %10.3f %12.1f %7.2fx\n", "dravius, equalizer and reverb only (sox's work)", bare,
                audio / bare, sox / bare);
    std::printf("%-58s %10.3f %12.1f %7.2fx\n", "sox F -n equalizer x10 reverb", sox, kSeconds / sox, 1.0);
    const double ratio = sox / ours;
    std::printf("player's chain: %.2fx as fast as sox (goal: at least 3x) %s\n", ratio,
                ratio >= 3 ? "ok" : "BELOW GOAL");
    return ratio >= 3 ? 0 : 2;
}

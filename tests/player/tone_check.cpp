// Checks a recording of the sink (raw 44.1 kHz stereo float) for what the
// end-to-end test played: at least half a second of a steady tone at the
// given pitch, then, from the last loud moment to the end, silence lasting
// at least half a second.
//
//   dravius-tone-check REC.raw FREQUENCY
//
// Prints what it found; exits 1 when the tone or the silence after it is
// missing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kRate = 44100;
constexpr size_t kPiece = 441;  // 10 ms

struct Piece {
    double rms;
    double pitch;  // from rising zero crossings, 0 when there are too few
};

Piece measure(const std::vector<float>& left, size_t at, size_t n)
{
    double energy = 0;
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = at; i < at + n; ++i) {
        energy += double(left[i]) * left[i];
        if (i > at && left[i - 1] < 0 && left[i] >= 0) {
            if (crossings++ == 0)
                first = i;
            last = i;
        }
    }
    return {std::sqrt(energy / double(n)), crossings < 3 ? 0 : (crossings - 1) * kRate / double(last - first)};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s REC.raw FREQUENCY\n", argv[0]);
        return 2;
    }
    const double want = std::atof(argv[2]);
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<float> left;
    float frame[2];
    while (std::fread(frame, sizeof frame, 1, f) == 1)
        left.push_back(frame[0]);
    std::fclose(f);
    std::printf("recorded %.2f s\n", double(left.size()) / kRate);

    // The longest run of 100 ms pieces carrying the tone.
    const size_t window = 10 * kPiece;
    size_t run = 0, best = 0, lastLoud = 0;
    for (size_t at = 0; at + window <= left.size(); at += window) {
        const Piece p = measure(left, at, window);
        const bool tone = p.rms > 0.05 && std::fabs(p.pitch - want) < want * 0.01;
        run = tone ? run + 1 : 0;
        best = std::max(best, run);
    }
    for (size_t at = 0; at + kPiece <= left.size(); at += kPiece)
        if (measure(left, at, kPiece).rms > 1e-4)
            lastLoud = at + kPiece;
    const double toneSeconds = double(best * window) / kRate;
    const double silentSeconds = double(left.size() - lastLoud) / kRate;
    std::printf("tone of %.0f Hz for %.2f s; silent for the last %.2f s\n", want, toneSeconds, silentSeconds);
    bool ok = true;
    if (toneSeconds < 0.5) {
        std::printf("FAIL no steady %.0f Hz tone of half a second\n", want);
        ok = false;
    }
    if (lastLoud == 0 || silentSeconds < 0.5) {
        std::printf("FAIL no silence after the tone (Pause)\n");
        ok = false;
    }
    return ok ? 0 : 1;
}

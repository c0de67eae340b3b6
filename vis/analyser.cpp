#include "analyser.h"

#include "form1.h"

#include <cmath>

SpectrumCalls RealSpectrumCalls()
{
    return {BASS_ChannelIsActive, BASS_ChannelGetData};
}
SpectrumCalls spectrumCalls = RealSpectrumCalls();

int32_t peakLevels[kSpectrumBars] = {};
int32_t barLevels[kSpectrumBars] = {};

namespace {

constexpr int kFftBins = 512;      // BASS_DATA_FFT1024: magnitudes of a 1024-sample transform
constexpr int kFirstBin = 5;       // bar i shows bin 5 + i
constexpr int kBinStep = 1;
constexpr double kLevelScale = 500;
constexpr int kBarWidth = 3;
constexpr int kBarPitch = kBarWidth + 1;  // a one-pixel gap after each bar
constexpr int kPeakFall = 2;       // per call
constexpr int kBarFall = 5;
constexpr TColor kBarColor = 0x00FF00;
constexpr TColor kPeakColor = 0x008000;
constexpr TColor kBackground = 0x4B4B4B;
constexpr int kOriginX = 0, kOriginY = 0;  // added to the bars' and peaks' coordinates

static_assert(kFirstBin + (kSpectrumBars - 1) * kBinStep < kFftBins);

// The bin's magnitude in pixels, 0 ... maxLevel. A float times 500 is exact
// in double. A NaN counts as silence, and nothing overflows the conversion.
int levelOf(float magnitude, int maxLevel)
{
    const double scaled = std::floor(std::fabs(double(magnitude)) * kLevelScale);
    if (scaled >= maxLevel)
        return maxLevel;
    return scaled > 0 ? int(scaled) : 0;
}

// A new level at least as high replaces the stored one; a lower one lets
// it fall by `fall`.
void follow(int32_t& stored, int level, int fall)
{
    if (level < stored)
        stored -= fall;
    else
        stored = level;
}

void drawBackground(TCanvas& canvas, double W, double H)
{
    canvas.SetPenColor(kBackground);
    canvas.SetBrushColor(kBackground);
    canvas.Rectangle(0, 0, int(W), int(H));
}

// The bars and peaks of a playing channel over the background.
void drawLevels(TCanvas& canvas, double H, DWORD channel)
{
    const int maxLevel = int(H - 1);
    float fft[kFftBins];
    // A read that fails while the channel plays draws nothing but the
    // background this tick and leaves the levels as they were.
    if (spectrumCalls.ChannelGetData(channel, fft, BASS_DATA_FFT1024) == DWORD(-1))
        return;

    for (int i = 0; i < kSpectrumBars; ++i) {
        const int level = levelOf(fft[kFirstBin + i * kBinStep], maxLevel);
        follow(peakLevels[i], level, kPeakFall);
        follow(barLevels[i], level, kBarFall);

        // The peak line first, so that a bar reaching it covers it.
        const int x = kOriginX + kBarPitch * i;
        const int peakY = kOriginY + int(H - 1 - peakLevels[i]);
        canvas.SetPenColor(kPeakColor);
        canvas.MoveTo(x, peakY);
        canvas.LineTo(x + kBarWidth, peakY);

        canvas.SetPenColor(kBarColor);
        canvas.SetBrushColor(kBarColor);
        canvas.Rectangle(x, kOriginY + int(H - barLevels[i]), x + kBarWidth, kOriginY + int(H));
    }
}

}  // namespace

void DrawSpectrumOn(TCanvas& canvas, float width, float height, DWORD channel)
{
    drawBackground(canvas, width, height);
    if (spectrumCalls.ChannelIsActive(channel) == BASS_ACTIVE_PLAYING)
        drawLevels(canvas, height, channel);
}

void ShowSpectrum()
{
    Form1->PaintBox1->ShowHeld();
}

void DrawSpectrum(DWORD channel)
{
    // While nothing plays every tick draws the same background: once it is
    // in the box and nothing has drawn there since, drawing it again would
    // change no pixel, so the tick leaves the box alone.
    static uint64_t restingGeneration = 0;  // the box's generation after the background alone; 0: none
    static QSize restingSize;
    TImage* box = Form1->PaintBox1;
    const bool playing = spectrumCalls.ChannelIsActive(channel) == BASS_ACTIVE_PLAYING;
    if (!playing && restingGeneration != 0 && restingGeneration == box->PictureGeneration() &&
        restingSize == box->size())
        return;
    const float width = float(box->width()), height = float(box->height());
    TCanvas canvas(box->Canvas());
    drawBackground(canvas, width, height);
    if (playing)
        drawLevels(canvas, height, channel);
    box->ShowCanvas(TImage::Repaint::Held);
    restingGeneration = playing ? 0 : box->PictureGeneration();
    restingSize = box->size();
}

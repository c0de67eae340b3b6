// The equalizer and reverb chain that Play attaches to a stream, and the
// rules that turn slider positions into its parameters. The sliders reach
// the chain that Play attached last through eqFx and reverbFx. Interface
// thread only.
#pragma once

#include "audio/bass.h"
#include "form1.h"

// One equalizer band: the slider that sets its gain and its fixed centre.
struct EqBand {
    TTrackBar* Ui_TForm1::*slider;
    float center;  // Hz
};

inline constexpr int kEqBandCount = 10;
inline constexpr float kEqBandwidth = 3.0f;
// Band 1 to 10, which is eqFx index 0 to 9.
inline constexpr EqBand kEqBands[kEqBandCount] = {
    {&Ui_TForm1::TrackBar2, 80.0f},    {&Ui_TForm1::TrackBar3, 170.0f},  {&Ui_TForm1::TrackBar4, 310.0f},
    {&Ui_TForm1::TrackBar5, 600.0f},   {&Ui_TForm1::TrackBar6, 1000.0f}, {&Ui_TForm1::TrackBar7, 3000.0f},
    {&Ui_TForm1::TrackBar8, 6000.0f},  {&Ui_TForm1::TrackBar9, 10000.0f}, {&Ui_TForm1::TrackBar10, 12000.0f},
    {&Ui_TForm1::TrackBar11, 14000.0f},
};

// The handles of the newest chain; 0 before the first Play and where an
// attachment failed.
extern HFX eqFx[kEqBandCount];
extern HFX reverbFx;
// The one parameter block every band's parameters are written through.
// After a Play it holds band 10's values.
extern BASS_DX8_PARAMEQ eqParams;

// A band's gain in dB from its slider's position: +15 at the top (0), 0 in
// the middle (15), -15 at the bottom (30).
inline float BandGain(int position)
{
    return float(15 - position);
}

// The reverb's mix in dB from TrackBar13's position: 20 ln(1 - p/20) below
// 20, and the lowest mix, -96, from 20 on.
float ReverbMix(int position);

// Attaches ten equalizer bands and a reverb to `channel` (priority 1), set
// from their sliders, and makes them the ones the sliders reach. Failed
// attachments leave 0 in their handles.
void AttachEffectChain(const TForm1& form, HSTREAM channel);

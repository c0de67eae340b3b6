// The handlers of the player's commands, the sound sliders, the tick, the
// position bar and the effect switches. Each calls into the player (player/)
// or the sound shaping (effects/); the tick draws the spectrum (vis/).
#include "form1.h"

#include "effects/effect_switches.h"
#include "effects/equalizer_sliders.h"
#include "effects/volume.h"
#include "player/loop_points.h"
#include "player/seeking.h"
#include "player/sources.h"
#include "player/tick.h"
#include "player/transport.h"

// Commands that take the window receive it as an argument; pause, stop and radio are called
// without it.
void TForm1::i1Click(QObject*) { OpenFileCommand(*this); }
void TForm1::i2Click(QObject*) { PlayCommand(*this); }
void TForm1::i3Click(QObject*) { PauseCommand(); }
void TForm1::TrackBar1Change(QObject*) { ApplyVolume(TrackBar1->Position()); }
void TForm1::i4Click(QObject*) { StopCommand(); }
// Timer1 fires every 40 ms, about 25 times a second, on the interface thread, so slow work here
// would hold up input and painting.
void TForm1::Timer1Timer(QObject*) { RunTick(*this); }
void TForm1::i5Click(QObject*) { RadioCommand(); }
// The band index is the slider's number minus two: TrackBar2 sets band 0, named 80 Hz for screen
// readers, and TrackBar11 band 9, named 14000 Hz. Keep both lists in step.
void TForm1::TrackBar2Change(QObject*) { ApplyBandGain(0, TrackBar2->Position()); }
void TForm1::TrackBar3Change(QObject*) { ApplyBandGain(1, TrackBar3->Position()); }
void TForm1::TrackBar4Change(QObject*) { ApplyBandGain(2, TrackBar4->Position()); }
void TForm1::TrackBar5Change(QObject*) { ApplyBandGain(3, TrackBar5->Position()); }
void TForm1::TrackBar6Change(QObject*) { ApplyBandGain(4, TrackBar6->Position()); }
void TForm1::TrackBar7Change(QObject*) { ApplyBandGain(5, TrackBar7->Position()); }
void TForm1::TrackBar8Change(QObject*) { ApplyBandGain(6, TrackBar8->Position()); }
void TForm1::TrackBar9Change(QObject*) { ApplyBandGain(7, TrackBar9->Position()); }
void TForm1::TrackBar10Change(QObject*) { ApplyBandGain(8, TrackBar10->Position()); }
void TForm1::TrackBar11Change(QObject*) { ApplyBandGain(9, TrackBar11->Position()); }
// The scroll code and the position reference are ignored, so this handler itself never alters the
// position being scrolled to.
void TForm1::ScrollBar1Scroll(QObject*, TScrollCode, int&) { SeekToBarCommand(*this); }
// Connected to toggled, so a change made from code runs this too; isChecked() already gives the
// new state.
void TForm1::CheckBox1Click(QObject*) { SwitchSampleEffect(SampleEffect::Rotate, CheckBox1->isChecked()); }
void TForm1::CheckBox2Click(QObject*) { SwitchSampleEffect(SampleEffect::Echo, CheckBox2->isChecked()); }
void TForm1::CheckBox3Click(QObject*) { SwitchSampleEffect(SampleEffect::Flanger, CheckBox3->isChecked()); }
// Outside the band numbering, which ends at 9 with TrackBar11.
void TForm1::TrackBar13Change(QObject*) { ApplyReverbMix(TrackBar13->Position()); }
void TForm1::Button1Click(QObject*) { SetLoopStartCommand(*this); }
void TForm1::Button2Click(QObject*) { SetLoopEndCommand(*this); }

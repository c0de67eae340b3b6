// The handlers of the player's commands, the sound sliders, the tick, the
// position bar and the effect switches. Each calls into the player (player/),
// the sound shaping (effects/) or the spectrum (vis/); those still empty do
// nothing yet.
#include "form1.h"

#include "player/loop_points.h"
#include "player/seeking.h"
#include "player/sources.h"
#include "player/tick.h"
#include "player/transport.h"

void TForm1::i1Click(QObject*) { OpenFileCommand(*this); }
void TForm1::i2Click(QObject*) { PlayCommand(*this); }
void TForm1::i3Click(QObject*) { PauseCommand(); }
void TForm1::TrackBar1Change(QObject*) {}
void TForm1::i4Click(QObject*) { StopCommand(); }
void TForm1::Timer1Timer(QObject*) { RunTick(*this); }
void TForm1::i5Click(QObject*) { RadioCommand(); }
void TForm1::TrackBar2Change(QObject*) {}
void TForm1::TrackBar3Change(QObject*) {}
void TForm1::TrackBar4Change(QObject*) {}
void TForm1::TrackBar5Change(QObject*) {}
void TForm1::TrackBar6Change(QObject*) {}
void TForm1::TrackBar7Change(QObject*) {}
void TForm1::TrackBar8Change(QObject*) {}
void TForm1::TrackBar9Change(QObject*) {}
void TForm1::TrackBar10Change(QObject*) {}
void TForm1::TrackBar11Change(QObject*) {}
void TForm1::ScrollBar1Scroll(QObject*, TScrollCode, int&) { SeekToBarCommand(*this); }
void TForm1::CheckBox1Click(QObject*) {}
void TForm1::CheckBox2Click(QObject*) {}
void TForm1::CheckBox3Click(QObject*) {}
void TForm1::TrackBar13Change(QObject*) {}
void TForm1::Button1Click(QObject*) { SetLoopStartCommand(*this); }
void TForm1::Button2Click(QObject*) { SetLoopEndCommand(*this); }

// Play, Pause and Stop. Play starts the source that Open or Radio chose and
// sets it up anew each time: in file mode the loop-end sync, the
// position bar's range and the bitrate read-out; in both modes the stream
// type read-out and a fresh equalizer and reverb chain. Earlier syncs and
// chains stay on the stream. Pause toggles, Stop stops; both do nothing
// before the first Play. Interface thread.
#pragma once

class TForm1;

// Throws EInvalidOperation when the position bar refuses the file stream's
// range (no stream, or an empty one); the chain is then not attached.
void PlayCommand(TForm1& form);
void PauseCommand();
void StopCommand();

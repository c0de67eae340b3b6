// The two commands that choose what is played. Each first frees both
// streams (silencing the one that plays; the handles keep their stale
// values), then makes the new one; neither starts playback. Interface thread.
#pragma once

class TForm1;

// Open (i1): the open dialog, then a looping stream from the chosen file.
// A cancelled dialog leaves no source.
void OpenFileCommand(TForm1& form);

// Radio (i5): connects the built-in radio address, waiting on the interface
// thread for at most the library's connect timeout.
void RadioCommand();

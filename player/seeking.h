// Seeking with the position bar: every scroll notification moves the
// current channel to the bar's position as it stands before the
// notification moves it, so a drag seeks all along and the closing
// notification lands on the final place. Interface thread.
#pragma once

class TForm1;

void SeekToBarCommand(const TForm1& form);

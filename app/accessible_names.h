// Names for assistive technology (screen readers reach the window through
// AT-SPI): each picture button is named by its command, each slider by what
// it sets, the event log as such, and the read-outs are described, so that
// their text stays what is read. The picture buttons show as buttons whose
// press action clicks them. Names change nothing on screen.
// Interface thread.
#pragma once

class TForm1;

void NameForAssistiveTechnology(TForm1& form);

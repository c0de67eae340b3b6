#include "spectrum.h"

#include "form1.h"

void DrawSpectrum(DWORD)
{
    // The background only, for now: the bars come with the analyser itself.
    Form1->PaintBox1->Canvas().fill(QColor(75, 75, 75));
    Form1->PaintBox1->update();
}

// Dravius: a desktop audio player. One window over the audio library.
#include "application.h"
#include "entry.h"
#include "media_player_service.h"

int main(int, char** argv)
{
    MarkAbsentSessionBus();
    UseUnsharedWindowImages();
    UseInterpretedPatterns();
    // The program has no command line: Qt sees the program name alone, so
    // its own options (-style, -reverse, -qwindowtitle, ...) change nothing.
    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    TApplication app(qtArgc, qtArgv);
    return RunGuarded([&app] { StartProgram(app); });
}

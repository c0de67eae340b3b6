// Dravius: a desktop audio player. One window over the audio library.
#include "application.h"
#include "entry.h"
#include "media_player_service.h"

int main(int argc, char** argv)
{
    MarkAbsentSessionBus();
    TApplication app(argc, argv);
    return RunGuarded([&app] { StartProgram(app); });
}

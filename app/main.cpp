// Dravius: a desktop audio player. One window over the audio library.
#include "application.h"
#include "entry.h"

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    return RunGuarded([&app] { StartProgram(app); });
}

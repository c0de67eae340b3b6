// The running program as the desktop's sound panel names it: the library
// is inside some program and takes that program's identity rather than one
// of its own. Any thread; reads only the process's own executable link.
#pragma once

#include <string>

namespace dravius::audio {

struct ProgramIdentity {
    std::string binary;    // the executable's file name, e.g. "dravius"
    std::string iconName;  // the theme icon, installed under the executable's name
    std::string name;      // shown: the file name with a capital first letter, as
                           // the window system's class name is made from it ("Dravius")
};

ProgramIdentity RunningProgram();

}  // namespace dravius::audio

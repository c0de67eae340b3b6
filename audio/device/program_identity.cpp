/*
 * Takes the program's names from its executable's path, or from its invocation name if the link
 * cannot be read.
 */
#include "audio/device/program_identity.h"

#include <errno.h>
#include <unistd.h>

#include <cctype>

namespace dravius::audio {

ProgramIdentity RunningProgram() {
    std::string path;
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) path.assign(buf, size_t(n));
    else path = program_invocation_name;
    // "/usr/bin/dravius" gives "dravius"; without a slash, npos + 1 wraps to 0 and keeps
    // everything.
    std::string binary = path.substr(path.find_last_of('/') + 1);
    if (binary.empty()) binary = "audio";
    std::string name = binary;
    name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    return {binary, binary, name};
}

}  // namespace dravius::audio

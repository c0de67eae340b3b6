// Programs the network tests start (servers and their source clients): on
// a free loopback port, killed when the test process ends in any way, and
// stopped and reaped by the test.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dravius::test {

// A loopback port nobody listens on now (the kernel's pick; the program
// started next binds it, so callers retry when that fails).
uint16_t freePort();
// Runs `args` (args[0] found on PATH) with its output appended to `log`;
// -1 when it cannot be started.
pid_t spawn(std::vector<std::string> args, const std::string& log);
// Sends `signal`, waits (killing it after 5 s), and sets `pid` to -1.
void stopProcess(pid_t& pid, int signal = SIGTERM);

}  // namespace dravius::test

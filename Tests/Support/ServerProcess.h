#pragma once
// Local servers for the tests (s3rver, the reference gateway) run as child
// processes that write their output to a log file and announce there the
// port the system gave them.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace TestSupport {

// Starts `argv` (the program's path first) with no input and with its output
// and errors in `logPath`. The process id, or -1.
pid_t SpawnLogged(std::vector<std::string> argv, const std::string& logPath);
// Waits for a whole log line holding `announcement` followed by the port, and
// returns the port. 0 when the deadline passed, or when the process ended
// first (it is reaped and `pid` becomes -1).
int AwaitAnnouncedPort(pid_t& pid, const std::string& logPath, const std::string& announcement,
                       std::chrono::seconds deadline);
// The whole log as it stands.
std::string ReadLog(const std::string& logPath);

}  // namespace TestSupport

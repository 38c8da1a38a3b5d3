// Starts and waits for 200 short child processes (/bin/true) through
// Process_Run and through posix_spawn + waitpid directly, in one run, and
// prints the time ratio. The peer side is the bare system interface: the
// difference is what the framework adds (command-line building and
// splitting, the program lookup, descriptor clean-up, the process descriptor).
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>

#include "Core/Framework/Mem/Mem.h"
#include "Core/Framework/Process/Process.h"

extern char** environ;

namespace {

constexpr int kChildren = 200;
constexpr int kRounds = 3;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

bool RunOurs() {
  ProcessDesc description;
  description.executablePath = _("/bin/true");
  for (int i = 0; i < kChildren; ++i) {
    int32 exitCode = 1;
    if (!Process_Run(description, exitCode) || exitCode != 0) return false;
  }
  return true;
}

bool RunPeer() {
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  for (int i = 0; i < kChildren; ++i) {
    pid_t pid;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return false;
  }
  return true;
}

}  // namespace

int main() {
  Mem::Init(0, nullptr);
  // Warm both paths (page cache, dynamic loader) before measuring.
  if (!RunOurs() || !RunPeer()) {
    std::fprintf(stderr, "starting /bin/true failed\n");
    return 1;
  }
  double ours = 1e30, peer = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    RunOurs();
    double t = Seconds(std::chrono::steady_clock::now() - start);
    if (t < ours) ours = t;
    start = std::chrono::steady_clock::now();
    RunPeer();
    t = Seconds(std::chrono::steady_clock::now() - start);
    if (t < peer) peer = t;
  }
  std::printf("%d children, best of %d rounds\n", kChildren, kRounds);
  std::printf("Process_Run:          %.3f s (%.1f us per child)\n", ours, ours / kChildren * 1e6);
  std::printf("posix_spawn+waitpid:  %.3f s (%.1f us per child)\n", peer, peer / kChildren * 1e6);
  std::printf("ratio ours/peer:      %.2f\n", ours / peer);
  Mem::Shutdown();
  return 0;
}

/*
 * Runs real programs from tests through posix_spawn. Both RunChild overloads lead to RunChildIn,
 * which gives the child /dev/null as input and one pipe for both output and errors. It reads that
 * pipe to its end and only then reaps the child, retrying waits cut short by signals.
 * BackgroundChild starts a program found on PATH without waiting, and kills and reaps it on
 * destruction unless Wait already reaped it. EnvironmentWithout and FindOnPath read this process's
 * environment, to build a child's environment or to locate an executable.
 */
#include "Support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace TestSupport {

namespace {

// The pointers borrow each string's buffer, so `argv` must outlive the result and stay unchanged.
// The trailing null ends the list, as posix_spawn expects.
std::vector<char*> ArgumentPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Retries only on EINTR. It returns `pid` once the child is reaped, or -1 on any other failure
// (for instance a child reaped already), which callers treat as not reaped.
pid_t WaitForPid(pid_t pid, int& status) {
  pid_t done;
  do {
    done = ::waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  return done;
}

ChildOutcome RunChildIn(const std::vector<std::string>& argv, const std::string& workingDirectory,
                        char* const* environment);

}  // namespace

ChildOutcome RunChild(const std::vector<std::string>& argv, const std::string& workingDirectory) {
  return RunChildIn(argv, workingDirectory, environ);
}

ChildOutcome RunChild(const std::vector<std::string>& argv, const std::string& workingDirectory,
                      const std::vector<std::string>& environment) {
  // These pointers borrow from `environment`, which lives until RunChildIn returns.
  std::vector<char*> pointers = ArgumentPointers(environment);
  return RunChildIn(argv, workingDirectory, pointers.data());
}

std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& prefixes) {
  std::vector<std::string> kept;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    std::string name = text.substr(0, text.find('='));
    bool dropped = false;
    // rfind(prefix, 0) == 0 is a starts-with test on the name alone: prefixes {"VX_"} drop
    // "VX_S3RVER=..." and keep "PATH=...". An empty prefix drops every entry.
    for (const std::string& prefix : prefixes) dropped = dropped || name.rfind(prefix, 0) == 0;
    if (!dropped) kept.push_back(text);
  }
  return kept;
}

namespace {

ChildOutcome RunChildIn(const std::vector<std::string>& argv, const std::string& workingDirectory,
                        char* const* environment) {
  ChildOutcome outcome;
  if (argv.empty()) return outcome;
  int pipeEnds[2];
  // O_CLOEXEC keeps both ends out of any other program this process starts. The dup2 actions give
  // the child new descriptors 1 and 2, which do not carry the flag.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return outcome;

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
  // The change of folder happens in the child before the program starts; the test's own folder is
  // left as it is.
  if (!workingDirectory.empty())
    ::posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());

  std::vector<char*> pointers = ArgumentPointers(argv);
  pid_t pid = -1;
  // posix_spawn does no PATH search, so argv[0] must be a path. The parent's write end is closed
  // whatever the result: while it stays open, the read loop below would never see end of file.
  int spawned =
      ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environment);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    return outcome;
  }
  outcome.started = true;

  // Read to the end before reaping, so a chatty child never blocks on a full pipe.
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(pipeEnds[0], buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    // Zero means every writer has closed the pipe; any other error also ends reading, keeping what
    // arrived.
    if (got <= 0) break;
    outcome.output.append(buffer, size_t(got));
  }
  ::close(pipeEnds[0]);

  int status = 0;
  // If the wait fails, exitCode stays -1 and signal stays 0. For a child that ended, only one of
  // the two tests holds.
  if (WaitForPid(pid, status) == pid) {
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

}  // namespace

// A failed start leaves pid at -1, so Started() is false and the destructor does nothing. Output
// and errors go to the test's own.
BackgroundChild::BackgroundChild(const std::vector<std::string>& argv) {
  if (argv.empty()) return;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> pointers = ArgumentPointers(argv);
  // Found on PATH, so tests can start system tools such as "sleep".
  if (::posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) != 0)
    pid = -1;
  ::posix_spawn_file_actions_destroy(&actions);
}

BackgroundChild::~BackgroundChild() {
  // A child already reaped is never signalled again, so a later process that reused the id is not
  // hit.
  if (pid <= 0 || reaped) return;
  ::kill(pid, SIGKILL);
  Wait();
}

int BackgroundChild::Wait() {
  int status = 0;
  // After the first reap, later calls return 0 without waiting.
  if (pid > 0 && !reaped && WaitForPid(pid, status) == pid) reaped = true;
  return status;
}

std::string FindOnPath(const char* program) {
  const char* path = getenv("PATH");
  std::string folders = path ? path : "/usr/bin";
  size_t start = 0;
  // "<=" still tries the field after a trailing colon. With PATH "/bin:" and "sleep", it tries
  // "/bin/sleep" and then "/sleep".
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::string();
}

}  // namespace TestSupport

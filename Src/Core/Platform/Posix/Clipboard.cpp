#include "Core/Platform/Clipboard.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

extern char** environ;

namespace Platform {
namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Writes everything to the tool's input. A tool that dies early must not take
// this process down with SIGPIPE, so the signal is held back for the write
// and a pending one is consumed afterwards.
bool WriteAll(int fd, const char* text, size_t size) {
  sigset_t pipeOnly, previous;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  bool ok = true;
  while (size > 0) {
    ssize_t done = ::write(fd, text, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      ok = false;
      break;
    }
    text += done;
    size -= size_t(done);
  }
  if (!ok) {
    timespec zero{};
    sigtimedwait(&pipeOnly, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

// Runs the tool with the text on its standard input; its own output goes to
// /dev/null so that a clipboard tool that stays in the background to serve
// the selection does not hold on to our output.
bool RunWithInput(char* const argv[], const char* text, size_t size) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  // The tool is looked up in PATH; it does not exist when spawning fails.
  int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (spawned != 0) {
    ::close(fds[1]);
    return false;
  }
  bool written = WriteAll(fds[1], text, size);
  ::close(fds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool CopyTextToClipboard(const char* text, size_t size) {
  if (IsSet("WAYLAND_DISPLAY")) {
    char tool[] = "wl-copy";
    char* argv[] = {tool, nullptr};
    if (RunWithInput(argv, text, size)) return true;
  }
  if (IsSet("DISPLAY")) {
    char tool[] = "xclip";
    char option[] = "-selection";
    char which[] = "clipboard";
    char* argv[] = {tool, option, which, nullptr};
    if (RunWithInput(argv, text, size)) return true;
  }
  return false;
}

}  // namespace Platform

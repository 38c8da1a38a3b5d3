#include "Core/Platform/Console.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace Platform {

Error WriteStd(StdStream stream, const char* text, size_t size) {
  int fd = stream == StdStream::kError ? STDERR_FILENO : STDOUT_FILENO;
  // Output piped into a reader that has gone away (a closed pager, a dead
  // parent) must fail this write, not kill the process with SIGPIPE: the
  // program still has work to finish. The signal is held back on this thread
  // for the write and one it raised is consumed before it is let through.
  sigset_t pipeOnly, previous;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  Error result = Error::Ok();
  // One write for the whole text keeps lines from different threads whole;
  // the loop only continues after a partial write (full pipe, signal).
  while (size > 0) {
    ssize_t done = ::write(fd, text, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      result = LastError("write");
      break;
    }
    text += done;
    size -= size_t(done);
  }
  if (result.code == EPIPE && !sigismember(&previous, SIGPIPE)) {
    timespec zero{};
    sigtimedwait(&pipeOnly, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

bool ReadStdChar(char& out) {
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, &out, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

bool IsTerminal(StdStream stream) { return ::isatty(int(stream)) == 1; }

}  // namespace Platform

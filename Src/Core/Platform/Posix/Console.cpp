#include "Core/Platform/Console.h"

#include <unistd.h>

#include <cerrno>

namespace Platform {

Error WriteStd(StdStream stream, const char* text, size_t size) {
  int fd = stream == StdStream::kError ? STDERR_FILENO : STDOUT_FILENO;
  // One write for the whole text keeps lines from different threads whole;
  // the loop only continues after a partial write (full pipe, signal).
  while (size > 0) {
    ssize_t done = ::write(fd, text, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return LastError("write");
    }
    text += done;
    size -= size_t(done);
  }
  return Error::Ok();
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

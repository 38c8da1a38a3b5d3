#include "Core/Platform/Process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Platform {

Error ExecutablePath(char* buffer, size_t size) {
  if (!buffer || size == 0) return Error{EINVAL, "readlink"};
  // readlink writes no terminator, so one byte is held back for it.
  ssize_t length = ::readlink("/proc/self/exe", buffer, size - 1);
  if (length < 0) {
    Error error = LastError("readlink");
    buffer[0] = 0;
    return error;
  }
  buffer[length] = 0;
  return Error::Ok();
}

uint32 CurrentProcessId() { return uint32(::getpid()); }

bool ReadEnvironment(const char* name, char* buffer, size_t size) {
  const char* value = std::getenv(name);
  if (!value || !buffer) return false;
  size_t length = std::strlen(value);
  // False when the value and its terminator do not fit, leaving the buffer untouched.
  if (length + 1 > size) return false;
  std::memcpy(buffer, value, length + 1);
  return true;
}

const char* GetEnvironment(const char* name) { return name ? std::getenv(name) : nullptr; }

void ExitProcess(int32 code) {
  // _exit skips atexit handlers and stdio flushing, so all streams are flushed first.
  std::fflush(nullptr);
  ::_exit(code);
}

// SIGSTOP cannot be caught or ignored; the process stays stopped until it receives SIGCONT.
void SuspendProcess() { ::raise(SIGSTOP); }

}  // namespace Platform

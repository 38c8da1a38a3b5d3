#include "Core/Platform/Debugger.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "Core/Platform/Console.h"
#include "Core/Platform/Time.h"

namespace Platform {
namespace {

// A tracer (gdb, lldb, strace) shows up as a non-zero "TracerPid:" in the
// process status file.
bool ReadTracerPid() {
  int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[8192];
  size_t used = 0;
  while (used < sizeof(buffer) - 1) {
    ssize_t got = ::read(fd, buffer + used, sizeof(buffer) - 1 - used);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    used += size_t(got);
  }
  ::close(fd);
  buffer[used] = 0;
  const char* field = std::strstr(buffer, "TracerPid:");
  if (!field) return false;
  field += sizeof("TracerPid:") - 1;
  while (*field == ' ' || *field == '\t') ++field;
  return *field >= '1' && *field <= '9';
}

// Output asks on every line; re-reading the status file that often would
// cost more than the line itself, so the answer is kept for a short while.
constexpr uint64 kRecheckMilliseconds = 500;
std::atomic<uint64> lastCheck{0};
std::atomic<bool> lastAnswer{false};
std::atomic<bool> checkedOnce{false};

bool IsDebuggerAttachedCached() {
  uint64 now = MonotonicMilliseconds();
  if (!checkedOnce.load(std::memory_order_acquire) ||
      now - lastCheck.load(std::memory_order_relaxed) >= kRecheckMilliseconds) {
    lastAnswer.store(ReadTracerPid(), std::memory_order_relaxed);
    lastCheck.store(now, std::memory_order_relaxed);
    checkedOnce.store(true, std::memory_order_release);
  }
  return lastAnswer.load(std::memory_order_relaxed);
}

bool SameFile(int a, int b) {
  struct stat sa {}, sb {};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool IsDebuggerAttached() { return ReadTracerPid(); }

void BreakIntoDebugger() {
  // Without a tracer SIGTRAP would end the process with a core dump.
  if (ReadTracerPid()) ::raise(SIGTRAP);
}

void WriteDebuggerText(const char* text, size_t size) {
  if (size == 0 || !IsDebuggerAttachedCached()) return;
  // Debuggers here have no separate text channel; they show the program's
  // standard error. When that is where standard output goes too, the console
  // sink has already shown the text there.
  if (SameFile(STDOUT_FILENO, STDERR_FILENO)) return;
  WriteStd(StdStream::kError, text, size);
}

}  // namespace Platform

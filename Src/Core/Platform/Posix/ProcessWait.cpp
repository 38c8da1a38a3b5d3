#include "Core/Platform/ProcessWait.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

// A process is opened as a pidfd: it stays bound to the process it was opened
// for, becomes readable when that process ends and can be signalled safely.
namespace Platform {

namespace {

int64 MonotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return int64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

const char* ProtectedProcessReason(int64 processId) {
  if (processId == 1) return "the system's init process";
  if (processId == int64(::getpid())) return "this process itself";
  return nullptr;
}

Error OpenWaitableProcess(int64 processId, WaitableProcess& out) {
  out = kNoWaitableProcess;
  if (ProtectedProcessReason(processId)) return Error{EPERM, "pidfd_open"};
  // Only real identifiers are opened: cutting a larger value down to pid_t
  // could name an unrelated process, and 0 or negatives mean process groups.
  if (processId <= 0 || processId > INT_MAX) return Error{ESRCH, "pidfd_open"};
  // The descriptor is close-on-exec, so children started later do not keep it.
  long fd = ::syscall(SYS_pidfd_open, pid_t(processId), 0);
  if (fd < 0) return LastError("pidfd_open");
  out = fd;
  return Error::Ok();
}

Error WaitForProcessEnd(WaitableProcess process, uint32 timeoutMs, ProcessWaitResult& result) {
  result = ProcessWaitResult::kTimedOut;
  // poll takes a signed count, so long waits go in slices; a signal that
  // interrupts the wait only shortens the current slice.
  const int64 deadline = MonotonicMs() + int64(timeoutMs);
  for (;;) {
    int64 remaining = deadline - MonotonicMs();
    if (remaining < 0) remaining = 0;
    int slice = remaining > INT_MAX ? INT_MAX : int(remaining);
    pollfd entry{int(process), POLLIN, 0};
    int ready = ::poll(&entry, 1, slice);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return LastError("poll");
    }
    if (ready > 0) {
      if (entry.revents & POLLIN) {
        result = ProcessWaitResult::kExited;
        return Error::Ok();
      }
      return Error{EBADF, "poll"};
    }
    if (remaining == 0) return Error::Ok();
  }
}

Error TerminateWaitableProcess(WaitableProcess process) {
  if (::syscall(SYS_pidfd_send_signal, int(process), SIGKILL, nullptr, 0) != 0)
    return LastError("pidfd_send_signal");
  return Error::Ok();
}

Error CloseWaitableProcess(WaitableProcess process) {
  if (::close(int(process)) != 0) return LastError("close");
  return Error::Ok();
}

}  // namespace Platform

#pragma once
// Waiting for another, already running process to end, and ending it when it
// does not. The process is named by its system identifier; once opened, the
// handle keeps referring to that very process even if the identifier is
// reused, so a late termination can never hit an unrelated process.
#include "Core/Platform/PlatformError.h"

namespace Platform {

typedef int64 WaitableProcess;
constexpr WaitableProcess kNoWaitableProcess = -1;

enum class ProcessWaitResult : int32 {
  kExited,   // the process has ended (the wait was satisfied)
  kTimedOut  // the time-out passed while the process was still running
};

// Why `processId` must never be waited for and ended through this interface,
// as a short English phrase ("the system's init process", "this process
// itself"), or null when nothing speaks against it. Ending such a process
// takes the system, or the caller, down with it.
const char* ProtectedProcessReason(int64 processId);
// Opens the running process `processId`. An identifier that names no process
// (or cannot name one) fails, and `out` stays kNoWaitableProcess; so does a
// protected one (see ProtectedProcessReason).
Error OpenWaitableProcess(int64 processId, WaitableProcess& out);
// Waits up to `timeoutMs` milliseconds for the process to end.
Error WaitForProcessEnd(WaitableProcess process, uint32 timeoutMs, ProcessWaitResult& result);
// Ends the process at once, as a forced termination with exit code 1 does.
Error TerminateWaitableProcess(WaitableProcess process);
Error CloseWaitableProcess(WaitableProcess process);

}  // namespace Platform

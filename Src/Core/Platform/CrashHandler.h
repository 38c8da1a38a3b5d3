#pragma once
// The process's last line of defence: handlers for the signals a crashing
// program receives. They run on an alternate signal stack, so a thread that
// has overflowed its own stack is still caught, and they chain to the
// handlers that were there before them. After the capture the process ends
// by the same signal, as it would have without us.
//
// A signal handler may do very little, so a capture has two halves: one on
// the crashed thread inside the handler (async-signal-safe work only, with
// storage prepared in advance), and one in a helper process forked from
// the crashed one, which the crashed thread waits for. The helper is a copy
// of the process at the moment of the crash with the crashed thread as its
// only thread; it may allocate, write files and start programs, and it may
// trace the crashed process, which is allowed to do so.
#include "Core/Platform/PlatformError.h"

namespace Platform {

// What the handler knows about a crash.
struct CrashEvent {
  int32 signal = 0;
  int32 code = 0;             // the signal's code (si_code)
  uint64 faultAddress = 0;    // the address the signal reports (si_addr)
  uint64 stackPointer = 0;    // of the interrupted code
  int64 threadId = 0;         // the crashed thread
  int64 processId = 0;        // the crashed process
  const void* context = nullptr;  // the handler's signal context (ucontext_t)
};

typedef void (*CrashRoutine)(const CrashEvent& event);

struct CrashRoutines {
  // On the crashed thread inside the handler: async-signal-safe work only.
  CrashRoutine inHandler = nullptr;
  // In the helper process; null: no helper is started.
  CrashRoutine inHelper = nullptr;
};

// Installs the handlers once; later calls replace the routines only.
// Prepares everything the handlers use, so call it before any crash.
Error InstallCrashHandlers(const CrashRoutines& routines);

// For the helper: ends it by SIGALRM after `seconds` unless called again
// (0 disarms), so a helper that hangs on a lock the crashed process held
// cannot keep the crashed process from ending.
void SetCrashHelperDeadline(uint32 seconds);

// The Windows exception code that matches the crash, so reports from both
// platforms read alike: access violation 0xC0000005, stack overflow
// 0xC00000FD, integer divide by zero 0xC0000094, illegal instruction
// 0xC000001D, breakpoint 0x80000003, in-page error 0xC0000006, ...
// `uncaughtException`: the abort comes from an uncaught C++ exception
// (0xE06D7363, the code of the Microsoft C++ runtime).
uint32 CrashExceptionCode(const CrashEvent& event, bool uncaughtException);
// "SIGSEGV", ...; "signal" for others.
const char* CrashSignalName(int32 signal);

}  // namespace Platform

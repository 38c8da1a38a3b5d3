#pragma once
// The minidump of a crashed process: threads, registers, stack memory,
// modules and the exception, in the standard minidump file format.
#include "Core/Lib/Types.h"

// What the crash handler knows about the crash, handed to the dump writer.
struct CrashInfo {
  int32 signal = 0;          // signal number (SIGSEGV...)
  int32 code = 0;            // si_code
  uint64 faultAddress = 0;   // si_addr
  int64 threadId = 0;        // the crashing thread (gettid)
  uint64 contextAddress = 0; // address of the handler's ucontext_t in the crashed process
};
// Writes a minidump of process `pid` (stopped or being traced by the caller as the
// writer needs) to `path` (native path, UTF-8). Runs in a helper process forked by
// the crash handler (with PR_SET_PTRACER granting it), so it may allocate.
// True when the file is complete.
bool Crash_WriteMinidump(int64 pid, const CrashInfo& info, const char* path);

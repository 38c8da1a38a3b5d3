#pragma once
// Child processes: started from an executable path and an argument text,
// waited for, ended and released. Their standard output and standard error
// can be collected, and a child can be ended as soon as its output ends with
// a given text.
#include "Core/Lib/Text/String.h"
#include "Core/Platform/ChildProcess.h"

enum ProcessFlags : uint32 {
  kProcessNoWindow = 1,        // no console window of its own
  kProcessInheritHandles = 2,  // the child inherits our inheritable handles
  kProcessCaptureOutput = 4,   // collect standard output and error through a pipe
  // Process_Wait reads the true exit code even inside a host program that
  // has the system discard its children's exit statuses or collects them
  // itself (Platform::ChildProcessOptions::keepExitStatus). For callers
  // that decide by the exit code from inside programs they do not control,
  // as the crash capture does when it starts the reporter.
  kProcessKeepExitCode = 8
};

// Empty, then running after Process_Start, finished after Process_Wait, and
// empty again after Process_Close.
struct ProcessHandle {
  Platform::ChildProcess pi;
  Platform::PipeHandle stdoutReadHandle = Platform::kInvalidPipe;
  // Collected standard output and error (heap 0); only with
  // kProcessCaptureOutput, and complete once Process_Wait has returned.
  NarrowString* output = nullptr;
  // When not empty: the child is ended as soon as its output ends with it.
  NarrowString terminateMarker;

  bool IsValid() const { return pi.IsOpen(); }
};

// What Process_Run starts.
struct ProcessDesc {
  String executablePath;
  String arguments;
  String workingFolder;  // empty: the caller's
  uint32 flags = 0;
};

// Starts "<executable path>" <arguments> (the path quoted when not empty;
// when it is empty, the first argument names the program). The command line
// is split into arguments as the Windows C runtime splits it and the child
// is started directly, never through a shell. False when it did not start.
bool Process_Start(uint32 flags, const StringRef& arguments, const StringRef& executablePath,
                   const StringRef& workingFolder, ProcessHandle& handle);
// Waits for the child to end (and for its collected output to be complete)
// and reads its exit code. Where the exit code is lost (see
// kProcessKeepExitCode) exitCode is left as it was, and the program's first
// such loss is reported with one error line.
void Process_Wait(ProcessHandle& handle, int32& exitCode);
// Ends the child with exit code 1.
bool Process_Terminate(ProcessHandle& handle);
// Releases the handle and the collected output; a running child goes on.
void Process_Close(ProcessHandle& handle);
// Starts, waits for and closes; `exitCode` stays 1 when the child did not start.
bool Process_Run(const ProcessDesc& description, int32& exitCode);

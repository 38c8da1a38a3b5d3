#pragma once
// Child processes: started from a command line, waited for, ended, released.
#include "Core/Platform/Pipe.h"

namespace Platform {

// What the system tells about a started child. All zero (and handle -1)
// when there is none.
struct ChildProcess {
  int64 handle = -1;        // system reference to the process (-1: by id only)
  uint32 processId = 0;
  uint32 threadId = 0;      // its first thread
  bool ended = false;       // its exit status has been collected
  bool terminated = false;  // ended through TerminateChildProcess
  bool statusLost = false;  // ended, but its exit status was collected elsewhere
  int32 exitCode = 0;
  // With keepExitStatus: where the exit status arrives, and the helper
  // process that sends it (-1 and 0 when none).
  int64 statusChannel = -1;
  uint32 keeperId = 0;

  bool IsOpen() const { return processId != 0; }
};

// The exit code of a child that has not ended yet.
constexpr int32 kStillActive = 259;

struct ChildProcessOptions {
  // The whole command line, UTF-8. It is split into arguments by the rules
  // of the Windows C runtime: white space separates arguments outside
  // double quotes; 2n backslashes before a quote give n backslashes and the
  // quote opens or closes a quoted part, 2n+1 give n backslashes and a
  // literal quote; two quotes inside a quoted part give one literal quote;
  // other backslashes are literal. The first argument is read up to the
  // next quote when it starts with one, else up to white space, and names
  // the program. A program name without a folder is looked for in this
  // program's own folder first, then along PATH.
  const char* commandLine = nullptr;
  // Folder the child starts in; null or empty for ours.
  const char* workingFolder = nullptr;
  // Whether the child keeps our descriptors that are not close-on-exec;
  // otherwise it gets standard input, output and error only.
  bool inheritHandles = false;
  // No console window of its own (where the system would open one).
  bool noWindow = false;
  // When valid: the child's standard output and standard error.
  PipeHandle standardOutput = kInvalidPipe;
  // The child's exit status is kept for WaitChildProcess and ChildExitCode
  // whatever this process does about ended children: a host program may
  // have the system discard them (on POSIX: SIGCHLD ignored, SA_NOCLDWAIT)
  // or collect every child itself (a SIGCHLD handler waiting for any
  // child). Such a child ends without notifying this process. For callers
  // whose decisions hang on the exit code inside programs they do not
  // control, such as the crash capture. Costs a short-lived helper process
  // for as long as the child runs.
  bool keepExitStatus = false;
};

Error StartChildProcess(const ChildProcessOptions& options, ChildProcess& out);
// Blocks until the child has ended; its exit status stays to be read.
Error WaitChildProcess(ChildProcess& child);
// The child's exit code, or kStillActive while it runs. A child ended by a
// signal reads as 1 when TerminateChildProcess sent it, else 128 + signal.
Error ChildExitCode(ChildProcess& child, int32& code);
// Whether an error of the two calls above means that the child has ended
// but its exit status is gone: this process has the system discard the
// statuses of its children, or collects them elsewhere (see
// keepExitStatus, which prevents it). The child then counts as ended.
bool ChildExitStatusLost(const Error& error);
// What makes exit statuses get lost on this system, for reports.
const char* ChildExitStatusLossCause();
// Ends the child at once (its exit code becomes 1). Safe to call from a
// thread other than the waiting one.
Error TerminateChildProcess(ChildProcess& child);
// Releases the system's references. A child still running goes on.
Error CloseChildProcess(ChildProcess& child);

}  // namespace Platform

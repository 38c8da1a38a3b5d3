#pragma once
// Checks that end the process, the fatal-error report and the report of failed
// system calls. Nothing here returns to a failed check's caller.
#include "Core/Lib/Text/StringRef.h"

// Ends the process through Framework_FatalError with an "Assert Failed" report.
[[noreturn]] void Framework_AssertFailed(int32 level, const char* file, int32 line,
                                         const char* condition, const StringRef& message);
// Reports a fatal error (log, clipboard, message box unless unattended) and
// ends the process with exit code 3.
[[noreturn]] void Framework_FatalError(const StringRef& message);
// Tells everyone about a fatal error and returns. `context` is an optional
// signal context whose call stack is reported instead of the current one.
void Framework_ReportFatal(const StringRef& message, const void* context);
// Prints "calling {0}, GetLastError({1})\n{2}\n" for a failed system call.
void Framework_ReportWin32Error(uint32 errorCode, const char* context);
// Whether fatal errors break into an attached debugger (cleared by asserts).
void Framework_SetBreakOnFatal(bool enabled);

// Breaks into an attached debugger, if there is one.
void Framework_BreakIfDebugging();

#define VX_ASSERT(condition, message)                                              \
  do {                                                                            \
    if (!(condition)) [[unlikely]] {                                              \
      Framework_BreakIfDebugging();                                               \
      Framework_AssertFailed(0, __FILE__, __LINE__, #condition, _(message));      \
    }                                                                             \
  } while (0)

// Variant for checks whose message is built at run time.
#define VX_ASSERT_MSG(condition, messageRef)                                       \
  do {                                                                            \
    if (!(condition)) [[unlikely]] {                                              \
      Framework_BreakIfDebugging();                                               \
      Framework_AssertFailed(0, __FILE__, __LINE__, #condition, messageRef);      \
    }                                                                             \
  } while (0)

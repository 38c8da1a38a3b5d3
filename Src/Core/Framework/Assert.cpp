#include "Core/Framework/Assert.h"

#include "Core/Framework/Net/CrashReports.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/Console.h"
#include "Core/Platform/Debugger.h"
#include "Core/Platform/Process.h"

namespace {

// A check that fails while this thread is already reporting one would recurse
// until the stack runs out; the second failure ends the process at once.
thread_local bool reportingAssert = false;

[[noreturn]] void EndNestedFailure(const char* file, const char* condition) {
  static const char kText[] = "## ERROR: Assert Failed while reporting an assertion: ";
  Platform::WriteStd(Platform::StdStream::kError, kText, sizeof(kText) - 1);
  for (const char* part : {file, " ", condition, "\n"}) {
    const char* end = part;
    while (*end) ++end;
    Platform::WriteStd(Platform::StdStream::kError, part, size_t(end - part));
  }
  Platform::ExitProcess(3);
}

}  // namespace

void Framework_AssertFailed(int32 level, const char* file, int32 line, const char* condition,
                            const StringRef& message) {
  if (reportingAssert) EndNestedFailure(file ? file : "", condition ? condition : "");
  reportingAssert = true;
  // The record names the failed condition: with the message it tells one
  // check from another, which the file name alone does not.
  ReportAssertion(level, condition ? condition : "", message);

  Format text(_("Assert Failed: {0}, line {1}: {2} {3}\n"));
  text << (file ? file : "") << line << (condition ? condition : "") << message;
  Output_Error(text);
  // The check has already broken into a debugger, if one is attached.
  Framework_SetBreakOnFatal(false);
  Framework_FatalError(text);
}

void Framework_BreakIfDebugging() { Platform::BreakIntoDebugger(); }

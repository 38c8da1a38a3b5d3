#include <atomic>
#include <cerrno>

#include "Core/Framework/Assert.h"
#include "Core/Framework/Crash/Callstack.h"
#include "Core/Framework/Framework.h"
#include "Core/Framework/Net/CrashReports.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/Clipboard.h"
#include "Core/Platform/Console.h"
#include "Core/Platform/Debugger.h"
#include "Core/Platform/MessageBox.h"
#include "Core/Platform/Process.h"

namespace {

std::atomic<bool> breakOnFatal{true};
// A fatal error raised while this thread reports one ends the process
// without a second report instead of recursing.
thread_local bool reportingFatal = false;

constexpr int32 kFatalExitCode = 3;
constexpr size_t kSystemTextSize = 1024;
// Frames the message box shows; the log gets them all.
constexpr int32 kShortStackFrames = 8;

void AppendErrorLine(ScratchString& report, const StringRef& pattern, int32 code) {
  char text[kSystemTextSize];
  if (!Platform::ErrorText(code, text, sizeof(text))) text[0] = 0;
  FromUtf8 systemText{NarrowStringRef(text)};
  Format line(pattern);
  line << uint32(code) << systemText.Ref();
  report.Append(line.ToString());
}

}  // namespace

void Framework_SetBreakOnFatal(bool enabled) { breakOnFatal.store(enabled); }

VX_NOINLINE void Framework_ReportFatal(const StringRef& message, const void* context) {
  // Taken first: everything below may change them.
  int32 lastError = Platform::LastErrorCode();
  int32 runtimeError = errno;

  if (breakOnFatal.load()) Platform::BreakIntoDebugger();

  ScratchString report(message);
  report.Append(_c('\n'));
  if (!context) {
    if (lastError != 0) AppendErrorLine(report, _("GetLastError({0})\n{1}\n"), lastError);
    // Where the system's last error and the C runtime's errno are the same
    // variable, the second line would only repeat the first.
    if (runtimeError != 0 && runtimeError != lastError)
      AppendErrorLine(report, _("errno({0})\n{1}\n"), runtimeError);
  }

  // The first frame is this routine's caller, or the interrupted code.
  CallstackAddresses addresses;
  Callstack::Capture(addresses, context, 1, nullptr);
  Array<CallstackFrame> frames;
  Callstack::Resolve(addresses, frames);
  ScratchNarrowString fullStack;
  ScratchNarrowString shortStack;
  for (int32 i = 0; i < frames.Count(); ++i) {
    fullStack.Append(Callstack::FormatFrame(frames[i]).ToRef());
    fullStack.Append('\n');
    if (i < kShortStackFrames) {
      NarrowFormat brief("{0}!{1}\n");
      brief << frames[i].module << frames[i].function;
      shortStack.Append(brief.ToString());
    }
  }

  Format fullReport(_("{0}\n\n{1}"));
  fullReport << report << fullStack;
  // Recorded before anyone is told: a machine that cannot reach the
  // database still shows the failure once the request has given up.
  ReportError(report);
  Output_Print(_("\n"));
  Output_Error(fullReport);

  ToUtf8 clipboardText(fullReport.ToString());
  Platform::CopyTextToClipboard(clipboardText.Data(), size_t(clipboardText.Length()));

  if (!Framework_IsUnattended()) {
    Format boxText(_("{0}\n\n{1}{2}"));
    boxText << report << shortStack
            << (frames.Count() >= kShortStackFrames ? _("\n[call stack continues]")
                                                     : String::EmptyStr);
    ToUtf8 boxUtf8(boxText.ToString());
    Platform::ShowErrorMessage("FATAL ERROR", boxUtf8.Data());
  }
}

void Framework_FatalError(const StringRef& message) {
  if (!reportingFatal) {
    reportingFatal = true;
    Framework_ReportFatal(message, nullptr);
  } else {
    static const char kText[] = "## ERROR: fatal error while reporting a fatal error\n";
    Platform::WriteStd(Platform::StdStream::kError, kText, sizeof(kText) - 1);
  }
  Platform::ExitProcess(kFatalExitCode);
}

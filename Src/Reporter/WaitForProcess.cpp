// "-waitFor": the crash capture starts the reporter while the crashed process
// may still be writing its last files. The reporter waits for it to end, and
// ends it when it hangs, so the attachments are complete before they are read.
#include "Core/Framework/Framework.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/ProcessWait.h"
#include "Reporter/ReporterMain.h"

namespace {

// The result code of a wait that was satisfied by the process ending.
constexpr uint32 kWaitSatisfied = 0;
constexpr int32 kDefaultWaitSeconds = 5;

}  // namespace

void Reporter_WaitForProcess() {
  const int64 handleValue = GetInt64(_("-waitFor"), 0);
  const int32 waitSeconds = GetInt(_("-waitDuration"), 0);
  if (handleValue == 0) return;

  const uint64 shownHandle = uint64(handleValue);
  Output_Print(Format(_("Waiting for handle {0}\n")) << shownHandle);

  // Kept in 32 bits: callers have always had the product wrap there.
  const uint32 timeoutMs =
      uint32(waitSeconds != 0 ? waitSeconds : kDefaultWaitSeconds) * uint32(1000);

  // A mistyped or hostile value must not end the system's first process or
  // the reporter itself: such a process is neither waited for nor ended, and
  // the run goes on as after a failed wait.
  if (const char* reason = Platform::ProtectedProcessReason(handleValue)) {
    Output_Error(Format(_("refusing to wait for and end process {0}: it is {1}"))
                 << shownHandle << NarrowStringRef(reason));
    return;
  }

  Platform::WaitableProcess process = Platform::kNoWaitableProcess;
  Platform::ProcessWaitResult result = Platform::ProcessWaitResult::kTimedOut;
  Platform::Error error = Platform::OpenWaitableProcess(handleValue, process);
  if (!error.Failed()) error = Platform::WaitForProcessEnd(process, timeoutMs, result);

  if (error.Failed()) {
    // An identifier that names no process ends up here: nothing is ended.
    NarrowFormat context(_n("Handle {0} had a wait failed...\n"));
    context << shownHandle;
    Framework_ReportWin32Error(uint32(error.code), context.Data());
  } else if (result == Platform::ProcessWaitResult::kTimedOut) {
    Output_Print(Format(_("Handle {0} timed out, terminating...\n")) << shownHandle);
    Platform::Error terminated = Platform::TerminateWaitableProcess(process);
    if (terminated.Failed())
      Framework_ReportWin32Error(uint32(terminated.code), "TerminateProcess( process, 1 )");
  } else {
    Output_Print(Format(_("Handle {0} did not time out, result was {1}.\n"))
                 << shownHandle << kWaitSatisfied);
  }

  // A process that could not be opened has nothing to close.
  if (process != Platform::kNoWaitableProcess) {
    Platform::Error closed = Platform::CloseWaitableProcess(process);
    if (closed.Failed()) Framework_ReportWin32Error(uint32(closed.code), "CloseHandle( process )");
  }
}

/*
 * Creates single threads in the waiting state and resumes them through the platform layer. Each
 * failure ends the process; a failed creation first prints the system's error text.
 */
#include "Core/Framework/Thread/Thread.h"

#include "Core/Framework/Assert.h"
#include "Core/Lib/Text/Format.h"

// The framework's priorities are handed to the platform unconverted, so the extreme values must
// agree.
static_assert(kThreadPriorityIdle == Platform::kThreadPriorityIdle);
static_assert(kThreadPriorityTimeCritical == Platform::kThreadPriorityTimeCritical);

void Thread_Create(const char* name, ThreadStartRoutine routine, int32 priority, void* argument,
                   ThreadData& out) {
  out = ThreadData{};
  Platform::Error error =
      Platform::CreateThread(name, routine, argument, priority, out.handle, out.id);
  if (error.Failed()) {
    Framework_ReportWin32Error(uint32(error.code), error.call);
    Format message(_("Failed to create thread {0}"));
    // A null name prints as an empty one.
    message << (name ? name : "");
    Framework_FatalError(message);
  }
}

int32 Thread_Resume(ThreadData& thread) {
  // A cleared or never-created ThreadData is fatal here rather than being passed to the platform.
  if (!thread.handle) Framework_FatalError(_("Invalid thread handle"));
  int32 previousCount = 0;
  Platform::Error error = Platform::ResumeThread(thread.handle, previousCount);
  if (error.Failed()) Framework_FatalError(_("Failed to resume thread"));
  return previousCount;
}

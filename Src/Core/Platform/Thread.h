#pragma once
// Threads of our own: created waiting, started on request, waited for and
// released. Every thread started here has an alternate signal stack, so a
// crash handler can still run when the thread has overflowed its own stack.
#include "Core/Platform/PlatformError.h"

namespace Platform {

struct ThreadRecord;
// Null when there is no thread.
typedef ThreadRecord* ThreadHandle;

typedef uint32 (*ThreadRoutine)(void* argument);

// Relative priorities, from idle (-15) through normal (0) to time-critical
// (15). Raising a priority needs privileges that an ordinary user lacks; such
// requests are ignored and the thread runs at normal priority.
constexpr int32 kThreadPriorityIdle = -15;
constexpr int32 kThreadPriorityTimeCritical = 15;

// Creates a thread that waits until ResumeThread before it calls `routine`.
// `name` (UTF-8) is shown by debuggers and tools; long names are cut to what
// the system keeps.
Error CreateThread(const char* name, ThreadRoutine routine, void* argument, int32 priority,
                   ThreadHandle& out, uint32& id);
// Lets a created thread run. `previousCount` receives how many resumes it
// was still waiting for: 1 for a fresh thread, 0 when it already runs.
Error ResumeThread(ThreadHandle thread, int32& previousCount);
// Blocks until the thread has returned from its routine.
Error WaitThread(ThreadHandle thread);
// Releases the handle. A thread still running goes on by itself; its
// resources are freed when it ends.
Error CloseThread(ThreadHandle thread);

// The calling thread's system id.
uint32 CurrentThreadId();
// Size in bytes of the calling thread's alternate signal stack; 0 when it
// has none.
size_t AltSignalStackSize();
// Gives the calling thread an alternate signal stack when it has none, for
// threads not started here (the main thread). The stack stays for the
// thread's life.
Error EnsureAltSignalStack();

}  // namespace Platform

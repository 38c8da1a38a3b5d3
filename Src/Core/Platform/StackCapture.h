#pragma once
// Return addresses of a thread's stack, innermost first, found with the call
// frame information the compiler leaves in every module (the system's own
// libraries are built without frame pointers). Nothing here allocates or
// takes a lock of its own, so a crash handler on the alternate signal stack
// may use it.
#include "Core/Lib/Types.h"

// Keeps a function out of its callers, so that counting frames to skip stays
// true whatever the optimiser does.
#if defined(_MSC_VER)
#define VX_NOINLINE __declspec(noinline)
#else
#define VX_NOINLINE __attribute__((noinline))
#endif

namespace Platform {

// The calling thread's stack: leaves out this routine and `skip` further
// frames, fills at most `capacity` slots and returns how many it filled.
// `interruptedFrame` receives the slot of the first frame that a signal
// interrupted (it holds that instruction's own address, not a return
// address), or -1 when the stack runs through no signal handler.
int32 CaptureStack(uint64* slots, int32 capacity, int32 skip, int32& interruptedFrame);

// The stack of the code a signal interrupted, from the processor context its
// handler received (a ucontext_t on Linux): the interrupted instruction
// first, then its callers, without the handler's or the trampoline's frames.
// Runs on the thread that handles that signal, from inside the handler.
// `interruptedFrame` receives 0 (the first slot is the instruction itself).
int32 CaptureSignalStack(const void* signalContext, uint64* slots, int32 capacity,
                         int32& interruptedFrame);

}  // namespace Platform

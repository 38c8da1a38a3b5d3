// Both captures walk with libgcc's unwinder, which reads the modules' call
// frame information through dl_iterate_phdr and allocates nothing. A walk
// started inside a signal handler passes the kernel's signal frame like any
// other: the trampoline's unwind information restores the interrupted
// registers from the ucontext on the stack (the alternate one included). So
// a capture from a signal context walks the handler's own stack and starts
// recording at the frame whose instruction is the context's.
#include "Core/Platform/StackCapture.h"

#include <ucontext.h>
#include <unwind.h>

namespace {

// A corrupt stack can make the unwinder go round in circles.
constexpr int32 kMaxSteps = 1024;

struct Walk {
  uint64* slots;
  int32 capacity;
  int32 count;
  int32 skip;
  int32 steps;
  int32 interruptedFrame;
  // Signal-context walks: nothing is recorded before the interrupted frame.
  bool waitForInterrupted;
  uint64 interruptedPc;
};

_Unwind_Reason_Code RecordFrame(_Unwind_Context* context, void* argument) {
  Walk& walk = *static_cast<Walk*>(argument);
  if (++walk.steps > kMaxSteps) return _URC_END_OF_STACK;
  // Set for the frame a signal interrupted: its address is the instruction
  // itself rather than the return address after a call.
  int beforeInstruction = 0;
  uint64 pc = uint64(_Unwind_GetIPInfo(context, &beforeInstruction));
  if (walk.waitForInterrupted) {
    if (!beforeInstruction || pc != walk.interruptedPc) return _URC_NO_REASON;
    walk.waitForInterrupted = false;
  } else if (walk.skip > 0) {
    --walk.skip;
    return _URC_NO_REASON;
  }
  if (pc == 0 && walk.count > 0) return _URC_END_OF_STACK;
  if (beforeInstruction && walk.interruptedFrame < 0) walk.interruptedFrame = walk.count;
  walk.slots[walk.count++] = pc;
  return walk.count < walk.capacity ? _URC_NO_REASON : _URC_END_OF_STACK;
}

uint64 InterruptedPc(const ucontext_t& context) {
#if defined(__x86_64__)
  return uint64(context.uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return uint64(context.uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return uint64(context.uc_mcontext.pc);
#else
#error "No program counter in this architecture's signal context"
#endif
}

}  // namespace

namespace Platform {

VX_NOINLINE int32 CaptureStack(uint64* slots, int32 capacity, int32 skip,
                               int32& interruptedFrame) {
  interruptedFrame = -1;
  if (!slots || capacity <= 0) return 0;
  // The unwinder reports this routine's frame first.
  Walk walk{slots, capacity, 0, skip + 1, 0, -1, false, 0};
  _Unwind_Backtrace(&RecordFrame, &walk);
  interruptedFrame = walk.interruptedFrame;
  return walk.count;
}

VX_NOINLINE int32 CaptureSignalStack(const void* signalContext, uint64* slots, int32 capacity,
                                     int32& interruptedFrame) {
  interruptedFrame = -1;
  if (!signalContext || !slots || capacity <= 0) return 0;
  uint64 pc = InterruptedPc(*static_cast<const ucontext_t*>(signalContext));
  Walk walk{slots, capacity, 0, 0, 0, -1, true, pc};
  _Unwind_Backtrace(&RecordFrame, &walk);
  if (walk.count == 0) {
    // Not the signal this thread is handling, or the walk could not pass the
    // handler: the interrupted instruction is all that is known.
    slots[0] = pc;
    walk.count = 1;
  }
  interruptedFrame = 0;
  return walk.count;
}

}  // namespace Platform

#include "Core/Platform/CrashHandler.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace Platform {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kCrashSignalCount = int(sizeof(kCrashSignals) / sizeof(kCrashSignals[0]));

// How far from the interrupted stack pointer a fault still counts as the
// stack overflowing: a frame's locals reach below the pointer before they
// are touched.
constexpr uint64 kStackOverflowReach = 256 * 1024;

// Filled by InstallCrashHandlers, read by the handlers.
struct sigaction previousActions[kCrashSignalCount];
CrashRoutines crashRoutines;
std::atomic<bool> installed{false};
// The thread that runs the capture; 0 before any crash.
std::atomic<int64> captureOwner{0};

int SignalSlot(int signal) {
  for (int i = 0; i < kCrashSignalCount; ++i)
    if (kCrashSignals[i] == signal) return i;
  return -1;
}

int64 CurrentThread() { return int64(::syscall(SYS_gettid)); }

// Puts back what was there before us; an ignored crash signal would only
// come back again, so it gets the default action instead.
void RestorePreviousAction(int signal) {
  int slot = SignalSlot(signal);
  struct sigaction action = previousActions[slot];
  if (action.sa_handler == SIG_IGN) action.sa_handler = SIG_DFL;
  ::sigaction(signal, &action, nullptr);
}

[[noreturn]] void DieBySignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t unblock;
  ::sigemptyset(&unblock);
  ::sigaddset(&unblock, signal);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::syscall(SYS_tgkill, ::getpid(), CurrentThread(), signal);
  ::_exit(128 + signal);
}

uint64 StackPointerOf(const void* context) {
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return uint64(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  return uint64(uc->uc_mcontext.sp);
#else
  (void)uc;
  return 0;
#endif
}

// Waits until the helper and whatever it forked without starting another
// program have ended: the end of `done`, which they hold, tells, even where
// the host program reaps every child itself before waitpid can.
void WaitForHelper(pid_t helper, int done) {
  char ignored;
  for (;;) {
    ssize_t got = ::read(done, &ignored, 1);
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }
  int status = 0;
  while (::waitpid(helper, &status, __WALL) < 0 && errno == EINTR) {
  }
}

// The helper's work (formatting, resolving symbols, starting the
// reporter) needs more stack than the alternate signal stack it starts on.
constexpr size_t kHelperStackBytes = 8 * 1024 * 1024;
CrashEvent helperEvent;

void HelperMain() {
  crashRoutines.inHelper(helperEvent);
  ::_exit(0);
}

void RunOnHelperStack(const CrashEvent& event) {
  helperEvent = event;
  void* stack = ::mmap(nullptr, kHelperStackBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  ucontext_t helperContext;
  if (stack == MAP_FAILED || ::getcontext(&helperContext) != 0) {
    HelperMain();
    return;
  }
  helperContext.uc_stack.ss_sp = stack;
  helperContext.uc_stack.ss_size = kHelperStackBytes;
  helperContext.uc_link = nullptr;
  ::makecontext(&helperContext, HelperMain, 0);
  ::setcontext(&helperContext);
}

// Starts the helper and waits for it. The crashed process allows the
// helper to trace it (Yama's ptrace scope) before the helper goes on.
void RunHelper(const CrashEvent& event) {
  int gate[2];
  int done[2];
  if (::pipe2(gate, O_CLOEXEC) != 0) return;
  if (::pipe2(done, O_CLOEXEC) != 0) {
    ::close(gate[0]);
    ::close(gate[1]);
    return;
  }
  // _Fork rather than fork: no fork handlers run, which may take locks that
  // the crashed thread holds.
  pid_t helper = ::_Fork();
  if (helper == 0) {
    ::close(gate[1]);
    ::close(done[0]);
    // A crash of the helper's own ends the helper, not the capture.
    sigset_t crashSignals;
    ::sigemptyset(&crashSignals);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigemptyset(&defaultAction.sa_mask);
    for (int signal : kCrashSignals) {
      ::sigaction(signal, &defaultAction, nullptr);
      ::sigaddset(&crashSignals, signal);
    }
    ::sigaction(SIGALRM, &defaultAction, nullptr);
    ::sigaddset(&crashSignals, SIGALRM);
    ::sigprocmask(SIG_UNBLOCK, &crashSignals, nullptr);
    char go = 0;
    while (::read(gate[0], &go, 1) < 0 && errno == EINTR) {
    }
    ::close(gate[0]);
    RunOnHelperStack(event);
    ::_exit(0);
  }
  ::close(gate[0]);
  ::close(done[1]);
  if (helper > 0) {
    ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(helper), 0, 0, 0);
    char go = 1;
    while (::write(gate[1], &go, 1) < 0 && errno == EINTR) {
    }
  }
  ::close(gate[1]);
  if (helper > 0) {
    WaitForHelper(helper, done[0]);
    ::prctl(PR_SET_PTRACER, 0UL, 0, 0, 0);
  }
  ::close(done[0]);
}

// Whether returning from the handler runs the faulting instruction again,
// so that the restored action sees the same fault with its true details.
bool FaultsAgainOnReturn(int signal, const siginfo_t* info) {
  bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE;
  return fault && info && info->si_code > 0;
}

void CrashHandler(int signal, siginfo_t* info, void* context) {
  int savedErrno = errno;
  int64 self = CurrentThread();
  int64 owner = 0;
  if (!captureOwner.compare_exchange_strong(owner, self)) {
    // A crash inside the capture ends the process rather than capturing
    // again.
    if (owner == self) DieBySignal(signal);
    // Another thread captures; the process ends when it is done.
    for (;;) ::pause();
  }

  CrashEvent event;
  event.signal = signal;
  event.code = info ? info->si_code : 0;
  event.faultAddress = info ? uint64(reinterpret_cast<uintptr_t>(info->si_addr)) : 0;
  event.stackPointer = context ? StackPointerOf(context) : 0;
  event.threadId = self;
  event.processId = ::getpid();
  event.context = context;
  if (crashRoutines.inHandler) crashRoutines.inHandler(event);
  if (crashRoutines.inHelper) RunHelper(event);

  RestorePreviousAction(signal);
  // Faults come back by themselves; a raised signal (abort, a breakpoint,
  // kill) is raised again, to be delivered once this handler returns.
  if (!FaultsAgainOnReturn(signal, info))
    ::syscall(SYS_tgkill, ::getpid(), self, signal);
  errno = savedErrno;
}

}  // namespace

Error InstallCrashHandlers(const CrashRoutines& routines) {
  crashRoutines = routines;
  if (installed.exchange(true)) return Error::Ok();
  Error result = Error::Ok();
  for (int i = 0; i < kCrashSignalCount; ++i) {
    struct sigaction action {};
    action.sa_sigaction = CrashHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    if (::sigaction(kCrashSignals[i], &action, &previousActions[i]) != 0)
      result = LastError("sigaction");
  }
  return result;
}

void SetCrashHelperDeadline(uint32 seconds) { ::alarm(seconds); }

uint32 CrashExceptionCode(const CrashEvent& event, bool uncaughtException) {
  switch (event.signal) {
    case SIGSEGV: {
      uint64 sp = event.stackPointer;
      bool nearStack = sp != 0 && event.faultAddress < sp + 4096 &&
                       event.faultAddress + kStackOverflowReach >= sp;
      return nearStack ? 0xC00000FDu : 0xC0000005u;
    }
    case SIGBUS:
      return 0xC0000006u;  // in-page error
    case SIGILL:
      return event.code == ILL_PRVOPC ? 0xC0000096u : 0xC000001Du;
    case SIGFPE:
      switch (event.code) {
        case FPE_INTDIV: return 0xC0000094u;
        case FPE_INTOVF: return 0xC0000095u;
        case FPE_FLTDIV: return 0xC000008Eu;
        case FPE_FLTOVF: return 0xC0000091u;
        case FPE_FLTUND: return 0xC0000093u;
        case FPE_FLTRES: return 0xC000008Fu;
        case FPE_FLTINV: return 0xC0000090u;
        default: return 0xC0000094u;
      }
    case SIGABRT:
      // What the Microsoft runtime's abort() reports.
      return uncaughtException ? 0xE06D7363u : 0x40000015u;
    case SIGTRAP:
      return 0x80000003u;
    case SIGSYS:
      return 0xC000001Cu;  // invalid system service
    default:
      return 0xC0000005u;
  }
}

const char* CrashSignalName(int32 signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
  }
}

}  // namespace Platform

// crashdemo: crashes on request, in each way a user's program can, so that
// the crash capture and the reporter can be seen at work.
//
//   crashdemo KIND [framework options]
//
// KIND: segv (a null write), read (a read of unmapped memory), stack (a
// stack overflow), abort, exception (an uncaught C++ exception), fpe (an
// integer division by zero), ill (an illegal instruction), bus (a mapped
// file cut short), trap (a breakpoint), thread (a null write on a second
// thread while others run).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/Framework.h"
#include "Core/Framework/Output.h"
#include "Core/Framework/Thread/Thread.h"
#include "Core/Lib/Text/Conversions.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/Console.h"
#include "Core/Platform/File.h"
#include "Core/Platform/FileMapping.h"
#include "Core/Framework/ArgumentVector.h"

// The faults are the point: a sanitizer build must let them happen as in
// any program, rather than report them itself.
#define CRASHDEMO_NOINLINE __attribute__((noinline, no_sanitize("undefined")))

namespace {

// Read through volatile pointers, so the compiler emits each fault as
// written instead of reasoning it away.
int* volatile nullTarget = nullptr;
const int* volatile unmappedTarget = reinterpret_cast<const int*>(uintptr_t(0x1000));
volatile int zero = 0;
volatile int sink = 0;
volatile int depthLimit = 1 << 30;

CRASHDEMO_NOINLINE void CrashBySegv() {
  *nullTarget = 1;
  sink = 1;
}

CRASHDEMO_NOINLINE void CrashByRead() {
  sink = *unmappedTarget;
  sink = 2;
}

CRASHDEMO_NOINLINE int CrashByStackOverflow(int depth) {
  volatile char frame[1024];
  frame[0] = char(depth);
  // Deeper than any stack reaches; a bound the compiler cannot see past.
  if (depth == depthLimit) return frame[0];
  return CrashByStackOverflow(depth + 1) + frame[0];
}

CRASHDEMO_NOINLINE void CrashByAbort() {
  std::abort();
}

CRASHDEMO_NOINLINE void CrashByException() {
  throw std::runtime_error("crashdemo: nobody catches this");
}

CRASHDEMO_NOINLINE void CrashByDivision() {
  sink = 10 / zero;
  sink = 3;
}

CRASHDEMO_NOINLINE void CrashByIllegalInstruction() {
  __builtin_trap();
}

CRASHDEMO_NOINLINE void CrashByBreakpoint() {
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("int3");
#elif defined(__aarch64__)
  __asm__ volatile("brk #0");
#endif
  sink = 4;
}

// Maps two pages of a file, cuts the file to nothing and reads the mapping.
CRASHDEMO_NOINLINE void CrashByBus() {
  Format name(_("{0}crashdemo_bus_{1}.bin"));
  name << FS_Core::GetTempFolder() << Platform::CurrentThreadId();
  ToUtf8 path(name.ToString(), TextForm::kSystemName);
  Platform::FileHandle file = Platform::kInvalidFile;
  if (Platform::OpenFile(path.Data(), Platform::FileOpenMode::kReadWrite, file).Failed()) return;
  static char page[8192];
  size_t done = 0;
  Platform::WriteFile(file, page, sizeof(page), done);
  Platform::FileMapping mapping;
  if (Platform::MapFileReadOnly(file, sizeof(page), mapping).Failed()) return;
  Platform::SetFileSize(file, 0);
  Platform::CloseFile(file);
  FS_Core::RemoveFile(name.ToString(), true);
  sink = static_cast<const volatile char*>(mapping.data)[4096];
  sink = 5;
}

std::atomic<bool> othersRunning{false};

uint32 KeepBusy(void*) {
  othersRunning = true;
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

uint32 CrashOnThread(void*) {
  while (!othersRunning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  CrashBySegv();
  return 0;
}

CRASHDEMO_NOINLINE void CrashOnSecondThread() {
  constexpr int32 kThreads = 4;
  ThreadData threads[kThreads];
  for (int32 i = 0; i + 1 < kThreads; ++i)
    Thread_Create("crashdemo busy", KeepBusy, kThreadPriorityNormal, nullptr, threads[i]);
  Thread_Create("crashdemo crash", CrashOnThread, kThreadPriorityNormal, nullptr,
                threads[kThreads - 1]);
  Thread_ResumeAll(threads, kThreads);
  Thread_WaitAll(kThreads, threads);
}

struct Kind {
  const char* name;
  void (*crash)();
};

const Kind kKinds[] = {
    {"segv", CrashBySegv},
    {"read", CrashByRead},
    {"stack", [] { sink = CrashByStackOverflow(0); }},
    {"abort", CrashByAbort},
    {"exception", CrashByException},
    {"fpe", CrashByDivision},
    {"ill", CrashByIllegalInstruction},
    {"bus", CrashByBus},
    {"trap", CrashByBreakpoint},
    {"thread", CrashOnSecondThread},
};

const Kind* FindKind(const char* name) {
  for (const Kind& kind : kKinds)
    if (std::strcmp(kind.name, name) == 0) return &kind;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const Kind* kind = argc > 1 ? FindKind(argv[1]) : nullptr;
  if (!kind) {
    static const char kUsage[] =
        "usage: crashdemo KIND [framework options]\n"
        "KIND: segv read stack abort exception fpe ill bus trap thread\n";
    Platform::WriteStd(Platform::StdStream::kError, kUsage, sizeof(kUsage) - 1);
    return 1;
  }
  // The framework gets every argument but the kind.
  for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
  ArgumentVector arguments(argc - 1, argv);
  Framework_PreInit(arguments.Values(), arguments.Count(),
                    kFrameworkCallstackSymbols | kFrameworkCrashReporting | kFrameworkNoAutoHelp);
  Framework_Init(arguments.Values(), arguments.Count());
  Output_Print(Format(_("crashdemo: crashing by {0}\n")) << kind->name);
  kind->crash();
  // Only reached when a crash did not happen.
  Framework_Shutdown();
  return 1;
}

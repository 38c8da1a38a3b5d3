// Call stacks: capturing and resolving a 20-frame stack, once through the
// framework (CFI unwinder, libdw: function, file, line, module) and once
// through glibc's backtrace and backtrace_symbols (the same unwinder, names
// from the dynamic symbol table only), many times over from the same point.
// The first resolve, which loads the symbols, is timed on its own.
#include <execinfo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Core/Framework/Crash/Callstack.h"
#include "Core/Framework/Framework.h"
#include "Core/Framework/Mem/Mem.h"

namespace {

constexpr int32 kFrames = 20;
constexpr int32 kIterations = 2000;
constexpr int kRounds = 5;

typedef void (*Work)();

volatile int32 keepFrames = 0;

// Recursion down to the capture point: main, Measure, the timing helpers,
// the descent, the repeat loop and the capture make kFrames frames above the
// C runtime's start-up.
VX_NOINLINE void Descend(int32 depth, Work work) {
  if (depth == 0) {
    work();
  } else {
    Descend(depth - 1, work);
  }
  keepFrames = keepFrames + 1;
}

int32 ourFrames = 0;
int32 peerFrames = 0;

void OursOnce() {
  CallstackAddresses addresses;
  Callstack::Capture(addresses, nullptr, 0, nullptr);
  Array<CallstackFrame> frames;
  Callstack::Resolve(addresses, frames);
  ourFrames = frames.Count();
}

void PeerOnce() {
  void* addresses[kFrames];
  int count = backtrace(addresses, kFrames);
  char** symbols = backtrace_symbols(addresses, count);
  peerFrames = count;
  std::free(symbols);
}

template <Work once>
void Repeat() {
  for (int32 i = 0; i < kIterations; ++i) once();
}

double Seconds(Work work) {
  auto start = std::chrono::steady_clock::now();
  Descend(kFrames - 6, work);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

double BestSeconds(Work work) {
  double best = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    double took = Seconds(work);
    if (took < best) best = took;
  }
  return best;
}

VX_NOINLINE void Measure() {
  double load = 0;
  {
    auto start = std::chrono::steady_clock::now();
    bool ready = Callstack::Init();
    load = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ready) {
      std::printf("call stacks unavailable: no symbol library\n");
      return;
    }
  }
  double firstResolve = Seconds(&OursOnce);
  // glibc loads its unwinder on first use: not part of the comparison.
  Seconds(&PeerOnce);

  double ours = BestSeconds(&Repeat<OursOnce>);
  double peer = BestSeconds(&Repeat<PeerOnce>);
  std::printf("Capture and resolve a %d-frame stack, %d times, best of %d\n", kFrames,
              kIterations, kRounds);
  std::printf("symbol library load (Init)         %9.3f ms\n", load * 1e3);
  std::printf("first capture+resolve (symbols)    %9.3f ms\n", firstResolve * 1e3);
  std::printf("Callstack capture+resolve (%2d fr.) %9.2f us/stack\n", ourFrames,
              ours / kIterations * 1e6);
  std::printf("backtrace+backtrace_symbols (%2d)  %9.2f us/stack\n", peerFrames,
              peer / kIterations * 1e6);
  std::printf("Callstack/glibc time ratio %.2f\n", ours / peer);
  keepFrames = keepFrames + 1;
}

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  const tchar* const arguments[] = {u"callstack_bench"};
  Framework_PreInit(arguments, 1, kFrameworkCallstackSymbols | kFrameworkNoAutoHelp);
  Mem::Init(0, nullptr);
  Measure();
  Callstack::Shutdown();
  Mem::Shutdown();
  return 0;
}

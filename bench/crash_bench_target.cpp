// The program that crash_bench.sh crashes: a framework program with 8
// threads and 200 MB of touched heap.
//
//   crash_bench_target dump|full|wait
//
// dump: crashes with crash reports limited to the dump (no reporter).
// full: crashes with full crash reports: dump, description and the reporter.
// wait: prints "ready" and waits to be dumped from outside (gcore).
// Before crashing it prints "crash at NS", NS the wall clock in nanoseconds,
// which the script sets against the times of the files the crash leaves.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/Framework/Framework.h"

namespace {

constexpr int kThreads = 8;
constexpr size_t kHeapBytes = 200u * 1024 * 1024;

std::atomic<int> threadsUp{0};
int* volatile nullTarget = nullptr;

void* Parked(void*) {
  threadsUp.fetch_add(1);
  for (;;) pause();
}

__attribute__((noinline)) void Crash() {
  *nullTarget = 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  const bool wait = std::strcmp(mode, "wait") == 0;
  const bool full = std::strcmp(mode, "full") == 0;
  if (!wait && !full && std::strcmp(mode, "dump") != 0) {
    std::fprintf(stderr, "usage: crash_bench_target dump|full|wait\n");
    return 1;
  }
  const tchar* arguments[] = {u"crash_bench_target"};
  uint32 flags = kFrameworkCallstackSymbols | kFrameworkNoAutoHelp;
  if (full) flags |= kFrameworkCrashReporting;
  Framework_PreInit(arguments, 1, flags);
  Framework_Init(arguments, 1);

  char* heap = static_cast<char*>(std::malloc(kHeapBytes));
  // Varied bytes, so neither the dump's nor the core's pages are all zero.
  for (size_t at = 0; at < kHeapBytes; at += 64) heap[at] = static_cast<char>(at >> 6);
  pthread_t threads[kThreads - 1];
  for (pthread_t& thread : threads) pthread_create(&thread, nullptr, Parked, nullptr);
  while (threadsUp.load() < kThreads - 1) usleep(1000);

  if (wait) {
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pause();
  }
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::printf("crash at %lld\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  std::fflush(stdout);
  Crash();
  std::free(heap);
  return 1;
}

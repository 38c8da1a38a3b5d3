// Dumps one child process with 8 threads and 200 MB of touched heap through
// Crash_WriteMinidump and through gcore (gdb's core file writer), in one run,
// and prints the times, the file sizes and their ratios. The minidump holds
// what a crash report needs (registers, stacks, modules); the core file
// holds all memory, which is the price the comparison shows.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/Framework/Crash/Minidump.h"
#include "Core/Framework/Mem/Mem.h"

namespace {

constexpr int kThreads = 8;
constexpr size_t kHeapBytes = 200u * 1024 * 1024;
constexpr int kRounds = 3;

std::atomic<int> gThreadsUp{0};

void* Parked(void*) {
  gThreadsUp.fetch_add(1);
  for (;;) pause();
}

[[noreturn]] void Child(int ready) {
  char* heap = static_cast<char*>(malloc(kHeapBytes));
  for (size_t at = 0; at < kHeapBytes; at += 4096) heap[at] = static_cast<char>(at >> 12);
  pthread_t threads[kThreads - 1];
  for (pthread_t& thread : threads) pthread_create(&thread, nullptr, Parked, nullptr);
  while (gThreadsUp.load() < kThreads - 1) usleep(1000);
  char byte = 1;
  ssize_t ignored = write(ready, &byte, 1);
  (void)ignored;
  for (;;) pause();
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

long long FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

}  // namespace

int main() {
  Mem::Init(0, nullptr);
  int fds[2];
  if (pipe(fds) != 0) return 1;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    Child(fds[1]);
  }
  close(fds[1]);
  char byte = 0;
  if (read(fds[0], &byte, 1) != 1) {
    std::fprintf(stderr, "the child did not start\n");
    return 1;
  }
  std::string folder = "/tmp/vx_minidump_bench_" + std::to_string(getpid());
  mkdir(folder.c_str(), 0700);
  std::string dump = folder + "/bench.dmp";
  std::string corePrefix = folder + "/core";
  std::string gcore = "gcore -o " + corePrefix + " " + std::to_string(child) + " >/dev/null 2>&1";

  double ours = 1e30, peer = 1e30;
  bool ok = true;
  for (int round = 0; round < kRounds && ok; ++round) {
    CrashInfo info;  // no crash: a dump of the running process
    auto start = std::chrono::steady_clock::now();
    ok = Crash_WriteMinidump(child, info, dump.c_str());
    double t = Seconds(std::chrono::steady_clock::now() - start);
    if (t < ours) ours = t;
    start = std::chrono::steady_clock::now();
    ok = ok && std::system(gcore.c_str()) == 0;
    t = Seconds(std::chrono::steady_clock::now() - start);
    if (t < peer) peer = t;
  }
  std::string core = corePrefix + "." + std::to_string(child);
  long long dumpSize = FileSize(dump), coreSize = FileSize(core);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  unlink(dump.c_str());
  unlink(core.c_str());
  rmdir(folder.c_str());
  if (!ok) {
    std::fprintf(stderr, "a dump failed (is gcore installed?)\n");
    return 1;
  }
  std::printf("%d threads, %zu MB heap, best of %d rounds\n", kThreads, kHeapBytes >> 20, kRounds);
  std::printf("Crash_WriteMinidump: %.3f s, %lld bytes\n", ours, dumpSize);
  std::printf("gcore:               %.3f s, %lld bytes\n", peer, coreSize);
  std::printf("ratio ours/peer:     time %.3f, size %.5f\n", ours / peer,
              static_cast<double>(dumpSize) / static_cast<double>(coreSize));
  Mem::Shutdown();
  return 0;
}

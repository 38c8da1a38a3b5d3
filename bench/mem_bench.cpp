// Allocation throughput: two threads allocating and freeing blocks of mixed
// sizes, once through the framework heaps (each thread on its own heap) and
// once through the C runtime's malloc/free, on the same sequence of sizes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Core/Framework/Mem/HeapArena.h"
#include "Core/Framework/Mem/Mem.h"

namespace {

constexpr int32 kOpsPerThread = 2000000;
constexpr int32 kLiveBlocks = 512;
constexpr int kRounds = 5;

// Mostly small blocks (strings, entries), some medium (buffers), a few large.
std::vector<uint32> MakeSizes(uint32 seed) {
  std::vector<uint32> sizes(kOpsPerThread);
  uint32 state = seed;
  for (uint32& size : sizes) {
    state = state * 1103515245u + 12345u;
    uint32 r = state >> 8;
    uint32 kind = r % 100;
    if (kind < 80) size = 8 + r % 120;
    else if (kind < 98) size = 128 + r % 4000;
    else size = 4096 + r % 60000;
  }
  return sizes;
}

struct Heaps {
  int32 heap;
  void* Alloc(size_t size) { return Mem::Alloc(heap, size, 0, __FILE__, __LINE__); }
  void Free(void* p) { Mem::Free(heap, p, __FILE__, __LINE__); }
};

struct CRuntime {
  int32 heap;
  void* Alloc(size_t size) { return std::malloc(size); }
  void Free(void* p) { std::free(p); }
};

// Every step frees the block in one slot of a ring of live blocks and puts a
// new one there; the first byte is touched so the block is really used.
template <typename Allocator>
void Churn(Allocator allocator, const std::vector<uint32>* sizes) {
  void* live[kLiveBlocks] = {};
  for (int32 i = 0; i < kOpsPerThread; ++i) {
    void*& slot = live[(uint32(i) * 2654435761u >> 7) % kLiveBlocks];
    if (slot) allocator.Free(slot);
    slot = allocator.Alloc((*sizes)[size_t(i)]);
    *static_cast<volatile uint8*>(slot) = uint8(i);
  }
  for (void* p : live)
    if (p) allocator.Free(p);
}

template <typename Allocator>
double BestSeconds(const std::vector<uint32>& a, const std::vector<uint32>& b) {
  double best = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    std::thread first(Churn<Allocator>, Allocator{Mem::kHeapNet}, &a);
    std::thread second(Churn<Allocator>, Allocator{Mem::kHeapFS}, &b);
    first.join();
    second.join();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  return best;
}

}  // namespace

int main() {
  Mem::Init(0, nullptr);
  {
    std::vector<uint32> a = MakeSizes(1), b = MakeSizes(2);
    // Warm both allocators once so neither pays for first-touch pages alone.
    BestSeconds<Heaps>(a, b);
    double ours = BestSeconds<Heaps>(a, b);
    double peer = BestSeconds<CRuntime>(a, b);

    // With the heaps on jemalloc, malloc is jemalloc too: the library replaces it.
    bool peerIsJemalloc = HeapArena::KnowsOwners();

    double ops = 2.0 * kOpsPerThread;
    std::printf("Mixed-size alloc+free, 2 threads x %d ops, %d live blocks each, best of %d\n",
                kOpsPerThread, kLiveBlocks, kRounds);
    std::printf("heaps  (%s)      %7.1f M ops/s\n",
#ifdef VX_HEAPS_ON_LIBC
                "C library",
#else
                "jemalloc arenas, thread caches",
#endif
                ops / ours / 1e6);
    std::printf("malloc (%s) %7.1f M ops/s\n",
                peerIsJemalloc ? "jemalloc, thread caches on      " : "C library                      ",
                ops / peer / 1e6);
    std::printf("heaps/malloc time ratio %.2f\n", ours / peer);
  }
  Mem::Shutdown();
  return 0;
}

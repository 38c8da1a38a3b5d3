// Each thread keeps a cache per heap in front of the heap's arena. These
// tests follow blocks across threads, threads that end, and arenas that go
// while threads still hold caches of them: every block must still come from
// its own heap, and no cache may outlive its thread or its arena.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <jemalloc/jemalloc.h>

#include "Core/Framework/Mem/HeapArena.h"
#include "Core/Framework/Mem/Mem.h"

namespace {

struct Block {
  uint8* ptr;
  size_t size;
};

// Mostly small blocks, some of the sizes a cache keeps beside them, and a
// few larger than any it keeps.
size_t SizeFor(int32 i) {
  if (i % 50 == 0) return size_t(40000 + i % 7000);
  if (i % 5 == 0) return size_t(1000 + (i * 131) % 20000);
  return size_t(1 + (i * 37) % 300);
}

std::vector<Block> AllocateMarked(int32 heap, int32 count, uint8 mark) {
  std::vector<Block> blocks;
  for (int32 i = 0; i < count; ++i) {
    size_t size = SizeFor(i);
    uint8* ptr = static_cast<uint8*>(Mem::Alloc(heap, size, i % 7 == 0 ? 64 : 0, __FILE__, __LINE__));
    std::memset(ptr, mark, size);
    blocks.push_back({ptr, size});
  }
  return blocks;
}

// Frees the blocks after checking they still hold their mark; false when
// one does not.
bool FreeMarked(int32 heap, const std::vector<Block>& blocks, uint8 mark) {
  bool intact = true;
  for (const Block& block : blocks) {
    for (size_t b = 0; b < block.size; ++b) intact = intact && block.ptr[b] == mark;
    Mem::Free(heap, block.ptr, __FILE__, __LINE__);
  }
  return intact;
}

// The arena behind a heap, as the allocator reports it.
HeapArena::Handle ArenaOf(int32 heap) {
  void* probe = Mem::Alloc(heap, 16, 0, __FILE__, __LINE__);
  HeapArena::Handle arena = HeapArena::Owner(probe);
  Mem::Free(heap, probe, __FILE__, __LINE__);
  return arena;
}

// Whether every block came from the given arena (trivially so where the
// allocator tells no owners).
bool AllFrom(const std::vector<Block>& blocks, HeapArena::Handle arena) {
  if (!HeapArena::KnowsOwners()) return true;
  for (const Block& block : blocks)
    if (HeapArena::Owner(block.ptr) != arena) return false;
  return true;
}

// Two threads, each on its own heap, hand every batch they allocate to the
// other, which checks and frees it. A block freed into the wrong thread's
// cache of the wrong heap would come back out of that heap's next
// allocation; each thread checks its new blocks all come from its own heap.
TEST(HeapThreadCaches, BlocksFreedOnAnotherThreadStayInTheirHeap) {
  const int32 heaps[2] = {Mem::kHeapNet, Mem::kHeapFS};
  const HeapArena::Handle arenas[2] = {ArenaOf(heaps[0]), ArenaOf(heaps[1])};
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Block> mailbox[2];  // batches waiting for thread i
  bool full[2] = {false, false};
  bool ok[2] = {true, true};

  auto run = [&](int side) {
    int other = 1 - side;
    uint8 mark = uint8(0x30 + side);
    for (int round = 0; round < 40; ++round) {
      std::vector<Block> mine = AllocateMarked(heaps[side], 300, mark);
      bool fromOwnHeap = AllFrom(mine, arenas[side]);
      std::vector<Block> theirs;
      {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return !full[other]; });
        mailbox[other] = std::move(mine);
        full[other] = true;
        changed.notify_all();
        changed.wait(hold, [&] { return full[side]; });
        theirs = std::move(mailbox[side]);
        full[side] = false;
        changed.notify_all();
      }
      bool intact = FreeMarked(heaps[other], theirs, uint8(0x30 + other));
      ok[side] = ok[side] && fromOwnHeap && intact;
    }
  };
  std::thread first(run, 0);
  std::thread second(run, 1);
  first.join();
  second.join();
  EXPECT_TRUE(ok[0]);
  EXPECT_TRUE(ok[1]);
}

// Blocks freed into the thread's cache come out again for later requests:
// each must still be large enough and aligned as asked. Every block is
// filled to its requested size and checked when freed, so a block handed
// out too small shows up as a neighbour's overwritten bytes.
TEST(HeapThreadCaches, ReusedBlocksFitTheirRequest) {
  const int32 heap = Mem::kHeapCont;
  std::vector<Block> blocks;
  for (size_t size = 1; size <= 4200; size += size < 80 ? 1 : 61) {
    void* p = Mem::Alloc(heap, size, 0, __FILE__, __LINE__);
    Mem::Free(heap, p, __FILE__, __LINE__);
  }
  bool aligned = true;
  for (size_t alignment : {size_t(0), size_t(2), size_t(8), size_t(16), size_t(64)}) {
    for (size_t size = 4200; size >= 1; size -= size <= 80 ? 1 : 61) {
      uint8* p = static_cast<uint8*>(Mem::Alloc(heap, size, alignment, __FILE__, __LINE__));
      size_t natural = size > 8 ? 16 : 8;
      aligned = aligned && uintptr_t(p) % (alignment > natural ? alignment : natural) == 0;
      std::memset(p, uint8(size), size);
      blocks.push_back({p, size});
    }
  }
  bool intact = true;
  for (const Block& block : blocks) {
    for (size_t b = 0; b < block.size; ++b) intact = intact && block.ptr[b] == uint8(block.size);
    Mem::Free(heap, block.ptr, __FILE__, __LINE__);
  }
  EXPECT_TRUE(aligned);
  EXPECT_TRUE(intact);
}

// Lets a worker thread and the test take turns.
class Turns {
 public:
  void Pass(int to) {
    std::lock_guard<std::mutex> hold(lock_);
    turn_ = to;
    changed_.notify_all();
  }
  void Await(int turn) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return turn_ == turn; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int turn_ = 0;
};

// A thread fills its cache of an arena and stays alive; the arena is
// destroyed and a new one made, which the allocator may give the same
// number. The destroy must take the blocks out of the thread's cache first,
// and the thread must not hand out any of them for the new arena.
TEST(HeapThreadCaches, ArenaDestroyedAndRecreatedWhileAThreadCachesIt) {
  uint32 cachesBefore = HeapArena::ThreadCacheCount();
  HeapArena::Handle arena = HeapArena::Create();
  ASSERT_NE(arena, HeapArena::kNone);
  HeapArena::Handle current = arena;
  // Where the heaps sit on the C library there are no caches to count.
  uint32 withWorkersCache = cachesBefore + (HeapArena::KnowsOwners() ? 1 : 0);
  bool ok = true;
  Turns turns;
  std::thread worker([&] {
    for (int phase = 0; phase < 2; ++phase) {
      std::vector<void*> blocks;
      for (int32 i = 0; i < 2000; ++i) {
        void* p = HeapArena::Allocate(current, SizeFor(i), 0);
        std::memset(p, 0x77, SizeFor(i));
        if (HeapArena::KnowsOwners() && HeapArena::Owner(p) != current) ok = false;
        blocks.push_back(p);
      }
      // Freed in the thread's cache, where most of them stay.
      for (void* p : blocks) HeapArena::Release(HeapArena::Owner(p), p);
      turns.Pass(phase * 2 + 1);
      turns.Await(phase * 2 + 2);
    }
  });
  turns.Await(1);
  EXPECT_EQ(HeapArena::ThreadCacheCount(), withWorkersCache);
  HeapArena::Destroy(arena);
  EXPECT_EQ(HeapArena::ThreadCacheCount(), cachesBefore);
  current = HeapArena::Create();
  ASSERT_NE(current, HeapArena::kNone);
  turns.Pass(2);
  turns.Await(3);
  EXPECT_EQ(HeapArena::ThreadCacheCount(), withWorkersCache);
  turns.Pass(4);
  worker.join();
  EXPECT_EQ(HeapArena::ThreadCacheCount(), cachesBefore);
  EXPECT_TRUE(ok);
  HeapArena::Destroy(current);
}

// Thread caches end with their threads: many short threads, each touching
// every heap and freeing blocks another thread made, leave none behind.
TEST(HeapThreadCaches, EndWithTheirThreads) {
  std::vector<Block> handed = AllocateMarked(Mem::kHeapStr, 160, 0x11);
  uint32 cachesBefore = HeapArena::ThreadCacheCount();
  for (int wave = 0; wave < 20; ++wave) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        for (int32 heap = 0; heap < Mem::kNumHeaps; ++heap)
          FreeMarked(heap, AllocateMarked(heap, 20, uint8(t)), uint8(t));
        // Blocks of the main thread, freed here and so cached here.
        Mem::Free(Mem::kHeapStr, handed[size_t(wave * 8 + t)].ptr, __FILE__, __LINE__);
      });
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(HeapArena::ThreadCacheCount(), cachesBefore);
  // The heaps still serve blocks of their own arenas afterwards.
  std::vector<Block> after = AllocateMarked(Mem::kHeapStr, 200, 0x22);
  EXPECT_TRUE(AllFrom(after, ArenaOf(Mem::kHeapStr)));
  EXPECT_TRUE(FreeMarked(Mem::kHeapStr, after, 0x22));
}

// Bytes the allocator counts as handed out of the arena that owns a block:
// blocks waiting in a thread's cache count, since the arena cannot give
// them to anyone else.
size_t ArenaBytesInUse(void* blockOfArena) {
  unsigned index = 0;
  size_t size = sizeof(index);
  if (mallctl("arenas.lookup", &index, &size, &blockOfArena, sizeof(blockOfArena)) != 0) return 0;
  uint64_t epoch = 1;
  size = sizeof(epoch);
  mallctl("epoch", &epoch, &size, &epoch, size);
  size_t total = 0;
  for (const char* kind : {"small", "large"}) {
    char name[64];
    std::snprintf(name, sizeof(name), "stats.arenas.%u.%s.allocated", index, kind);
    size_t bytes = 0;
    size = sizeof(bytes);
    if (mallctl(name, &bytes, &size, nullptr, 0) == 0) total += bytes;
  }
  return total;
}

// What a thread frees stays in its cache while it runs, and is back in the
// arena once it has ended.
TEST(HeapThreadCaches, EndingThreadsGiveTheirBlocksBack) {
  if (!HeapArena::KnowsOwners()) GTEST_SKIP() << "the heaps are not jemalloc arenas";
  HeapArena::Handle arena = HeapArena::Create();
  ASSERT_NE(arena, HeapArena::kNone);
  void* anchor = HeapArena::Allocate(arena, 64, 0);
  size_t before = ArenaBytesInUse(anchor);
  size_t whileCached = 0;
  std::thread([&] {
    std::vector<void*> blocks;
    for (int32 i = 0; i < 3000; ++i) blocks.push_back(HeapArena::Allocate(arena, SizeFor(i), 0));
    for (void* p : blocks) HeapArena::Release(arena, p);
    whileCached = ArenaBytesInUse(anchor);
  }).join();
  EXPECT_GT(whileCached, before);
  EXPECT_EQ(ArenaBytesInUse(anchor), before);
  HeapArena::Release(arena, anchor);
  HeapArena::Destroy(arena);
}

// A block of an arena that is gone belongs to no heap any more: handing it
// back ends the process, from a thread with caches as from any other.
TEST(HeapThreadCachesDeathTest, BlockOfADestroyedArenaIsForeign) {
  if (!HeapArena::KnowsOwners()) GTEST_SKIP() << "the allocator does not tell block owners";
  EXPECT_EXIT(
      {
        HeapArena::Handle arena = HeapArena::Create();
        void* block = HeapArena::Allocate(arena, 100, 0);
        HeapArena::Destroy(arena);
        std::thread([block] { Mem::Free(Mem::kHeapTool, block, "Caller.cpp", 56); }).join();
      },
      ::testing::ExitedWithCode(3), "does not belong to any heap \\(Mem::Free at Caller.cpp:56\\)");
}

}  // namespace

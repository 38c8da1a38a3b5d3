#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "Core/Framework/Mem/HeapArena.h"
#include "Core/Framework/Mem/Mem.h"
#include "Support/ExpectFatal.h"

namespace {

// Fills blocks of mixed sizes with a byte of its own and checks each block
// still holds it when freed: blocks handed out twice or overwritten by the
// other thread show up as a wrong byte.
void Churn(int32 heap, uint8 mark, bool* intact) {
  constexpr int32 kLive = 64;
  struct Block { uint8* ptr; size_t size; } live[kLive] = {};
  bool ok = true;
  for (int32 i = 0; i < 20000; ++i) {
    Block& slot = live[i % kLive];
    if (slot.ptr) {
      for (size_t b = 0; b < slot.size; ++b) ok = ok && slot.ptr[b] == mark;
      if (i % 3 == 0) {
        // Some blocks grow in place or move; their bytes must come along.
        size_t bigger = slot.size * 2 + 1;
        slot.ptr = static_cast<uint8*>(Mem::Realloc(heap, slot.ptr, bigger, __FILE__, __LINE__));
        for (size_t b = 0; b < slot.size; ++b) ok = ok && slot.ptr[b] == mark;
        std::memset(slot.ptr, mark, bigger);
        slot.size = bigger;
        continue;
      }
      Mem::Free(heap, slot.ptr, __FILE__, __LINE__);
    }
    slot.size = size_t(8 + (i * 7919) % 3000);
    slot.ptr = static_cast<uint8*>(Mem::Alloc(heap, slot.size, 0, __FILE__, __LINE__));
    std::memset(slot.ptr, mark, slot.size);
  }
  for (Block& slot : live)
    if (slot.ptr) Mem::Free(heap, slot.ptr, __FILE__, __LINE__);
  *intact = ok;
}

TEST(Heaps, TwoThreadsOnDifferentHeapsKeepTheirBlocks) {
  bool netIntact = false, fsIntact = false;
  std::thread net(Churn, int32(Mem::kHeapNet), uint8(0xA5), &netIntact);
  std::thread fs(Churn, int32(Mem::kHeapFS), uint8(0x5A), &fsIntact);
  net.join();
  fs.join();
  EXPECT_TRUE(netIntact);
  EXPECT_TRUE(fsIntact);
}

TEST(Heaps, AlignmentIsHonoured) {
  for (size_t alignment : {size_t(0), size_t(8), size_t(16), size_t(32), size_t(64), size_t(4096)}) {
    void* p = Mem::Alloc(Mem::kHeapMath, 24, alignment, __FILE__, __LINE__);
    size_t expected = alignment ? alignment : alignof(std::max_align_t);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % expected, 0u) << "alignment " << alignment;
    Mem::Free(Mem::kHeapMath, p, __FILE__, __LINE__);
  }
}

TEST(Heaps, ReallocKeepsContentsAndNullAllocates) {
  char* p = static_cast<char*>(Mem::Realloc(Mem::kHeapTool, nullptr, 6, __FILE__, __LINE__));
  std::memcpy(p, "heaps", 6);
  p = static_cast<char*>(Mem::Realloc(Mem::kHeapTool, p, 1 << 20, __FILE__, __LINE__));
  EXPECT_STREQ(p, "heaps");
  Mem::Free(Mem::kHeapTool, p, __FILE__, __LINE__);
  Mem::Free(Mem::kHeapTool, nullptr, __FILE__, __LINE__);
}

TEST(Heaps, BlocksStayInTheirHeapsArena) {
  if (!HeapArena::KnowsOwners()) GTEST_SKIP() << "the allocator does not tell block owners";
  void* net = Mem::Alloc(Mem::kHeapNet, 32, 0, __FILE__, __LINE__);
  void* fs = Mem::Alloc(Mem::kHeapFS, 32, 0, __FILE__, __LINE__);
  HeapArena::Handle netArena = HeapArena::Owner(net);
  EXPECT_NE(netArena, HeapArena::kNone);
  EXPECT_NE(netArena, HeapArena::Owner(fs));
  // Growing far past the block's size class forces a move: the new block
  // must still come from the heap's own arena.
  void* moved = Mem::Realloc(Mem::kHeapNet, net, 1 << 22, __FILE__, __LINE__);
  EXPECT_EQ(HeapArena::Owner(moved), netArena);
  Mem::Free(Mem::kHeapNet, moved, __FILE__, __LINE__);
  Mem::Free(Mem::kHeapFS, fs, __FILE__, __LINE__);
}

TEST(Heaps, NamesFollowTheHeapIds) {
  EXPECT_STREQ(Mem::HeapName(Mem::kHeapTool), "Tool");
  EXPECT_STREQ(Mem::HeapName(Mem::kHeapDB), "DB");
  EXPECT_STREQ(Mem::HeapName(Mem::kHeapMem), "Mem");
  EXPECT_STREQ(Mem::HeapName(Mem::kHeapArchive), "Archive");
}

TEST(HeapsDeathTest, HeapNameOutsideTheTableIsFatal) {
  VX_EXPECT_FATAL(Mem::HeapName(Mem::kNumHeaps), "Unhandled type");
}

TEST(HeapsDeathTest, UseOutsideTheHeapsLifetimeIsFatal) {
  VX_EXPECT_FATAL(
      {
        Mem::Shutdown();
        Mem::Alloc(Mem::kHeapTool, 8, 0, __FILE__, __LINE__);
      },
      "Memory system not initialized");
  VX_EXPECT_FATAL(
      {
        void* p = Mem::Alloc(Mem::kHeapStr, 8, 0, __FILE__, __LINE__);
        Mem::Shutdown();
        Mem::Free(Mem::kHeapStr, p, __FILE__, __LINE__);
      },
      "spaces\\[ heap \\] != 0 Memory system not initialized");
}

int32 staticBlock[16];

// Handing a heap a block it never gave out ends the process at once, naming
// the call; a stack or static address must not crash the ownership check
// itself. Blocks of malloc can only be told apart where the heaps are not
// malloc themselves.
TEST(HeapsDeathTest, BlocksOfNoHeapStopTheProcess) {
  int32 stackBlock[16] = {};
  void* smallMalloc = std::malloc(64);
  char* largeMalloc = static_cast<char*>(std::malloc(4096));
  struct Case {
    const char* what;
    void* block;
    bool fromMalloc;
  };
  const Case cases[] = {{"malloc", smallMalloc, true},
                        {"stack", stackBlock, false},
                        {"static", staticBlock, false},
                        {"the middle of a malloc block", largeMalloc + 64, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool told = HeapArena::KnowsOwners() || (!c.fromMalloc && !HeapArena::Holds(c.block));
    if (!told) continue;
    EXPECT_EXIT(Mem::Free(Mem::kHeapTool, c.block, "Caller.cpp", 12), ::testing::ExitedWithCode(3),
                "Memory block 0x[0-9a-f]+ does not belong to any heap \\(Mem::Free at Caller.cpp:12\\)");
    EXPECT_EXIT(Mem::Realloc(Mem::kHeapTool, c.block, 128, "Caller.cpp", 34), ::testing::ExitedWithCode(3),
                "does not belong to any heap \\(Mem::Realloc at Caller.cpp:34\\)");
  }
  std::free(largeMalloc);
  std::free(smallMalloc);
  if (!HeapArena::KnowsOwners() && HeapArena::Holds(stackBlock))
    GTEST_SKIP() << "the allocator tells no block owners";
}

// What the check lets through: every heap's own blocks, aligned and large
// ones included, and null.
TEST(Heaps, FreeTakesEveryHeapsOwnBlocks) {
  for (int32 heap = 0; heap < Mem::kNumHeaps; ++heap) {
    for (size_t size : {size_t(1), size_t(100), size_t(5000), size_t(1) << 20, size_t(300) << 20}) {
      void* plain = Mem::Alloc(heap, size, 0, __FILE__, __LINE__);
      void* aligned = Mem::Alloc(heap, size, 4096, __FILE__, __LINE__);
      Mem::Free(heap, aligned, __FILE__, __LINE__);
      Mem::Free(heap, plain, __FILE__, __LINE__);
    }
  }
  Mem::Free(Mem::kHeapTool, nullptr, __FILE__, __LINE__);
}

}  // namespace

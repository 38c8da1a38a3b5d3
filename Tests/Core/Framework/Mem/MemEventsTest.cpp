#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Core/Framework/Mem/Mem.h"
#include "Core/Framework/Mem/MemEvents.h"
#include "Support/MemEventCapture.h"

namespace {

using TestSupport::SeenMemEvent;
using MemEvents = TestSupport::MemEventLogTest;

std::vector<SeenMemEvent> seenWithoutLog;
void CollectWithoutLog(const Mem::MemEvent& e, uint64 id) {
  seenWithoutLog.push_back({e.heap, e.ptr, e.size, e.align, e.type, e.timeMS, e.callstackCount, id});
}

TEST(MemEventsOff, WithoutLogMemoryNothingIsSent) {
  EXPECT_FALSE(Mem::IsLoggingEvents());
  Mem::SetEventSink(&CollectWithoutLog);
  void* p = Mem::Alloc(Mem::kHeapTool, 40, 0, __FILE__, __LINE__);
  p = Mem::Realloc(Mem::kHeapTool, p, 4000, __FILE__, __LINE__);
  Mem::Free(Mem::kHeapTool, p, __FILE__, __LINE__);
  Mem::FlushEvents(true);
  Mem::SetEventSink(nullptr);
  EXPECT_EQ(Mem::BufferedEventCount(), 0);
  EXPECT_TRUE(seenWithoutLog.empty());
}

TEST_F(MemEvents, The1023rdEventFlushesTheBuffer) {
  EXPECT_TRUE(Mem::IsLoggingEvents());
  // The event buffer itself is the memory system's own: not logged.
  EXPECT_EQ(Mem::BufferedEventCount(), 0);

  std::vector<void*> blocks;
  for (int32 i = 0; i < Mem::kEventFlushThreshold; ++i)
    blocks.push_back(Mem::Alloc(Mem::kHeapDB, size_t(16 + i), 0, __FILE__, __LINE__));
  EXPECT_EQ(Mem::BufferedEventCount(), Mem::kEventFlushThreshold);
  Mem::FlushEvents(false);
  EXPECT_TRUE(Seen().empty()) << "flushed before the buffer was nearly full";

  blocks.push_back(Mem::Alloc(Mem::kHeapDB, 8, 32, __FILE__, __LINE__));
  EXPECT_EQ(Mem::BufferedEventCount(), 0);
  ASSERT_EQ(Seen().size(), 1023u);
  const std::vector<SeenMemEvent>& seen = Seen();
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].ptr, blocks[i]);
    EXPECT_EQ(seen[i].type, Mem::kEventAlloc);
    EXPECT_EQ(seen[i].heap, Mem::kHeapDB);
    EXPECT_EQ(seen[i].id, seen[0].id + i);
    EXPECT_EQ(seen[i].callstackCount, 0);
    if (i > 0) {
      EXPECT_GE(seen[i].timeMS, seen[i - 1].timeMS);
    }
    if (i + 1 < seen.size()) {
      EXPECT_EQ(seen[i].size, 16 + i);
    }
  }
  EXPECT_EQ(seen.back().size, 8u);
  EXPECT_EQ(seen.back().align, 32u);
  uint64 nextId = seen.back().id + 1;
  Seen().clear();

  // A forced flush sends what is left, however little; ids keep counting.
  Mem::Free(Mem::kHeapDB, blocks[0], __FILE__, __LINE__);
  std::vector<SeenMemEvent> rest = Drain();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].type, Mem::kEventFree);
  EXPECT_EQ(rest[0].ptr, blocks[0]);
  EXPECT_EQ(rest[0].size, 0u);
  EXPECT_EQ(rest[0].id, nextId);
  for (size_t i = 1; i < blocks.size(); ++i) Mem::Free(Mem::kHeapDB, blocks[i], __FILE__, __LINE__);
}

TEST_F(MemEvents, ReallocIsAFreeAndAnAllocAtTheOldAddress) {
  void* old = Mem::Alloc(Mem::kHeapFS, 24, 0, __FILE__, __LINE__);
  Drain();
  void* moved = Mem::Realloc(Mem::kHeapFS, old, 1 << 20, __FILE__, __LINE__);
  void* fresh = Mem::Realloc(Mem::kHeapFS, nullptr, 10, __FILE__, __LINE__);
  std::vector<SeenMemEvent> events = Drain();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].type, Mem::kEventFree);
  EXPECT_EQ(events[0].ptr, old);
  EXPECT_EQ(events[0].size, 0u);
  EXPECT_EQ(events[1].type, Mem::kEventAlloc);
  EXPECT_EQ(events[1].ptr, old);
  EXPECT_EQ(events[1].size, uint64(1 << 20));
  EXPECT_EQ(events[1].align, 0u);
  EXPECT_EQ(events[1].heap, Mem::kHeapFS);
  // A null block reallocates into a new one: still logged at the old (null)
  // address, since the events come before the block exists.
  EXPECT_EQ(events[2].ptr, nullptr);
  EXPECT_EQ(events[3].ptr, nullptr);
  EXPECT_EQ(events[3].size, 10u);
  Mem::Free(Mem::kHeapFS, moved, __FILE__, __LINE__);
  Mem::Free(Mem::kHeapFS, fresh, __FILE__, __LINE__);
}

void AllocAndFree(int32 heap, int32 rounds) {
  for (int32 i = 0; i < rounds; ++i)
    Mem::Free(heap, Mem::Alloc(heap, size_t(1 + i % 200), 0, __FILE__, __LINE__), __FILE__, __LINE__);
}

TEST_F(MemEvents, EveryThreadsEventsArriveOnceAndInOrder) {
  constexpr int32 kRounds = 3000;  // several flushes per thread
  std::thread a(AllocAndFree, int32(Mem::kHeapNet), kRounds);
  std::thread b(AllocAndFree, int32(Mem::kHeapStream), kRounds);
  a.join();
  b.join();
  std::vector<SeenMemEvent> events = Drain();
  ASSERT_EQ(events.size(), size_t(4 * kRounds));
  int32 perHeap[2] = {0, 0};
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].id, events[0].id + i);
    int32& n = perHeap[events[i].heap == Mem::kHeapNet ? 0 : 1];
    // Each thread alternates alloc and free of the same block.
    EXPECT_EQ(events[i].type, n % 2 == 0 ? Mem::kEventAlloc : Mem::kEventFree) << i;
    ++n;
  }
  EXPECT_EQ(perHeap[0], 2 * kRounds);
  EXPECT_EQ(perHeap[1], 2 * kRounds);
}

}  // namespace

#include <gtest/gtest.h>

#include <thread>

#include "Core/Framework/Mem/Refcounted.h"
#include "Support/MemEventCapture.h"

namespace {

int32 liveTrackers = 0;
struct Tracker {
  explicit Tracker(int32 value) : value(value) { ++liveTrackers; }
  ~Tracker() { --liveTrackers; }
  int32 value;
};
typedef Refcounted<Tracker, Mem::kHeapDB> TrackerRef;

TEST(Refcounted, LastHandleDestroysTheObject) {
  {
    TrackerRef a = VX_MAKE_REFCOUNTED(Mem::kHeapDB, Tracker, 5);
    EXPECT_EQ(a.UseCount(), 1);
    TrackerRef b = a;
    TrackerRef c;
    c = b;
    EXPECT_EQ(a.UseCount(), 3);
    EXPECT_EQ(c->value, 5);
    b.Reset();
    EXPECT_FALSE(b);
    TrackerRef d(static_cast<TrackerRef&&>(c));
    EXPECT_FALSE(c);
    EXPECT_EQ(a.UseCount(), 2);
    a = a;
    EXPECT_EQ(liveTrackers, 1);
  }
  EXPECT_EQ(liveTrackers, 0);
}

TEST(Refcounted, HandlesCopiedOnTwoThreadsCountExactly) {
  TrackerRef shared = VX_MAKE_REFCOUNTED(Mem::kHeapDB, Tracker, 1);
  auto churn = [&shared] {
    for (int32 i = 0; i < 100000; ++i) {
      TrackerRef copy = shared;
      TrackerRef another = copy;
    }
  };
  std::thread a(churn), b(churn);
  a.join();
  b.join();
  EXPECT_EQ(shared.UseCount(), 1);
  EXPECT_EQ(liveTrackers, 1);
  shared.Reset();
  EXPECT_EQ(liveTrackers, 0);
}

using RefcountedLog = TestSupport::MemEventLogTest;

TEST_F(RefcountedLog, CounterLivesAloneOnTheMemoryHeap) {
  TrackerRef a = VX_MAKE_REFCOUNTED(Mem::kHeapDB, Tracker, 2);
  TrackerRef b = a;
  a.Reset();
  b.Reset();
  std::vector<TestSupport::SeenMemEvent> events = Drain();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].heap, Mem::kHeapDB);  // the object
  EXPECT_EQ(events[1].heap, Mem::kHeapMem);  // its counter
  EXPECT_EQ(events[1].size, 4u);
  EXPECT_EQ(events[1].align, 32u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(events[1].ptr) % 32, 0u);
  // Freed once, when the last handle goes: counter, then object.
  EXPECT_EQ(events[2].type, Mem::kEventFree);
  EXPECT_EQ(events[2].ptr, events[1].ptr);
  EXPECT_EQ(events[3].type, Mem::kEventFree);
  EXPECT_EQ(events[3].ptr, events[0].ptr);
}

}  // namespace

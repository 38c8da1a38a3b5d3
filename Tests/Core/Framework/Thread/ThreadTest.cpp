/*
 * Exercises the framework thread calls. Thread_Create makes a thread that waits until
 * Thread_Resume; Thread_WaitAll waits for a group; Thread_CloseAll releases handles. Thread_RunAll
 * resumes, waits for and closes a whole group and then clears each handle and id. Groups are
 * limited to 63 threads, and empty handles or oversized groups are fatal.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "Core/Framework/Thread/Thread.h"
#include "Core/Platform/Thread.h"
#include "Support/ExpectFatal.h"

namespace {

// Written by a worker thread and read by the test only after that thread has been waited for.
struct Slot {
  int32 index = 0;
  int32 value = 0;
  uint32 threadId = 0;
  size_t altStackSize = 0;
};

// Records its result, its own thread id and its alternate signal stack size from inside the
// thread.
uint32 FillSlot(void* argument) {
  Slot& slot = *static_cast<Slot*>(argument);
  slot.value = slot.index * 10 + 1;
  slot.threadId = Platform::CurrentThreadId();
  slot.altStackSize = Platform::AltSignalStackSize();
  return 0;
}

uint32 SetFlag(void* argument) {
  // Atomic because the test thread polls the flag while the worker sets it.
  static_cast<std::atomic<bool>*>(argument)->store(true);
  return 0;
}

TEST(Thread, RunAllRunsEveryThreadOfTheLargestGroup) {
  // 63 is the largest group Thread_RunAll accepts; a group of 64 is refused below.
  constexpr int32 kCount = 63;
  ThreadData threads[kCount];
  Slot slots[kCount];
  // The priorities cycle through the whole range: those an ordinary user may
  // not raise to must still run.
  const int32 kPriorities[] = {kThreadPriorityIdle,   kThreadPriorityLowest,
                               kThreadPriorityNormal, kThreadPriorityHighest,
                               kThreadPriorityTimeCritical};
  uint32 ids[kCount];
  for (int32 i = 0; i < kCount; ++i) {
    slots[i].index = i;
    // Longer than a system thread name may be; cut, never refused.
    std::string name = "A long worker thread name " + std::to_string(i);
    // The priority cycles with i % 5, so every priority in the list is used for a dozen or more
    // threads.
    Thread_Create(name.c_str(), FillSlot, kPriorities[i % 5], &slots[i], threads[i]);
    ASSERT_NE(threads[i].handle, nullptr);
    // The id reported at creation is kept, because Thread_RunAll clears it.
    ids[i] = threads[i].id;
  }
  Thread_RunAll(threads, kCount);

  std::set<uint32> distinct;
  for (int32 i = 0; i < kCount; ++i) {
    EXPECT_EQ(slots[i].value, i * 10 + 1) << i;
    // The id given at creation must be the id the thread sees while running.
    EXPECT_EQ(slots[i].threadId, ids[i]) << i;
    // Thread_RunAll leaves every entry empty, with a null handle and a zero id.
    EXPECT_EQ(threads[i].handle, nullptr) << i;
    EXPECT_EQ(threads[i].id, 0u) << i;
    distinct.insert(ids[i]);
  }
  EXPECT_EQ(distinct.size(), size_t(kCount));
  // No worker ran on the test's own thread.
  EXPECT_EQ(distinct.count(Platform::CurrentThreadId()), 0u);
}

TEST(Thread, CreatedThreadWaitsUntilResumed) {
  std::atomic<bool> ran{false};
  ThreadData thread;
  Thread_Create("Gate", SetFlag, kThreadPriorityNormal, &ran, thread);
  // Gives the thread time to run if it had not been created suspended.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(ran.load());

  // The first resume reports 1.
  EXPECT_EQ(Thread_Resume(thread), 1);
  Thread_WaitAll(1, &thread);
  EXPECT_TRUE(ran.load());
  // Nothing left to resume.
  EXPECT_EQ(Thread_Resume(thread), 0);
  // Closing resets the handle, as Thread_RunAll does.
  Thread_CloseAll(&thread, 1);
  EXPECT_EQ(thread.handle, nullptr);
}

TEST(Thread, EveryFrameworkThreadHasAnAlternateSignalStack) {
  Slot slot;
  ThreadData thread;
  Thread_Create("AltStack", FillSlot, kThreadPriorityNormal, &slot, thread);
  Thread_RunAll(&thread, 1);
  // At least 64 KiB of alternate stack inside a thread made by Thread_Create.
  EXPECT_GE(slot.altStackSize, size_t(64 * 1024));
}

TEST(Thread, ThreadClosedWhileRunningFinishesOnItsOwn) {
  std::atomic<bool> ran{false};
  ThreadData thread;
  Thread_Create("Detached", SetFlag, kThreadPriorityNormal, &ran, thread);
  Thread_Resume(thread);
  Thread_CloseAll(&thread, 1);
  while (!ran.load()) std::this_thread::yield();
}

TEST(ThreadDeathTest, GroupsOf64AreRefused) {
  ThreadData threads[64];
  // Both calls refuse 64 entries by count alone; the entries are never filled.
  VX_EXPECT_FATAL(Thread_RunAll(threads, 64), "Too many waitable objects");
  VX_EXPECT_FATAL(Thread_WaitAll(64, threads), "Too many waitable objects");
}

TEST(ThreadDeathTest, EmptyHandlesAreFatal) {
  // A default ThreadData has no handle.
  ThreadData empty;
  VX_EXPECT_FATAL(Thread_Resume(empty), "Invalid thread handle");
  VX_EXPECT_FATAL(Thread_CloseAll(&empty, 1), "Invalid thread handle");
}

}  // namespace

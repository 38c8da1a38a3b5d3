/*
 * Applies resume, wait and close to each ThreadData of an array in turn. Thread_RunAll runs the
 * three in that order for a group of created threads.
 */
#include "Core/Framework/Assert.h"
#include "Core/Framework/Thread/Thread.h"

void Thread_ResumeAll(ThreadData* array, int32 count) {
  VX_ASSERT(array != 0, "");
  VX_ASSERT(count >= 0, "");
  for (int32 i = 0; i < count; ++i) Thread_Resume(array[i]);
}

void Thread_WaitAll(int32 count, ThreadData* array) {
  // Same limit as kMaxWaitableThreads, so a group holds at most 63 threads.
  VX_ASSERT(count < 64, "Too many waitable objects");
  for (int32 i = 0; i < count; ++i) {
    // Threads are waited for one at a time, so the loop ends once the slowest one has ended.
    Platform::Error error = Platform::WaitThread(array[i].handle);
    if (error.Failed()) {
      Framework_FatalError(_("::WaitForMultipleObjectsEx( count, waitHandles, waitForAll, waitMS, FALSE )"));
    }
  }
}

void Thread_CloseAll(ThreadData* array, int32 count) {
  VX_ASSERT(array != 0, "");
  VX_ASSERT(count >= 0, "");
  for (int32 i = 0; i < count; ++i) {
    ThreadData& threadData = array[i];
    // Closing clears each slot, so closing the same group twice is fatal.
    if (!threadData.handle) Framework_FatalError(_("Invalid thread handle"));
    Platform::Error error = Platform::CloseThread(threadData.handle);
    if (error.Failed()) {
      // A failed close is only printed, and the slot is still cleared.
      Framework_ReportWin32Error(uint32(error.code), "::CloseHandle( threadData.handle )");
    }
    threadData = ThreadData{};
  }
}

void Thread_RunAll(ThreadData* array, int32 count) {
  VX_ASSERT(count < 64, "Too many waitable objects");
  // Resume must come first: the threads are created waiting, so waiting on them before resuming
  // would not return.
  Thread_ResumeAll(array, count);
  Thread_WaitAll(count, array);
  Thread_CloseAll(array, count);
}

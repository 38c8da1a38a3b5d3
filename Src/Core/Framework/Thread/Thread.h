#pragma once
// Threads of the framework. A thread is created waiting and runs once it is
// resumed; groups of fewer than 64 threads are resumed, waited for and
// closed together (the archive writer compresses with such a group).
#include "Core/Lib/Types.h"
#include "Core/Platform/Thread.h"

// Relative priorities. Raising one above normal may be refused for an
// ordinary user; the thread then runs at normal priority.
enum ThreadPriority : int32 {
  kThreadPriorityIdle = -15,
  kThreadPriorityLowest = -2,
  kThreadPriorityBelowNormal = -1,
  kThreadPriorityNormal = 0,
  kThreadPriorityAboveNormal = 1,
  kThreadPriorityHighest = 2,
  kThreadPriorityTimeCritical = 15
};

// The most threads one group may hold is one less than this.
constexpr int32 kMaxWaitableThreads = 64;

struct ThreadData {
  Platform::ThreadHandle handle = nullptr;  // null when there is no thread
  uint32 id = 0;
};

typedef uint32 (*ThreadStartRoutine)(void* argument);

// Creates a thread that waits until Thread_Resume. `name` (8-bit) is what
// debuggers show. Failing to create it is fatal.
void Thread_Create(const char* name, ThreadStartRoutine routine, int32 priority, void* argument,
                   ThreadData& out);
// Lets the thread run; returns how many resumes it was still waiting for
// (1 for a fresh thread, 0 when it already ran).
int32 Thread_Resume(ThreadData& thread);

void Thread_ResumeAll(ThreadData* array, int32 count);
// Blocks until every thread of the group has ended.
void Thread_WaitAll(int32 count, ThreadData* array);
// Releases every handle of the group and clears it.
void Thread_CloseAll(ThreadData* array, int32 count);
// Resumes, waits for and closes a group of created threads.
void Thread_RunAll(ThreadData* array, int32 count);

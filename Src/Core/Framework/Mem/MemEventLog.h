#pragma once
// The memory system's side of the event log: switching it on and off, and
// recording one allocation or free.
#include <atomic>

#include "Core/Framework/Mem/MemEvents.h"

namespace MemEventLog {

// The process-wide switch, above 0 while nothing is logged ("-logMemory"
// absent).
extern std::atomic<int32> skipMemEvents;

// Whether events may be recorded at all. Tested inline before every call to
// Record: the log is off in most runs, and the allocation calls are hot.
inline bool MayRecord() { return skipMemEvents.load(std::memory_order_relaxed) == 0; }

// Turns logging on when asked and allocates the event buffer.
void Start(bool logEvents);
// Turns logging off and frees the buffer; unsent events are dropped.
void Stop();

// Records one event. With takeLock the event lock is taken around it and a
// full buffer is flushed before it is released; without, the caller holds
// the lock (EventLock) and flushes itself.
void Record(Mem::MemEventType type, int32 heap, const void* ptr, uint64 size, uint64 align,
            bool takeLock);

// Whether events are being recorded on this thread right now.
bool IsRecording();

// Holds the event lock for a scope (the lock is recursive).
class EventLock {
 public:
  EventLock();
  ~EventLock();
  EventLock(const EventLock&) = delete;
  EventLock& operator=(const EventLock&) = delete;
};

// Keeps the memory system's own allocations out of the log for a scope.
class SuppressEvents {
 public:
  SuppressEvents();
  ~SuppressEvents();
  SuppressEvents(const SuppressEvents&) = delete;
  SuppressEvents& operator=(const SuppressEvents&) = delete;
};

}  // namespace MemEventLog

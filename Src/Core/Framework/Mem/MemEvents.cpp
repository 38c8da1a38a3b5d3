// The memory event log. Events are buffered under one process-wide lock and
// handed to the sink in batches when the buffer is nearly full, so logging
// costs one sink pass per thousand events rather than one per event.
//
// Two counters keep events out of the log: skipMemEvents is the process-wide
// switch (1 while "-logMemory" is absent), and a per-thread depth marks the
// memory system's own work (the buffer itself, call-stack capture, a flush).
// Keeping the depth per thread means a flush on one thread does not silence
// the others: they wait on the lock and are logged after it.
#include <atomic>
#include <mutex>

#include "Core/Framework/Assert.h"
#include "Core/Framework/Crash/Callstack.h"
#include "Core/Framework/Framework.h"
#include "Core/Framework/Mem/Mem.h"
#include "Core/Framework/Mem/MemEventDocument.h"
#include "Core/Framework/Mem/MemEventLog.h"

namespace {

thread_local int32 internalDepth = 0;

std::recursive_mutex eventLock;
Mem::MemEvent* events = nullptr;  // kEventBufferSize records
int32 eventCount = 0;
uint64 nextEventId = 0;           // never reset: ids stay unique for the process
std::atomic<Mem::MemEventSink> eventSink{&Mem::SendEventDocument};

// Frames between the code that called the memory system and the capture:
// Record and the Alloc, Realloc or Free that called it.
constexpr int32 kMemorySystemFrames = 2;

}  // namespace

namespace MemEventLog {

std::atomic<int32> skipMemEvents{1};

SuppressEvents::SuppressEvents() { ++internalDepth; }

SuppressEvents::~SuppressEvents() {
  VX_ASSERT(internalDepth > 0, "skipMemEvents mismanaged");
  --internalDepth;
}

EventLock::EventLock() { eventLock.lock(); }
EventLock::~EventLock() { eventLock.unlock(); }

bool IsRecording() {
  return internalDepth == 0 && skipMemEvents.load(std::memory_order_relaxed) == 0;
}

void Start(bool logEvents) {
  if (logEvents) {
    VX_ASSERT(skipMemEvents.load() >= 0, "skipMemEvents mismanaged");
    skipMemEvents.fetch_sub(1);
  }
  SuppressEvents suppress;
  Mem::MemEvent* buffer = VX_NEW_ARRAY(Mem::kHeapMem, Mem::MemEvent, Mem::kEventBufferSize);
  EventLock lock;
  events = buffer;
  eventCount = 0;
}

void Stop() {
  skipMemEvents.store(1);
  Mem::MemEvent* buffer;
  {
    EventLock lock;
    buffer = events;
    events = nullptr;
    eventCount = 0;
  }
  SuppressEvents suppress;
  VX_DELETE_ARRAY(Mem::kHeapMem, buffer);
}

VX_NOINLINE void Record(Mem::MemEventType type, int32 heap, const void* ptr, uint64 size,
                        uint64 align, bool takeLock) {
  if (!IsRecording()) return;
  if (takeLock) eventLock.lock();
  if (!events) {
    // Logging without a buffer: only between a failed start and the fatal
    // report about it.
    if (takeLock) eventLock.unlock();
    return;
  }
  if (eventCount >= Mem::kEventBufferSize) {
    // The report allocates; its events must not come back here.
    ++internalDepth;
    Framework_FatalError(_("Memory event buffer overflowed"));
  }
  Mem::MemEvent& event = events[eventCount];
  event.heap = heap;
  event.ptr = ptr;
  event.size = size;
  event.align = uint32(align);
  event.type = type;
  event.timeMS = Framework_GetElapsedMS();
  {
    SuppressEvents suppress;
    event.callstackCount = Callstack::CaptureReturnAddresses(
        event.callstack, Mem::kEventCallstackDepth, kMemorySystemFrames);
  }
  ++eventCount;
  if (takeLock) {
    Mem::FlushEvents(false);
    eventLock.unlock();
  }
}

}  // namespace MemEventLog

namespace Mem {

void FlushEvents(bool force) {
  MemEventLog::EventLock lock;
  if (!events) return;
  if (!force && eventCount <= kEventFlushThreshold) return;
  MemEventLog::SuppressEvents suppress;
  MemEventSink sink = eventSink.load();
  for (int32 i = 0; i < eventCount; ++i) {
    if (sink) sink(events[i], nextEventId);
    ++nextEventId;
  }
  eventCount = 0;
}

void SetEventSink(MemEventSink sink) { eventSink.store(sink); }

bool IsLoggingEvents() { return MemEventLog::skipMemEvents.load(std::memory_order_relaxed) == 0; }

int32 BufferedEventCount() {
  MemEventLog::EventLock lock;
  return eventCount;
}

}  // namespace Mem

#pragma once
// The memory event log ("-logMemory"): every allocation and free, with its
// call stack, is buffered and handed in batches to a sink that turns each
// event into one document for the crash database.
#include "Core/Lib/Types.h"

namespace Mem {

enum MemEventType : int32 {
  kEventAlloc = 0,  // VX_NEW, Alloc, and the new size of a Realloc
  kEventFree = 1    // VX_DELETE, Free, and the old block of a Realloc
};

constexpr int32 kEventBufferSize = 1024;
// The buffer is sent once it holds more than this many events.
constexpr int32 kEventFlushThreshold = 1022;
constexpr int32 kEventCallstackSlots = 128;
// Frames actually captured per event.
constexpr int32 kEventCallstackDepth = 64;

struct MemEvent {
  int32 heap;
  const void* ptr;   // the block; for a free, the freed block
  uint64 size;       // requested size; 0 for a free
  uint32 align;      // requested alignment; 0 for none and for a free
  int32 type;        // MemEventType
  uint64 timeMS;     // the framework clock
  uint64 callstack[kEventCallstackSlots];  // return addresses, innermost first
  int32 callstackCount;
};

// Receives the buffered events one by one, in order, during a flush. Memory
// events are not logged while it runs, so it may allocate freely.
typedef void (*MemEventSink)(const MemEvent& event, uint64 eventId);
// Installs the sink (null: buffered events are dropped at the next flush).
// By default each event becomes a crash-database document (MemEventDocument.h).
void SetEventSink(MemEventSink sink);

// Whether "-logMemory" turned the log on for this run.
bool IsLoggingEvents();
// Events waiting for the next flush.
int32 BufferedEventCount();

}  // namespace Mem

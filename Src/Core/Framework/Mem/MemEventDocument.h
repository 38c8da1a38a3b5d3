#pragma once
// Turns one memory event into the document the crash database stores for it.
#include "Core/Framework/Mem/MemEvents.h"

class JsonDocument;

namespace Mem {

// Fills `document` with "type", "heap", "ptr", "size", "align", "timeMS",
// "eventId" and "callstack" (the resolved frames), in that order.
void BuildEventDocument(const MemEvent& event, uint64 eventId, JsonDocument& document);

// The sink the memory system flushes into unless another one is installed:
// sends each event's document to the crash database ("suite",
// "memory_logs") when a gateway is set. After the first event the database
// did not take, the rest of the run's events are dropped.
void SendEventDocument(const MemEvent& event, uint64 eventId);

}  // namespace Mem

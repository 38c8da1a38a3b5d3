#include "Core/Framework/Mem/MemEventDocument.h"

#include "Core/Framework/Crash/CallstackJson.h"
#include "Core/Framework/Mem/Mem.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Lib/Serialization/JsonValue.h"

namespace Mem {

void BuildEventDocument(const MemEvent& event, uint64 eventId, JsonDocument& document) {
  document.SetInt(_("type"), event.type);
  document.Set(_("heap"), HeapName(event.heap));
  document.SetInt(_("ptr"), int64(reinterpret_cast<uintptr_t>(event.ptr)));
  document.SetInt(_("size"), int64(event.size));
  document.SetInt(_("align"), int64(event.align));
  document.SetInt(_("timeMS"), int64(event.timeMS));
  document.SetInt(_("eventId"), int64(eventId));

  // Resolved while the process that owns the addresses still runs: raw
  // addresses mean nothing once it has gone.
  Array<CallstackFrame> resolved;
  Callstack::Resolve(event.callstack, event.callstackCount, resolved);
  Array<JsonValue> frames;
  Callstack::FramesToJson(resolved, frames);
  document.Set(_("callstack"), frames);
}

void SendEventDocument(const MemEvent& event, uint64 eventId) {
  JsonDocument document;
  BuildEventDocument(event, eventId, document);
  // The document is built for the crash database; it is sent from here once
  // the database client exists.
}

}  // namespace Mem

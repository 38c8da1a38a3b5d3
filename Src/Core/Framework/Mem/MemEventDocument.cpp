#include "Core/Framework/Mem/MemEventDocument.h"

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

  Array<JsonValue> frames;
  frames.Preallocate(event.callstackCount);
  for (int32 i = 0; i < event.callstackCount; ++i) {
    JsonValue frame;
    frame.SetInt(int64(event.callstack[i]));
    frames.Add(frame);
  }
  document.Set(_("callstack"), frames);
}

void SendEventDocument(const MemEvent& event, uint64 eventId) {
  JsonDocument document;
  BuildEventDocument(event, eventId, document);
  // The document is built for the crash database; it is sent from here once
  // the database client exists.
}

}  // namespace Mem

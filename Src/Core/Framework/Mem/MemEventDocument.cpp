#include "Core/Framework/Mem/MemEventDocument.h"

#include <atomic>

#include "Core/Framework/Crash/CallstackJson.h"
#include "Core/Framework/Mem/Mem.h"
#include "Core/Framework/Net/GatewayAddress.h"
#include "Core/Framework/Net/InsertDocument.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Lib/Serialization/JsonValue.h"

namespace {

// Set once a memory event could not be stored. A flush sends a thousand
// events while every allocating thread waits for it; one failed request per
// event against a gateway that is gone would hold them all for minutes.
std::atomic<bool> gatewayFailed{false};

}  // namespace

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
  if (!Gateway_IsConfigured() || gatewayFailed.load()) return;
  JsonDocument document;
  BuildEventDocument(event, eventId, document);
  JsonDocument result;
  InsertDocument(document, StringRef(), _("suite"), _("memory_logs"), &result);
  if (result.Contains(_("error")) && !gatewayFailed.exchange(true))
    Output_Error(_("Memory events are no longer sent to the crash database for this run"));
}

}  // namespace Mem

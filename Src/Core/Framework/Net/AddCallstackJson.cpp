// The "callstack" member of crash-database reports and crash descriptions.
#include "Core/Framework/Crash/CallstackJson.h"
#include "Core/Framework/Net/CrashReports.h"
#include "Core/Lib/Serialization/JsonDocument.h"

uint64 AddCallstackJson(const StringRef& name, const void* context, JsonDocument& document,
                        int32 skip) {
  CallstackAddresses addresses = {};
  uint64 hash = 0;
  // One more frame than asked: this function's own.
  Callstack::Capture(addresses, context, skip + 1, &hash);
  Array<CallstackFrame> frames;
  Callstack::Resolve(addresses, frames);
  Array<JsonValue> values;
  Callstack::FramesToJson(frames, values);
  // Without call stacks the array is empty but there, so readers of the
  // documents need not tell the cases apart.
  document.Set(name, values);
  return hash;
}

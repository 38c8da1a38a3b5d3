// The "callstack" member of crash-database reports and crash descriptions.
#include "Core/Framework/Net/CrashReports.h"
#include "Core/Lib/Serialization/JsonDocument.h"

// Builds of the framework without the call-stack facility report an empty
// array; the member is always there, so readers need not tell the cases
// apart.
#if __has_include("Core/Framework/Crash/CallstackJson.h")
#include "Core/Framework/Crash/CallstackJson.h"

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
  document.Set(name, values);
  return hash;
}

#else

uint64 AddCallstackJson(const StringRef& name, const void* context, JsonDocument& document,
                        int32 skip) {
  (void)context;
  (void)skip;
  Array<JsonValue> values;
  document.Set(name, values);
  return 0;
}

#endif
